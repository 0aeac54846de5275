// The AI channel end to end: the real server in desktop mode in a portable folder of its own
// (server, nr, norrin/SKILL.md), a temporary configuration folder, and a stub zenity first on PATH
// that allows, refuses, times out or waits. Requests go through the agents' own client.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/stat.h>

#include <boost/json.hpp>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "ai/service.h"
#include "aiconnect/profile.h"
#include "aiconnect/tls.h"
#include "core/strings.h"
#include "support/api.h"
#include "support/http_client.h"
#include "support/server_process.h"
#include "support/temp_dir.h"

namespace norrin::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace json = boost::json;

// A file that cannot be opened reads as "", the same as an empty one. DialogRuns relies on this
// before the stub has run for the first time.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Creates the file or replaces its content. The stream is a temporary that is closed at the end of
// the statement, so the data is written out before a following chmod, rename or server start.
void Spit(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

// An answer of the AI channel with its envelope read.
struct AIAnswer {
  // Stays 0 when the client got no answer at all; error then holds the reason. Assertions print
  // both body and error, so either kind of failure can be read from the test output.
  int status = 0;
  std::string error;  // the client's failure, when there was no answer
  std::string body;
  std::string cache_control;
  json::value json;
  // Gives 0 when the body is not a JSON object or has no integer code, so plain answers such as a
  // router 404 can be examined without an exception.
  int64_t Code() const {
    const auto* o = json.if_object();
    const auto* c = o ? o->if_contains("code") : nullptr;
    return c && c->is_int64() ? c->as_int64() : 0;
  }
  std::string Message() const {
    const auto* o = json.if_object();
    const auto* m = o ? o->if_contains("message") : nullptr;
    return m && m->is_string() ? std::string(m->as_string()) : "";
  }
};

// A portable folder with the server, a companion nr and its guide; a configuration folder; a
// stub dialog whose answer the test sets in a file ("allow", "refuse", "timeout" or "wait").
class Desktop {
 public:
  // Builds the folder in the shape the server expects before any process starts. Content matters
  // just for the server and the dialog stub: nr is an empty script and the guide a single word, as
  // the tests need them to exist and drive the client library directly.
  Desktop() {
    fs::create_directories(app_ + "/norrin");
    std::error_code ec;
    // A hard link avoids copying the binary for each test, but it cannot cross file systems. When
    // the temporary folder is on another one, the error code is set and the file is copied
    // instead.
    fs::create_hard_link(NORRIN_SERVER_BIN, app_ + "/server", ec);
    if (ec) fs::copy_file(NORRIN_SERVER_BIN, app_ + "/server");
    Spit(app_ + "/nr", "#!/bin/sh\n");
    ::chmod((app_ + "/nr").c_str(), 0755);
    Spit(app_ + "/norrin/SKILL.md", "guide");
    fs::create_directories(stubs_);
    // Every start adds a line to runs before anything else, so a dialog that is killed while
    // waiting is counted too. With "wait" the script polls every 20 ms, and it reads the answer
    // again after the loop, so replacing "wait" by "allow" ends it with exit code 0. A timeout
    // exits with 5 and any other word with 1.
    Spit(stubs_ + "/zenity",
         "#!/bin/sh\n"
         "echo run >> '" + stubs_ + "/runs'\n"
         "while [ \"$(cat '" + stubs_ + "/answer')\" = wait ]; do sleep 0.02; done\n"
         "case \"$(cat '" + stubs_ + "/answer')\" in\n"
         "  allow) exit 0;;\n"
         "  timeout) exit 5;;\n"
         "  *) exit 1;;\n"
         "esac\n");
    ::chmod((stubs_ + "/zenity").c_str(), 0755);
    // An answer file has to exist before the first dialog, and allowing is what most tests need.
    SetDialog("allow");
  }

  // The environment for one server start. HOME and XDG_CONFIG_HOME point into the temporary
  // folder, which keeps the real user's configuration out of the test, and the stub folder leads
  // PATH so that its zenity is found before an installed one. DISPLAY needs no real screen behind
  // it, as the stub opens no window.
  std::map<std::string, std::string> Env(int port, const std::string& db = "norrin.db",
                                         const std::string& mode = "desktop") const {
    // getenv returns null for an unset variable, and building a string from null is undefined,
    // hence the fallback where it is used.
    const char* path = std::getenv("PATH");
    return {{"APP_DB_PATH", dir_.File(db)},
            {"APP_NO_BROWSER", "1"},
            {"APP_RUNTIME_MODE", mode},
            {"APP_ADDR", ":" + std::to_string(port)},
            {"APP_HTTP_MODE", "test"},
            {"XDG_CONFIG_HOME", config_},
            {"HOME", dir_.path().string()},
            {"DISPLAY", ":99"},
            {"PATH", stubs_ + ":" + (path ? path : "/usr/bin:/bin")}};
  }
  std::string Server() const { return app_ + "/server"; }
  // The file name is derived from the path of nr, so servers started from the same folder share
  // one profile. AIProfile.LifeAcrossStartsModesAndShutdown depends on that.
  std::string ProfilePath() const {
    return config_ + "/norrin/ai/" + aiconnect::ProfileFileName(app_ + "/nr");
  }
  std::string Config() const { return config_; }
  // Renamed into place: the waiting stub reads the file in a loop and must never see it empty.
  void SetDialog(const std::string& answer) {
    Spit(stubs_ + "/answer.new", answer);
    fs::rename(stubs_ + "/answer.new", stubs_ + "/answer");
  }
  // Counts one line per start of the stub, and 0 while the file does not exist. It shows whether a
  // refusal came before the dialog or from it.
  int DialogRuns() const {
    const std::string runs = Slurp(stubs_ + "/runs");
    return static_cast<int>(std::count(runs.begin(), runs.end(), '\n'));
  }
  const TempDir& dir() const { return dir_; }

 private:
  // Declared first because the initialisers of the three paths below call it.
  TempDir dir_;
  std::string app_ = dir_.File("app");
  std::string config_ = dir_.File("config");
  std::string stubs_ = dir_.File("stubs");
};

// One running desktop server and the calls a test makes to it.
class Running {
 public:
  // Starts the process at once, but it is not usable until Ready has returned. The Desktop is held
  // by reference and must outlive this object. In env_changes an empty value removes the variable,
  // as WithChanges does it.
  explicit Running(const Desktop& d, const std::string& db = "norrin.db",
                   const std::map<std::string, std::string>& env_changes = {})
      : desktop_(d), port_(FreePort()), proc_(Run(d.Server(), WithChanges(d.Env(port_, db), env_changes))) {}

  // Waits until the server is up and the AI channel is open.
  ::testing::AssertionResult Ready() {
    // The first of two stages: the log line shows that the main listener is up, and the loop below
    // then asks the settings route, every 20 ms for at most 10 seconds, until it reports the AI
    // channel as available. A server that comes up without the channel would use up that time, so
    // tests for it wait for a log line instead.
    if (!proc_.WaitForLog("局域网访问当前已关闭")) {
      return ::testing::AssertionFailure() << "no banner: " << proc_.Log();
    }
    for (auto end = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < end;
         std::this_thread::sleep_for(20ms)) {
      auto st = Settings("GET");
      // The status is examined first, since a failed connection leaves it at 0 and there is no
      // data to read.
      if (st.status == 200 && st.Data().at("available").as_bool()) {
        return ::testing::AssertionSuccess();
      }
    }
    return ::testing::AssertionFailure() << "AI channel never available: " << proc_.Log();
  }

  // A settings call as the local page makes it, with the given headers changed.
  ApiResult Settings(const std::string& method, const std::string& body = "",
                     http::Headers extra = {}, bool page_headers = true) {
    http::Headers h;
    if (page_headers) {
      h = {{"X-NR-Settings", "1"},
           {"Origin", "http://127.0.0.1:" + std::to_string(port_)},
           {"Content-Type", "application/json"}};
    }
    // A given header replaces the page's header of the same name, compared with exact case, or is
    // added when the page has none. Thus {"Origin", ""} sends an empty Origin, which is a
    // different case from sending none.
    for (auto& [k, v] : extra) {
      bool replaced = false;
      for (auto& kv : h) {
        if (kv.first == k) {
          kv.second = v;
          replaced = true;
        }
      }
      if (!replaced) h.emplace_back(k, v);
    }
    // "\x01" means: leave the header out.
    std::erase_if(h, [](const auto& kv) { return kv.second == "\x01"; });
    HttpRequest req;
    req.method = method;
    req.target = "/api/v1/system/ai";
    req.body = body;
    req.headers = HttpHeaders(h.begin(), h.end());
    ApiResult out;
    auto r = testing::Fetch(static_cast<uint16_t>(port_), req);
    // On a transport failure the status stays 0 and the error text goes into body, where the
    // assertions that print the body will show it.
    if (!r) {
      out.body = r.error().message();
      return out;
    }
    out.status = r->status;
    out.headers = http::Headers(r->headers.begin(), r->headers.end());
    out.body = r->body;
    boost::system::error_code ec;
    // With an error code the parser does not throw; text that is not JSON leaves a null value, and
    // the status can still be checked.
    out.json = json::parse(out.body, ec);
    return out;
  }
  // The mode is put into the JSON without escaping, so pass plain words. Tests of malformed bodies
  // call Settings directly.
  ApiResult SetMode(const std::string& mode) {
    return Settings("PUT", R"({"mode":")" + mode + R"("})");
  }
  json::value Status() { return Settings("GET").Data(); }

  // The agents' client on the current profile (read fresh, as nr does).
  std::unique_ptr<aiconnect::Transport> Client() {
    // Reading the profile for each client matters because a mode change removes or rewrites it,
    // and a second server in the folder replaces its address and certificate. A missing profile is
    // a test failure here and gives null, which callers must check. The error text is streamed
    // just when the check fails, so error() is not touched on a value.
    auto p = aiconnect::Read(desktop_.ProfilePath());
    EXPECT_TRUE(p.has_value()) << p.error().message();
    if (!p) return nullptr;
    auto t = aiconnect::Transport::New(p->address, p->cert);
    EXPECT_TRUE(t.has_value());
    return t ? std::move(*t) : nullptr;
  }

  // Sends one request on a transport the caller owns, which allows several calls to share it.
  // Without an answer, for instance after the timeout, it returns status 0 with error filled in.
  AIAnswer AI(aiconnect::Transport& t, const std::string& method, const std::string& path,
              aiconnect::ClientHeaders headers, const std::string& body = "",
              std::chrono::milliseconds timeout = 20s) {
    aiconnect::ClientRequest req;
    req.method = method;
    req.target = path;
    req.headers = std::move(headers);
    req.body = body;
    aiconnect::RequestLimits limits;
    limits.timeout = timeout;
    AIAnswer a;
    auto r = t.Do(req, limits);
    if (!r) {
      a.error = r.error().message();
      return a;
    }
    a.status = r->status;
    a.body = r->body;
    a.cache_control = std::string(r->Header("Cache-Control"));
    boost::system::error_code ec;
    a.json = json::parse(a.body, ec);
    return a;
  }
  // Makes a new client for the call, so it follows whatever profile is in place at that moment.
  // The path is relative to /api/v1/ai. Without a profile the result is an empty answer with
  // status 0.
  AIAnswer Keyed(const std::string& method, const std::string& path, const std::string& key,
                 const std::string& body = "") {
    auto t = Client();
    if (!t) return {};
    return AI(*t, method, "/api/v1/ai" + path,
              {{"Authorization", "Bearer " + key}, {"Content-Type", "application/json"}}, body);
  }
  // The server answers after the user has decided, so the timeout is 100 seconds instead of the
  // usual 20. A shorter one plays a client that gives up while the dialog is open.
  AIAnswer PairRequest(std::chrono::milliseconds timeout = 100s) {
    auto t = Client();
    if (!t) return {};
    return AI(*t, "POST", "/api/v1/ai/pair", {{"X-NR-Pair", "1"}}, "", timeout);
  }
  // Asks for a key and returns it, or "" after recording a failure. The dialog stub must be set to
  // "allow", and the server must be on and outside its pairing interval.
  std::string Pair() {
    AIAnswer a = PairRequest();
    EXPECT_EQ(a.status, 200) << a.body << a.error;
    if (a.status != 200) return "";
    return std::string(a.json.at("data").at("api_key").as_string());
  }
  // Access switched on in mode and a key paired for it; "" when either failed.
  std::string OnAndPaired(const std::string& mode) {
    // The mode has to be set before pairing: while access is off the request is refused, and
    // changing the mode afterwards would void the new key.
    auto on = SetMode(mode);
    EXPECT_EQ(on.status, 200) << on.body;
    return on.status == 200 ? Pair() : "";
  }

  // The AI listener's port as the profile names it.
  std::string ProfilePort() {
    auto p = aiconnect::Read(desktop_.ProfilePath());
    return p ? p->address.substr(p->address.rfind(':') + 1) : "";
  }
  int port() const { return port_; }
  ServerProcess& proc() { return proc_; }

 private:
  static ServerRun Run(const std::string& program, std::map<std::string, std::string> env) {
    ServerRun run;
    run.program = program;
    run.env = std::move(env);
    return run;
  }
  // Applies the changes to a copy of the environment. An empty value erases the entry, so
  // {"DISPLAY", ""} starts the server without that variable rather than with an empty one.
  static std::map<std::string, std::string> WithChanges(std::map<std::string, std::string> env,
                                                        const std::map<std::string, std::string>& c) {
    for (const auto& [k, v] : c) {
      if (v.empty()) {
        env.erase(k);
      } else {
        env[k] = v;
      }
    }
    return env;
  }

  const Desktop& desktop_;
  int port_;
  // Must stay below port_, because its initialiser builds the environment from that port and
  // members are initialised in declaration order.
  ServerProcess proc_;
};

// Audit entries as "action:success" strings, newest first.
std::vector<std::string> Events(const json::value& status) {
  std::vector<std::string> out;
  for (const auto& e : status.at("events").as_array()) {
    out.push_back(std::string(e.at("action").as_string()) + ":" +
                  (e.at("success").as_bool() ? "ok" : "fail"));
  }
  return out;
}

// Takes one server through off, read, stock and off again. The steps build on each other: the key
// from read mode must fail in stock mode, and the spool created there is opened and used up by
// later calls.
TEST(AIChannel, PairReadWriteAndModeChanges) {
  Desktop d;
  Running s(d);
  ASSERT_TRUE(s.Ready());
  json::value st = s.Status();
  EXPECT_EQ(st.at("mode").as_string(), "off");
  // While access is off the status does not name the command-line client; the key appears after
  // switching on.
  EXPECT_FALSE(st.as_object().contains("cli"));
  EXPECT_FALSE(fs::exists(d.ProfilePath())) << "no profile while off";

  auto on = s.SetMode("read");
  ASSERT_EQ(on.status, 200) << on.body;
  EXPECT_EQ(on.Header("Cache-Control"), "no-store");
  EXPECT_EQ(on.Data().at("mode").as_string(), "read");
  EXPECT_EQ(on.Data().at("cli").as_string(), d.dir().File("app") + "/nr");
  struct stat file_stat {};
  ASSERT_EQ(::stat(d.ProfilePath().c_str(), &file_stat), 0);
  // The mask removes the file-type bits. What remains must be exactly read and write for the
  // owner, because the profile tells a client how to reach the channel.
  EXPECT_EQ(file_stat.st_mode & 0777, 0600u);

  const std::string key = s.Pair();
  // Three characters of prefix and 43 after it. HostileRequestsOnTheChannel cuts and extends keys
  // of this length.
  ASSERT_EQ(key.size(), 46u);
  EXPECT_TRUE(key.starts_with("nr_"));
  EXPECT_EQ(d.DialogRuns(), 1);
  // Stores the key next to the profile as nr would. Without this file the later check that a mode
  // change deletes it would prove nothing.
  ASSERT_TRUE(aiconnect::StoreKey(d.ProfilePath(), key));

  // Guarded reads answer like the main API, with no-store.
  AIAnswer health = s.Keyed("GET", "/health", key);
  ASSERT_EQ(health.status, 200) << health.body;
  EXPECT_EQ(health.cache_control, "no-store");
  EXPECT_EQ(health.json.at("data").at("status").as_string(), "ok");
  AIAnswer snap = s.Keyed("GET", "/spoolery/snapshot", key);
  ASSERT_EQ(snap.status, 200);
  // The same bytes as from the main listener, so agents and the page cannot drift apart in what
  // they read.
  EXPECT_EQ(snap.body, Fetch("127.0.0.1", s.port(), "GET", "/api/v1/spoolery/snapshot").body);
  EXPECT_EQ(s.Keyed("GET", "/accessories/snapshot", key).status, 200);
  AIAnswer catalog = s.Keyed("GET", "/catalog", key);
  EXPECT_EQ(catalog.status, 200);
  EXPECT_EQ(catalog.body, Fetch("127.0.0.1", s.port(), "GET", "/api/v1/catalog").body);
  // A POST that read mode permits. Access is decided by route and not by HTTP method: a preview
  // stores nothing, while the POST to /specs below is refused.
  EXPECT_EQ(s.Keyed("POST", "/accessories/boxes/preview", key, R"({"name":"螺丝盒","lines":"M3x8 100"})").status,
            200);
  AIAnswer refused = s.Keyed("POST", "/specs", key, "{}");
  EXPECT_EQ(refused.status, 403);
  EXPECT_EQ(refused.Code(), 40301);
  EXPECT_EQ(refused.Message(), "当前 AI 权限不允许此操作");
  st = s.Status();
  EXPECT_TRUE(st.at("connected").as_bool());
  EXPECT_TRUE(st.at("paired").as_bool());
  // Six keyed calls give six entries, the refused one included. Pairing and the settings calls
  // leave no entry in this list.
  EXPECT_EQ(Events(st),
            (std::vector<std::string>{"filament-add:fail", "box-preview:ok", "catalog:ok",
                                      "accessories:ok", "filaments:ok", "status:ok"}));

  // A mode change deletes the key file and voids the key.
  auto stock = s.SetMode("stock");
  ASSERT_EQ(stock.status, 200);
  EXPECT_FALSE(stock.Data().at("paired").as_bool());
  EXPECT_FALSE(stock.Data().at("connected").as_bool());
  EXPECT_FALSE(fs::exists(aiconnect::KeyPath(d.ProfilePath())));
  // The old key is well formed but no longer valid, so the answer is 401 and not the 403 of a
  // missing permission.
  AIAnswer old = s.Keyed("GET", "/health", key);
  EXPECT_EQ(old.status, 401);
  EXPECT_EQ(old.Message(), "AI 接入已关闭或授权已失效");

  // In stock mode the whole table is open; a handler's own 409 is kept and recorded as failure.
  std::this_thread::sleep_for(5s);  // the pairing interval
  const std::string key2 = s.Pair();
  // Created with a quantity of 1 so that the stock runs out in a known way: the first open-spool
  // takes the one sealed spool, the second finds none and gets 409, and deplete-spool then uses up
  // the opened one.
  AIAnswer created = s.Keyed("POST", "/specs", key2,
                             R"({"brand":"Acme","material":"PLA","color_name":"白",)"
                             R"("color_hex":"#FFFFFF","color_family":"白色","quantity":1})");
  ASSERT_EQ(created.status, 200) << created.body;
  const std::string id = std::to_string(created.json.at("data").at("created_spec_id").as_int64());
  EXPECT_EQ(s.Keyed("POST", "/specs/" + id + "/open-spool", key2).status, 200);
  AIAnswer none = s.Keyed("POST", "/specs/" + id + "/open-spool", key2);
  EXPECT_EQ(none.status, 409);
  EXPECT_EQ(none.Message(), "当前规格没有可拆封的未拆封库存");
  EXPECT_EQ(s.Keyed("POST", "/specs/" + id + "/deplete-spool", key2).status, 200);
  // The newest entry is the depletion, and the one behind it is the 409. Every keyed call adds an
  // entry, so a further call placed before these lines would shift the indexes.
  EXPECT_EQ(Events(s.Status()).front(), "deplete:ok");
  EXPECT_EQ(Events(s.Status())[1], "open:fail");

  // Off: the profile goes, and with it the channel for nr.
  ASSERT_EQ(s.SetMode("off").status, 200);
  EXPECT_FALSE(fs::exists(d.ProfilePath()));
  // With the profile gone the client fails before any connection is made, and its message tells
  // the user where to switch access on.
  EXPECT_EQ(aiconnect::Read(d.ProfilePath()).error().message(),
            "未连接。请打开同目录的Norrin，在设置中开启 AI 接入");
  // Both keys were issued and used by now, so the log has had its chance to contain them.
  EXPECT_EQ(s.proc().Log().find(key), std::string::npos) << "no key in the log";
  EXPECT_EQ(s.proc().Log().find(key2), std::string::npos) << "no key in the log";
}

// The guard's refusals over the real TLS listener, in mode "read" with a valid key.
TEST(AIChannel, HostileRequestsOnTheChannel) {
  Desktop d;
  Running s(d);
  ASSERT_TRUE(s.Ready());
  // A valid key rules out the key as the reason for a refusal: where a case sends it unchanged and
  // still gets 403, another header or the mode was decisive.
  const std::string key = s.OnAndPaired("read");
  ASSERT_FALSE(key.empty());
  const std::string host = "127.0.0.1:" + s.ProfilePort();
  constexpr const char* kNotLocal = "仅允许本机 AI 客户端访问";
  constexpr const char* kBadKey = "AI 接入已关闭或授权已失效";
  constexpr const char* kScope = "当前 AI 权限不允许此操作";
  constexpr const char* kPairNotLocal = "请从本机 CLI 发起连接";
  const std::string bearer = "Bearer " + key;
  struct Case {
    std::string name;
    std::string method;
    std::string path;
    aiconnect::ClientHeaders headers;
    int status;
    std::string message;  // empty: a plain answer without the envelope
  };
  // A key from the same generator that this server did not issue. It separates recognising the
  // format from recognising the key.
  const std::string other_key = ai::NewAPIKey();
  // Four outcomes are told apart. Without the exact "Bearer " form, or with any forwarding header,
  // an Origin or a wrong Host, the caller is not local and gets 403. A bearer value that is not
  // the key gets 401. A valid key on a route outside the mode gets 403 with the scope text, and an
  // unknown route gets 404. Presence alone counts for Origin: even an empty one or the server's
  // own address is refused.
  const std::vector<Case> cases = {
      {"no Authorization", "GET", "/api/v1/ai/health", {}, 403, kNotLocal},
      {"empty Authorization", "GET", "/api/v1/ai/health", {{"Authorization", ""}}, 403, kNotLocal},
      {"Bearer without space", "GET", "/api/v1/ai/health", {{"Authorization", "Bearer"}}, 403,
       kNotLocal},
      {"lower-case bearer", "GET", "/api/v1/ai/health", {{"Authorization", "bearer " + key}}, 403,
       kNotLocal},
      {"Basic scheme", "GET", "/api/v1/ai/health", {{"Authorization", "Basic " + key}}, 403,
       kNotLocal},
      // Header values lose their trailing blanks on the wire, so "Bearer " arrives as "Bearer".
      {"empty key", "GET", "/api/v1/ai/health", {{"Authorization", "Bearer "}}, 403, kNotLocal},
      {"short key", "GET", "/api/v1/ai/health", {{"Authorization", "Bearer nr_abc"}}, 401, kBadKey},
      {"long key", "GET", "/api/v1/ai/health", {{"Authorization", bearer + "A"}}, 401, kBadKey},
      {"key one character short", "GET", "/api/v1/ai/health",
       {{"Authorization", bearer.substr(0, bearer.size() - 1)}}, 401, kBadKey},
      {"wrong prefix", "GET", "/api/v1/ai/health", {{"Authorization", "Bearer xx_" + key.substr(3)}},
       401, kBadKey},
      {"other key", "GET", "/api/v1/ai/health", {{"Authorization", "Bearer " + other_key}}, 401,
       kBadKey},
      {"two spaces", "GET", "/api/v1/ai/health", {{"Authorization", "Bearer  " + key}}, 401,
       kBadKey},
      {"key hash as key", "GET", "/api/v1/ai/health",
       {{"Authorization", "Bearer " + std::string(64, 'a')}}, 401, kBadKey},
      {"Forwarded", "GET", "/api/v1/ai/health", {{"Authorization", bearer}, {"Forwarded", "for=1.2.3.4"}},
       403, kNotLocal},
      {"X-Forwarded-For", "GET", "/api/v1/ai/health",
       {{"Authorization", bearer}, {"X-Forwarded-For", "127.0.0.1"}}, 403, kNotLocal},
      {"X-Real-IP", "GET", "/api/v1/ai/health", {{"Authorization", bearer}, {"X-Real-IP", "127.0.0.1"}},
       403, kNotLocal},
      {"X-Forwarded-Host", "GET", "/api/v1/ai/health",
       {{"Authorization", bearer}, {"X-Forwarded-Host", "127.0.0.1"}}, 403, kNotLocal},
      {"forwarding header sent twice, first empty", "GET", "/api/v1/ai/health",
       {{"Authorization", bearer}, {"X-Forwarded-For", ""}, {"X-Forwarded-For", "10.0.0.1"}}, 403,
       kNotLocal},
      {"key in the query instead of the header", "GET", "/api/v1/ai/health?key=" + key, {}, 403,
       kNotLocal},
      {"key with trailing text", "GET", "/api/v1/ai/health", {{"Authorization", bearer + " x"}}, 401,
       kBadKey},
      {"foreign Origin", "GET", "/api/v1/ai/health",
       {{"Authorization", bearer}, {"Origin", "https://evil.example"}}, 403, kNotLocal},
      {"null Origin", "GET", "/api/v1/ai/health", {{"Authorization", bearer}, {"Origin", "null"}},
       403, kNotLocal},
      {"own Origin", "GET", "/api/v1/ai/health",
       {{"Authorization", bearer}, {"Origin", "https://" + host}}, 403, kNotLocal},
      {"empty Origin", "GET", "/api/v1/ai/spoolery/snapshot", {{"Authorization", bearer}, {"Origin", ""}},
       403, kNotLocal},
      {"Host without port", "GET", "/api/v1/ai/health", {{"Authorization", bearer}, {"Host", "127.0.0.1"}},
       403, kNotLocal},
      {"foreign Host", "GET", "/api/v1/ai/health",
       {{"Authorization", bearer}, {"Host", "evil.example:" + s.ProfilePort()}}, 403, kNotLocal},
      {"LAN Host", "GET", "/api/v1/ai/health",
       {{"Authorization", bearer}, {"Host", "192.168.1.2:" + s.ProfilePort()}}, 403, kNotLocal},
      {"scope entry: filament-add", "POST", "/api/v1/ai/specs", {{"Authorization", bearer}}, 403,
       kScope},
      {"scope entry: box commit", "POST", "/api/v1/ai/accessories/boxes/commit",
       {{"Authorization", bearer}}, 403, kScope},
      {"scope entry: restock", "POST", "/api/v1/ai/accessories/batches", {{"Authorization", bearer}},
       403, kScope},
      {"scope stock: open", "POST", "/api/v1/ai/specs/1/open-spool", {{"Authorization", bearer}}, 403,
       kScope},
      {"scope stock: adjust", "POST", "/api/v1/ai/accessories/1/adjust-stock",
       {{"Authorization", bearer}}, 403, kScope},
      {"unknown path", "GET", "/api/v1/ai/nope", {{"Authorization", bearer}}, 404, ""},
      {"no delete route", "DELETE", "/api/v1/ai/batches/1", {{"Authorization", bearer}}, 404, ""},
      {"no settings route", "PUT", "/api/v1/ai/system/ai", {{"Authorization", bearer}}, 404, ""},
      {"main API path", "GET", "/api/v1/spoolery/snapshot", {{"Authorization", bearer}}, 404, ""},
      {"pair without X-NR-Pair", "POST", "/api/v1/ai/pair", {}, 403, kPairNotLocal},
      {"pair with X-NR-Pair true", "POST", "/api/v1/ai/pair", {{"X-NR-Pair", "true"}}, 403,
       kPairNotLocal},
      {"pair with Origin", "POST", "/api/v1/ai/pair", {{"X-NR-Pair", "1"}, {"Origin", "null"}}, 403,
       kPairNotLocal},
      {"pair forwarded", "POST", "/api/v1/ai/pair",
       {{"X-NR-Pair", "1"}, {"X-Forwarded-For", "10.0.0.1"}}, 403, kPairNotLocal},
      {"pair with foreign Host", "POST", "/api/v1/ai/pair",
       {{"X-NR-Pair", "1"}, {"Host", "evil.example:" + s.ProfilePort()}}, 403, kPairNotLocal},
      {"pair with X-Real-IP", "POST", "/api/v1/ai/pair", {{"X-NR-Pair", "1"}, {"X-Real-IP", "10.0.0.1"}},
       403, kPairNotLocal},
      {"pair by GET", "GET", "/api/v1/ai/pair", {{"X-NR-Pair", "1"}}, 404, ""},
  };
  // Taken as a starting value, so the later comparison covers just the entries these cases add.
  const size_t events_before = Events(s.Status()).size();
  auto t = s.Client();
  ASSERT_TRUE(t);
  size_t scope_refusals = 0;
  for (const auto& c : cases) {
    AIAnswer a = s.AI(*t, c.method, c.path, c.headers, c.method == "POST" ? "{}" : "");
    EXPECT_EQ(a.status, c.status) << c.name << ": " << a.body << a.error;
    // Cases with an empty message expect the router's 404, for which the status alone is compared.
    if (!c.message.empty()) {
      EXPECT_EQ(a.Message(), c.message) << c.name;
      EXPECT_EQ(a.Code(), c.status * 100 + 1) << c.name;
      EXPECT_EQ(a.cache_control, "no-store") << c.name;
      EXPECT_FALSE(a.json.as_object().contains("data")) << c.name;
    }
    // Counted from the table, so a new scope case needs no other edit. At present five cases
    // count: filament-add, box commit, restock, open and adjust.
    if (c.message == kScope) ++scope_refusals;
    EXPECT_EQ(a.body.find(key), std::string::npos) << c.name << ": the key was disclosed";
  }
  // Only the scope refusals carried a valid key: exactly they are in the audit list, as failures.
  const std::vector<std::string> events = Events(s.Status());
  ASSERT_EQ(events.size(), events_before + scope_refusals);
  for (size_t i = 0; i < scope_refusals; ++i) EXPECT_TRUE(events[i].ends_with(":fail")) << events[i];
  // The list is newest first, so the last scope case in the table is at the front. Adding another
  // one after it changes this expectation.
  EXPECT_EQ(events[0], "adjust:fail");
  // Only a successful keyed call marks the agent as connected. This must be read before the health
  // call below, which does succeed.
  EXPECT_FALSE(s.Status().at("connected").as_bool()) << "nothing succeeded";
  // Pairing refusals issue no key: the first key still works.
  EXPECT_EQ(s.Keyed("GET", "/health", key).status, 200);
  // The single run belongs to OnAndPaired at the top of the test.
  EXPECT_EQ(d.DialogRuns(), 1) << "no refused pairing reached the dialog";
}

// The box routes read no more of a body than the main API does: the limit is accepted, a longer
// body is refused like any long body and its connection closed after the answer.
TEST(AIChannel, BoxBodiesAreBoundAsOnTheMainAPI) {
  Desktop d;
  Running s(d);
  ASSERT_TRUE(s.Ready());
  const std::string key = s.OnAndPaired("read");
  ASSERT_FALSE(key.empty());
  const std::string input = R"({"name":"螺丝盒","lines":"M3x8 100"})";
  struct Case {
    const char* name;
    size_t size;
    int status;
    const char* message;
    bool closed;
  } cases[] = {
      {"at the limit", 262144, 200, "ok", false},
      {"one byte over", 262145, 400, "请检查整盒请求格式和字段名称", true},
      {"far over", 8u << 20, 400, "请检查整盒请求格式和字段名称", true},
  };
  auto t = s.Client();
  ASSERT_TRUE(t);
  for (const auto& c : cases) {
    // JSON permits blanks after the value, so the padded body is the same valid document and its
    // length is the only difference between the cases.
    const std::string body = input + std::string(c.size - input.size(), ' ');
    aiconnect::ClientRequest req;
    req.method = "POST";
    req.target = "/api/v1/ai/accessories/boxes/preview";
    req.headers = {{"Authorization", "Bearer " + key}, {"Content-Type", "application/json"}};
    req.body = body;
    // Sent directly and not through AI(), since that result does not keep the Connection header.
    // All cases share the transport: after the second one the connection is closed, so the third
    // also shows that the client connects again.
    auto r = t->Do(req);
    ASSERT_TRUE(r.has_value()) << c.name << ": " << r.error().message();
    EXPECT_EQ(r->status, c.status) << c.name << ": " << r->body;
    EXPECT_NE(r->body.find(c.message), std::string::npos) << c.name << ": " << r->body;
    EXPECT_EQ(core::ToLowerASCII(r->Header("Connection")) == "close", c.closed) << c.name;
  }
  // Refusals for size carry a valid key and are recorded as failures, newest first.
  EXPECT_EQ(Events(s.Status()),
            (std::vector<std::string>{"box-preview:fail", "box-preview:fail", "box-preview:ok"}));
}

// Each pairing refusal on a server of its own, so the 5-second rule does not slow the others.
TEST(AIPairing, OffIsRefusedWithoutADialog) {
  Desktop d;
  Running s(d);
  ASSERT_TRUE(s.Ready());
  // Off: no profile, so nr cannot even reach the channel; a stale profile of this server cannot
  // exist either. Turn on and off to have the address, then ask while off through a kept copy.
  ASSERT_EQ(s.SetMode("read").status, 200);
  // The raw text is kept because switching off deletes the file. It holds the address and
  // certificate that are needed to reach the listener afterwards.
  const std::string profile = Slurp(d.ProfilePath());
  ASSERT_EQ(s.SetMode("off").status, 200);
  Spit(d.ProfilePath(), profile);
  // The listener still answers while access is off, and the refusal is the early one, given before
  // a dialog is started.
  AIAnswer a = s.PairRequest();
  EXPECT_EQ(a.status, 403);
  EXPECT_EQ(a.Message(), "接入未开启、已有确认请求或操作过于频繁");
  EXPECT_EQ(d.DialogRuns(), 0);
}

// A refusal (exit code 1) and a timeout (exit code 5) of the dialog must look the same to the
// client, and neither may leave the server paired.
TEST(AIPairing, RefusedOrTimedOutDialogIssuesNoKey) {
  struct Case {
    const char* answer;
  } cases[] = {{"refuse"}, {"timeout"}};
  for (const auto& c : cases) {
    Desktop d;
    Running s(d);
    ASSERT_TRUE(s.Ready());
    ASSERT_EQ(s.SetMode("entry").status, 200);
    // Set before the request, because the stub reads its answer as soon as it starts.
    d.SetDialog(c.answer);
    AIAnswer a = s.PairRequest();
    EXPECT_EQ(a.status, 403) << c.answer;
    EXPECT_EQ(a.Code(), 40301) << c.answer;
    EXPECT_EQ(a.Message(), "用户拒绝、窗口不可用、授权超时或权限已改变") << c.answer;
    EXPECT_EQ(a.cache_control, "no-store");
    EXPECT_EQ(d.DialogRuns(), 1) << c.answer;
    EXPECT_FALSE(s.Status().at("paired").as_bool()) << c.answer;
    // Within 5 seconds of that attempt the next one is refused before any dialog.
    d.SetDialog("allow");
    // The dialog would now allow it, so this refusal can come only from the interval. The text is
    // the early one, unlike that of the first attempt, and the run count stays at 1.
    AIAnswer again = s.PairRequest();
    EXPECT_EQ(again.status, 403);
    EXPECT_EQ(again.Message(), "接入未开启、已有确认请求或操作过于频繁");
    EXPECT_EQ(d.DialogRuns(), 1) << c.answer;
  }
}

// Changes one variable of the server's environment per case. The server itself is started by its
// full path, so the replaced PATH affects the search for the dialog program, and the empty DISPLAY
// removes that variable.
TEST(AIPairing, NoDialogProgramOrNoDisplayMeansRefused) {
  struct Case {
    const char* name;
    const char* var;
    std::string value;
  } cases[] = {
      {"no dialog program", "PATH", "/nonexistent"},
      {"no display", "DISPLAY", ""},
  };
  for (const auto& c : cases) {
    Desktop d;
    Running s(d, "norrin.db", {{c.var, c.value}});
    ASSERT_TRUE(s.Ready());
    ASSERT_EQ(s.SetMode("read").status, 200);
    AIAnswer a = s.PairRequest();
    EXPECT_EQ(a.status, 403) << c.name;
    EXPECT_EQ(a.Message(), "用户拒绝、窗口不可用、授权超时或权限已改变") << c.name;
    // With no display the stub is still on PATH, so a count of 0 shows that the server gave up
    // before starting it.
    EXPECT_EQ(d.DialogRuns(), 0) << c.name;
    EXPECT_FALSE(s.Status().at("paired").as_bool()) << c.name;
  }
}

// Holds a dialog open to show what the server does meanwhile: one request may be pending, another
// is turned away at once, and ordinary traffic is not blocked.
TEST(AIPairing, SecondRequestWhilePendingThenAllowed) {
  Desktop d;
  Running s(d);
  ASSERT_TRUE(s.Ready());
  ASSERT_EQ(s.SetMode("read").status, 200);
  d.SetDialog("wait");
  // Runs in a thread because the call blocks until the dialog ends. Both pairing calls make a
  // client of their own, so they share no connection. The destructor of a future from std::async
  // waits for its thread, so leaving the test early also waits for this request.
  auto first = std::async(std::launch::async, [&] { return s.PairRequest(); });
  // The request needs a moment to reach the dialog. Asking a second time before pending is true
  // could make the second request the one that is accepted.
  for (auto end = std::chrono::steady_clock::now() + 5s;
       !s.Status().at("pending").as_bool() && std::chrono::steady_clock::now() < end;) {
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_TRUE(s.Status().at("pending").as_bool());
  AIAnswer second = s.PairRequest();
  EXPECT_EQ(second.status, 403);
  EXPECT_EQ(second.Message(), "接入未开启、已有确认请求或操作过于频繁");
  // Other requests go on while the dialog is open.
  EXPECT_EQ(Fetch("127.0.0.1", s.port(), "GET", "/api/v1/health").status, 200);
  // Releases the waiting stub, which sees the new answer at its next poll and exits with 0. The
  // first request then returns with its key.
  d.SetDialog("allow");
  AIAnswer a = first.get();
  ASSERT_EQ(a.status, 200) << a.body;
  const std::string key(a.json.at("data").at("api_key").as_string());
  EXPECT_EQ(a.cache_control, "no-store");
  EXPECT_EQ(s.Keyed("GET", "/health", key).status, 200);
  EXPECT_EQ(d.DialogRuns(), 1);
  EXPECT_FALSE(s.Status().at("pending").as_bool());
}

// Ends an open request from either side and checks that the dialog goes with it. If it stayed, a
// late click could grant a key for a mode that no longer applies or to a client that is gone.
TEST(AIPairing, ModeChangeOrDepartingClientClosesTheDialog) {
  struct Case {
    const char* name;
    bool client_leaves;  // else the user switches the mode
  } cases[] = {{"mode changed", false}, {"client went away", true}};
  for (const auto& c : cases) {
    Desktop d;
    Running s(d);
    ASSERT_TRUE(s.Ready());
    ASSERT_EQ(s.SetMode("read").status, 200);
    d.SetDialog("wait");
    // The departing client gives up after 800 ms. That has to be long enough for the loop below to
    // see the request pending, and it is short enough to keep the test quick.
    auto first = std::async(std::launch::async, [&] {
      return s.PairRequest(c.client_leaves ? std::chrono::milliseconds(800) : 100s);
    });
    for (auto end = std::chrono::steady_clock::now() + 5s;
         !s.Status().at("pending").as_bool() && std::chrono::steady_clock::now() < end;) {
      std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(s.Status().at("pending").as_bool()) << c.name;
    if (!c.client_leaves) {
      ASSERT_EQ(s.SetMode("stock").status, 200);
    }
    AIAnswer a = first.get();
    // The client that left has no answer, just its own timeout text. The one whose mode was
    // changed still gets a regular 403.
    if (c.client_leaves) {
      EXPECT_EQ(a.error, "本机服务响应超时") << c.name;
    } else {
      EXPECT_EQ(a.status, 403) << c.name;
      EXPECT_EQ(a.Message(), "用户拒绝、窗口不可用、授权超时或权限已改变") << c.name;
    }
    // The dialog was killed (it would otherwise wait forever) and no key was issued, even if the
    // user now presses "allow".
    bool closed = false;
    // Polled, because the server may notice a closed connection some time after the client has
    // returned.
    for (auto end = std::chrono::steady_clock::now() + 5s;
         !closed && std::chrono::steady_clock::now() < end; std::this_thread::sleep_for(10ms)) {
      closed = !s.Status().at("pending").as_bool();
    }
    EXPECT_TRUE(closed) << c.name;
    d.SetDialog("allow");
    // The stub polls every 20 ms, so one that had survived would see "allow" and exit within this
    // time, and the status would then show a pairing.
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(s.Status().at("paired").as_bool()) << c.name;
  }
}

// The settings routes on the main listener: only the page of this machine reaches them.
TEST(AISettings, OnlyTheLocalPage) {
  // Every refusal runs on one server that stays off. The calls that are accepted come last,
  // because one of them changes the mode.
  Desktop d;
  Running s(d);
  ASSERT_TRUE(s.Ready());
  const std::string port = std::to_string(s.port());
  constexpr const char* kNotLocal = "请从Norrin本机打开设置";
  constexpr const char* kBadBody = "请在本机页面选择接入权限";
  constexpr const char* kFailed = "无法更新 AI 接入，请检查权限选项和本机连接文件";
  const std::string kOmit = "\x01";
  // Two groups of answers: 403 when the headers do not show the local page, 400 when they do but
  // the body or its media type is wrong. A PUT without Origin falls into the second group, while a
  // GET without one is answered. A mode that is a non-empty string but not a known word, "READ"
  // included, gets a third text.
  struct Case {
    std::string name;
    std::string method;
    std::string body;
    http::Headers headers;  // changes to the page's headers; "\x01" leaves one out
    int status;
    std::string message;
  } cases[] = {
      {"GET without X-NR-Settings", "GET", "", {{"X-NR-Settings", kOmit}}, 403, kNotLocal},
      {"X-NR-Settings true", "GET", "", {{"X-NR-Settings", "true"}}, 403, kNotLocal},
      {"foreign Origin", "GET", "", {{"Origin", "http://evil.example"}}, 403, kNotLocal},
      {"https Origin of this host", "GET", "", {{"Origin", "https://127.0.0.1:" + port}}, 403,
       kNotLocal},
      {"Origin of another port", "GET", "", {{"Origin", "http://127.0.0.1:1"}}, 403, kNotLocal},
      {"cross-site fetch", "GET", "", {{"Sec-Fetch-Site", "cross-site"}}, 403, kNotLocal},
      {"same-site fetch", "GET", "", {{"Sec-Fetch-Site", "same-site"}}, 403, kNotLocal},
      {"empty Origin", "GET", "", {{"Origin", ""}}, 403, kNotLocal},
      {"empty Sec-Fetch-Site", "GET", "", {{"Sec-Fetch-Site", ""}}, 403, kNotLocal},
      {"X-Forwarded-For", "GET", "", {{"X-Forwarded-For", "127.0.0.1"}}, 403, kNotLocal},
      {"Forwarded", "PUT", R"({"mode":"read"})", {{"Forwarded", "for=10.0.0.1"}}, 403, kNotLocal},
      // Changes from other pages and foreign host names get the settings' own answer too.
      {"PUT foreign Origin", "PUT", R"({"mode":"read"})", {{"Origin", "http://evil.example"}}, 403,
       kNotLocal},
      {"PUT cross-site fetch", "PUT", R"({"mode":"read"})", {{"Sec-Fetch-Site", "cross-site"}},
       403, kNotLocal},
      {"PUT typed into the address bar", "PUT", R"({"mode":"read"})", {{"Sec-Fetch-Site", "none"}},
       403, kNotLocal},
      {"foreign Host", "GET", "", {{"Host", "evil.example:" + port}, {"Origin", kOmit}}, 403,
       kNotLocal},
      {"PUT foreign Host and its Origin", "PUT", R"({"mode":"read"})",
       {{"Host", "evil.example:" + port}, {"Origin", "http://evil.example:" + port}}, 403,
       kNotLocal},
      {"Host without port", "GET", "", {{"Host", "127.0.0.1"}, {"Origin", kOmit}}, 403, kNotLocal},
      {"PUT without X-NR-Settings", "PUT", R"({"mode":"read"})", {{"X-NR-Settings", kOmit}}, 403,
       kNotLocal},
      {"PUT without Origin", "PUT", R"({"mode":"read"})", {{"Origin", kOmit}}, 400, kBadBody},
      {"PUT as text", "PUT", R"({"mode":"read"})", {{"Content-Type", "text/plain"}}, 400, kBadBody},
      {"PUT without a media type", "PUT", R"({"mode":"read"})", {{"Content-Type", kOmit}}, 400,
       kBadBody},
      {"PUT without mode", "PUT", R"({"other":"read"})", {}, 400, kBadBody},
      {"PUT empty mode", "PUT", R"({"mode":""})", {}, 400, kBadBody},
      {"PUT mode not a string", "PUT", R"({"mode":1})", {}, 400, kBadBody},
      {"PUT not JSON", "PUT", "mode=read", {}, 400, kBadBody},
      {"PUT unknown mode", "PUT", R"({"mode":"admin"})", {}, 400, kFailed},
      {"PUT upper-case mode", "PUT", R"({"mode":"READ"})", {}, 400, kFailed},
  };
  for (const auto& c : cases) {
    ApiResult r = s.Settings(c.method, c.body, c.headers);
    EXPECT_EQ(r.status, c.status) << c.name << ": " << r.body;
    EXPECT_EQ(r.Code(), c.status * 100 + 1) << c.name;
    EXPECT_EQ(r.Message(), c.message) << c.name;
    EXPECT_EQ(r.Header("Cache-Control"), "no-store") << c.name;
    // Without this header a browser does not let a page of another origin read the answer, even an
    // error.
    EXPECT_TRUE(r.Header("Access-Control-Allow-Origin").empty()) << c.name;
  }
  EXPECT_EQ(s.Status().at("mode").as_string(), "off") << "no refused call changed anything";
  EXPECT_FALSE(fs::exists(d.ProfilePath()));

  // Answered: the page without an Origin (GET), with its own Origin, with a charset.
  EXPECT_EQ(s.Settings("GET", "", {{"Origin", kOmit}}).status, 200);
  // The value a browser sends for the page's own requests. The table shows that "same-site",
  // "cross-site" and an empty value are refused.
  EXPECT_EQ(s.Settings("GET", "", {{"Sec-Fetch-Site", "same-origin"}}).status, 200);
  // An unknown key beside mode is ignored, and a charset parameter does not spoil the media type.
  // This call switches access to read, so it has to follow the check that the mode is still off.
  EXPECT_EQ(s.Settings("PUT", R"({"mode":"read","x":1})",
                       {{"Content-Type", "application/json; charset=utf-8"}})
                .status,
            200);
  // Preflights of the AI family are refused on the main listener.
  for (const char* path : {"/api/v1/system/ai", "/api/v1/ai/pair"}) {
    // A browser asks this way before a cross-origin PUT. Refused and without the allow header, it
    // does not send the real request.
    auto pre = Fetch("127.0.0.1", s.port(), "OPTIONS", path, "",
                     {{"Origin", "http://evil.example"}, {"Access-Control-Request-Method", "PUT"}});
    EXPECT_EQ(pre.status, 403) << path;
    EXPECT_TRUE(pre.Header("Access-Control-Allow-Origin").empty()) << path;
  }
}

// A non-loopback address of this machine, or "" when it has none.
std::string LanAddress() {
  ifaddrs* list = nullptr;
  // A failed query is treated like a machine without such an address, and the test that asks is
  // skipped.
  if (getifaddrs(&list) != 0) return "";
  std::string found;
  for (ifaddrs* a = list; a && found.empty(); a = a->ifa_next) {
    // Interfaces may be listed without an address, so the pointer is checked before the family.
    // The cast below is valid just for AF_INET entries; IPv6 is passed over.
    if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET) continue;
    char buf[INET_ADDRSTRLEN];
    auto* in = reinterpret_cast<sockaddr_in*>(a->ifa_addr);
    inet_ntop(AF_INET, &in->sin_addr, buf, sizeof buf);
    if (!std::string(buf).starts_with("127.")) found = buf;
  }
  // The address has been copied into a string by now, so the list can be released.
  freeifaddrs(list);
  return found;
}

TEST(AISettings, RefusedFromTheLanEvenWithTheHeader) {
  const std::string lan = LanAddress();
  if (lan.empty()) GTEST_SKIP() << "this machine has no LAN address";
  Desktop d;
  Running s(d);
  ASSERT_TRUE(s.Ready());
  // LAN access is off at the start. Without this switch the requests below would fail to connect,
  // and the guard of the settings routes would not be tested.
  auto on = Fetch("127.0.0.1", s.port(), "PUT", "/api/v1/system/lan-access", R"({"enabled":true})");
  ASSERT_EQ(on.status, 200) << on.body;
  ApiResult r;
  // The LAN address may not accept connections at once, so the request is repeated for up to 5
  // seconds while the status is 0. The first real answer ends the loop, whatever it is.
  for (auto end = std::chrono::steady_clock::now() + 5s; std::chrono::steady_clock::now() < end;
       std::this_thread::sleep_for(20ms)) {
    // Host names the LAN address and its port, as a browser would send it, so the request is
    // consistent in itself and differs from the local page by where it comes from.
    r = Fetch(lan, s.port(), "GET", "/api/v1/system/ai", "",
              {{"X-NR-Settings", "1"}, {"Host", lan + ":" + std::to_string(s.port())}});
    if (r.status != 0) break;
  }
  EXPECT_EQ(r.status, 403) << r.body;
  EXPECT_EQ(r.Message(), "请从Norrin本机打开设置");
  // The same machine's page on the LAN address, with its own origin, is refused as well.
  r = Fetch(lan, s.port(), "PUT", "/api/v1/system/ai", R"({"mode":"stock"})",
            {{"X-NR-Settings", "1"},
             {"Origin", "http://" + lan + ":" + std::to_string(s.port())},
             {"Content-Type", "application/json"}});
  EXPECT_EQ(r.status, 403) << r.body;
  // Read over loopback, this shows that the refused PUT left no trace.
  EXPECT_EQ(s.Status().at("mode").as_string(), "off");
}

// The profile exists exactly while access is on, the later of two servers in one folder owns it,
// and the earlier one's shutdown leaves it alone.
TEST(AIProfile, LifeAcrossStartsModesAndShutdown) {
  Desktop d;
  // Declared outside the blocks because the third server must accept the key that the first one
  // issued.
  std::string key;
  {
    Running a(d);
    ASSERT_TRUE(a.Ready());
    EXPECT_FALSE(fs::exists(d.ProfilePath()));
    ASSERT_EQ(a.SetMode("entry").status, 200);
    const auto first = aiconnect::Read(d.ProfilePath());
    ASSERT_TRUE(first.has_value());
    key = a.Pair();
    ASSERT_TRUE(aiconnect::StoreKey(d.ProfilePath(), key));

    // A second server in the same folder (with a database of its own, since one database has one
    // server) switched on rewrites the one profile with its own channel.
    Running b(d, "second.db");
    ASSERT_TRUE(b.Ready());
    EXPECT_EQ(aiconnect::Read(d.ProfilePath())->cert, first->cert) << "off: b leaves it alone";
    ASSERT_EQ(b.SetMode("entry").status, 200);
    // The profile now belongs to b. Address and certificate both differ from those of a, which is
    // still running.
    const auto second = aiconnect::Read(d.ProfilePath());
    ASSERT_TRUE(second.has_value());
    EXPECT_NE(second->cert, first->cert);
    EXPECT_NE(second->address, first->address);
    EXPECT_EQ(b.Keyed("GET", "/health", key).status, 401) << "b never issued that key";

    // The first server's certificate no longer matches the profile: nr refuses it.
    auto stale = aiconnect::Transport::New(first->address, second->cert);
    // Creating the transport succeeds with any well-formed pair, as nothing is contacted yet. The
    // mismatch between a's address and b's certificate appears when the first request is made.
    ASSERT_TRUE(stale.has_value());
    auto refused = (*stale)->Do({});
    ASSERT_FALSE(refused.has_value());
    EXPECT_TRUE(refused.error().message().starts_with("本机服务证书校验失败"))
        << refused.error().message();

    // The earlier server must stop first, while the profile describes the later one. In the other
    // order the check that a leaves it alone would be empty, because b removes the file itself.
    a.proc().Signal(SIGTERM);
    EXPECT_EQ(a.proc().Wait(), 0) << a.proc().Log();
    EXPECT_EQ(aiconnect::Read(d.ProfilePath())->cert, second->cert)
        << "the earlier server must not remove the later one's profile";

    // b owns the profile, so its exit takes the file away. The server in the next block therefore
    // has to write a new one.
    b.proc().Signal(SIGTERM);
    EXPECT_EQ(b.proc().Wait(), 0) << b.proc().Log();
    EXPECT_FALSE(fs::exists(d.ProfilePath())) << "shutdown removes the profile";
  }
  {
    // The next start on the first database restores "entry" with the same key; without the
    // guide it comes back off.
    Running c(d);
    ASSERT_TRUE(c.Ready());
    // The mode came from the first database, as nobody set it in this run. The old key works in
    // the next line because pairing is stored there too, and Keyed finds the listener through the
    // newly written profile.
    EXPECT_EQ(c.Status().at("mode").as_string(), "entry");
    EXPECT_EQ(c.Keyed("GET", "/health", key).status, 200);
    c.proc().Signal(SIGTERM);
    EXPECT_EQ(c.proc().Wait(), 0);
  }
  // Removed between two starts, since the guide's absence has to be met while the server restores
  // its mode.
  fs::remove(d.dir().File("app/norrin/SKILL.md"));
  {
    Running c(d);
    // Ready would not succeed here, because available stays false without the guide. The log line
    // is the sign that the start has got far enough to ask.
    ASSERT_TRUE(c.proc().WaitForLog("AI 接入未恢复，请在设置中检查。")) << c.proc().Log();
    auto st = c.Settings("GET");
    EXPECT_EQ(st.Data().at("mode").as_string(), "off");
    EXPECT_FALSE(st.Data().at("available").as_bool());
    EXPECT_FALSE(fs::exists(d.ProfilePath()));
  }
}

// An agent's burst of calls on one connection: each call is in the audit list as soon as its
// answer has been read, and a shutdown right after the last answer still stores every one of
// them, in order, for the next start.
TEST(AIAudit, ABurstOutlivesAnImmediateShutdown) {
  // Makes 15 calls, three rounds of five, and compares the whole audit list before and after a
  // restart. The refused POST is part of it, so failures must be stored as reliably as successes.
  Desktop d;
  struct Call {
    const char* method;
    const char* path;
    int status;
    const char* event;
  } calls[] = {{"GET", "/health", 200, "status:ok"},
               {"GET", "/spoolery/snapshot", 200, "filaments:ok"},
               {"GET", "/accessories/snapshot", 200, "accessories:ok"},
               {"POST", "/specs", 403, "filament-add:fail"},
               {"GET", "/catalog", 200, "catalog:ok"}};
  // Entries are inserted at the front to match the order in which the server lists them.
  std::vector<std::string> expected;  // newest first
  {
    Running s(d);
    ASSERT_TRUE(s.Ready());
    const std::string key = s.OnAndPaired("read");
    ASSERT_FALSE(key.empty());
    auto t = s.Client();
    ASSERT_TRUE(t);
    for (int round = 0; round < 3; ++round) {
      for (const Call& c : calls) {
        AIAnswer a = s.AI(*t, c.method, std::string("/api/v1/ai") + c.path,
                          {{"Authorization", "Bearer " + key}, {"Content-Type", "application/json"}},
                          std::string(c.method) == "POST" ? "{}" : "");
        ASSERT_EQ(a.status, c.status) << c.path << ": " << a.body << a.error;
        expected.insert(expected.begin(), c.event);
        // Read without any wait, so an entry written some time after the answer would be missing
        // here. The status call itself adds nothing to the list.
        const std::vector<std::string> shown = Events(s.Status());
        ASSERT_FALSE(shown.empty());
        EXPECT_EQ(shown.front(), c.event) << "listed once its answer is read";
      }
    }
    EXPECT_EQ(Events(s.Status()), expected);
    // Sent right after the last answer, with no pause that would let a delayed write finish. Only
    // what the shutdown itself waits for can reach the database.
    s.proc().Signal(SIGTERM);
    ASSERT_EQ(s.proc().Wait(), 0) << s.proc().Log();
  }
  // Uses the same database file by default, and nothing is called with the key in this run, so the
  // list can come only from storage.
  Running again(d);
  ASSERT_TRUE(again.Ready());
  EXPECT_EQ(Events(again.Status()), expected) << "stored before the database closed";
}

TEST(AIProfile, DockerModeHasNoChannel) {
  Desktop d;
  const int port = FreePort();
  auto env = d.Env(port, "norrin.db", "docker");
  // Replaces the address without a host by a loopback one, so the test server is not opened to the
  // network.
  env["APP_ADDR"] = "127.0.0.1:" + std::to_string(port);
  ServerRun run;
  run.program = d.Server();
  run.env = env;
  ServerProcess proc(run);
  ASSERT_TRUE(proc.WaitForLog("Norrin后端已启动")) << proc.Log();
  // Carries the header the settings page sends. The answer is the general "no such route" 404 and
  // not the 403 of the guard, so in this mode the route does not exist at all.
  auto r = Fetch("127.0.0.1", port, "GET", "/api/v1/system/ai", "", {{"X-NR-Settings", "1"}});
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(r.Message(), "接口不存在");
  auto put = Fetch("127.0.0.1", port, "PUT", "/api/v1/system/ai", R"({"mode":"read"})",
                   {{"X-NR-Settings", "1"}, {"Content-Type", "application/json"}});
  EXPECT_EQ(put.status, 404);
  // The whole configuration folder of the program is missing, not just the profile, after a start
  // and an attempted switch to read mode.
  EXPECT_FALSE(fs::exists(d.Config() + "/norrin")) << "nothing is written for agents";
}

}  // namespace
}  // namespace norrin::testing
