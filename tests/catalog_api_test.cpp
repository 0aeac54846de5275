// The catalogue routes end to end through the real main router on a database seeded with the
// embedded catalogue: remote check and sync against a source server of the test's own on
// 127.0.0.1 (every failure writes nothing), import and export, custom colours, edits, hiding,
// deleting and the restore of defaults.
#include <gtest/gtest.h>

#include <atomic>
#include <boost/json.hpp>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>

#include "app/config.h"
#include "app/router.h"
#include "catalog/embedded.h"
#include "catalog/fetch.h"
#include "catalog/handler.h"
#include "catalog/repo.h"
#include "catalog/seed.h"
#include "catalog/service.h"
#include "core/strings.h"
#include "db/migrate.h"
#include "db/settings.h"
#include "http/server.h"
#include "support/api.h"
#include "support/temp_dir.h"

namespace norrin {
namespace {

namespace json = boost::json;
using namespace std::chrono_literals;

// Expected whole for the four source URLs that are refused for their form: a wrong scheme, no
// scheme at all, a bare word and an empty host.
constexpr std::string_view kInvalidSource =
    "同步源地址格式无效，仅支持 http:// 或 https:// 开头的 manifest.json 地址";

// Serves a settable set of files; a file can answer with any status, redirect or stall.
class SourceServer {
 public:
  // The tests fill this with positional braces, such as {200, "{}", "", 3s}, so the order of the
  // fields matters. Fields left off the end keep their defaults: no redirect and no delay.
  struct File {
    int status = 200;
    std::string body;
    std::string location = {};  // a redirect target
    std::chrono::milliseconds stall{0};
  };

  // Binds port 0 so that the system picks a free port, which lets several test processes run at
  // once. The handler captures this, so the object has to stay at one address while the server
  // runs.
  SourceServer() {
    server_ = http::Server::Create([this](http::Request& req) { return Serve(req); });
    auto listener = http::Listener::Bind("127.0.0.1:0");
    EXPECT_TRUE(listener) << listener.error().message();
    // The port is read before the listener is moved into Serve, because URL() needs it afterwards
    // and the listener is given away by then.
    port_ = (*listener)->Port();
    server_->Serve(std::move(*listener));
  }
  // Shutdown has to happen in the destructor body. Members are destroyed in reverse order, so mu_
  // and files_ go before server_, and a handler still running at that point would use them after
  // their end. The deadline is an absolute time two seconds ahead.
  ~SourceServer() { server_->Shutdown(std::chrono::steady_clock::now() + 2s); }

  std::string URL(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  // Replaces whatever the path answered before. The lock is needed because Serve reads the map for
  // requests that may be running while a test changes it.
  void Put(const std::string& path, File f) {
    std::lock_guard lock(mu_);
    files_[path] = std::move(f);
  }
  // A bare body is answered with status 200, no redirect and no stall.
  void Put(const std::string& path, std::string body) { Put(path, File{200, std::move(body)}); }
  // Lets one test run many cases on the same server: without it a manifest or brand file from an
  // earlier case would still be served in the next one. The recorded user agent is kept.
  void Clear() {
    std::lock_guard lock(mu_);
    files_.clear();
  }
  // Returns a copy made under the lock. It belongs to the latest request, including one answered
  // with 404, because Serve records it before looking up the path.
  std::string LastUserAgent() {
    std::lock_guard lock(mu_);
    return user_agent_;
  }

 private:
  // Copies the file out under the lock, then stalls and answers without it. Holding the lock
  // through a 20 s stall would block Put, Clear and other requests for as long.
  http::Response Serve(http::Request& req) {
    File f;
    {
      std::lock_guard lock(mu_);
      user_agent_ = std::string(req.Header("User-Agent"));
      auto it = files_.find(req.path);
      // A path that was not Put answers 404, which the "manifest missing" and "brand file missing"
      // cases rely on.
      if (it == files_.end()) {
        http::Response missing;
        missing.status = 404;
        return missing;
      }
      f = it->second;
    }
    const auto until = std::chrono::steady_clock::now() + f.stall;
    // Waits in 5 ms steps instead of one long sleep, so that the handler returns soon after the
    // request's context ends. With a zero stall the loop body is never entered.
    while (std::chrono::steady_clock::now() < until && !req.Ctx().Done()) {
      std::this_thread::sleep_for(5ms);
    }
    http::Response res;
    res.status = f.status;
    res.body = f.body;
    // The header depends on location alone and not on the status, so a redirect needs both: {302,
    // "", target}.
    if (!f.location.empty()) res.SetHeader("Location", f.location);
    return res;
  }

  std::unique_ptr<http::Server> server_;
  int port_ = 0;
  std::mutex mu_;
  std::map<std::string, File> files_;
  std::string user_agent_;
};

// The id is the part of the catalogue key after the brand slug: Color("PLA-red", ...) inside
// BrandFile("acme", ...) is found later as "acme:PLA-red".
json::object Color(std::string id, std::string material, std::string name, std::string hex) {
  return {{"id", id}, {"material", material}, {"name", name}, {"hex", hex}};
}

// The brand's own version is fixed at "r1". The catalogue version that the tests check comes from
// the manifest instead.
json::object BrandFile(std::string slug, std::string brand, json::array colors) {
  return {{"slug", slug}, {"brand", brand}, {"version", "r1"}, {"colors", colors}};
}

// The version given here is what catalog_version holds after a successful sync or import. A remote
// manifest needs entries in brands, while a bundle may leave them empty because it carries the
// brand files beside the manifest.
json::object Manifest(std::string version, json::array brands) {
  return {{"schema_version", 1}, {"version", version}, {"brands", brands}};
}

// The slug is "x" for each entry on purpose of contrast: after a sync the colours are keyed
// "acme:...", so the entry's slug does not decide the key.
json::object Entry(std::string brand, std::string file) {
  return {{"slug", "x"}, {"brand", brand}, {"file", file}};
}

// Builds a fresh database and the full chain from repository to router for each test, so tests
// share no rows or settings. Only the fetch step is replaced, by a function that still does real
// HTTP for URLs other than the default source.
class CatalogApi : public ::testing::Test {
 protected:
  // Each object is built on references or pointers to the ones before it, so the order is fixed. A
  // failed ASSERT here ends the set-up, and GoogleTest then does not run the test body.
  void SetUp() override {
    auto opened = db::Database::Open(dir_.File("norrin.db"));
    ASSERT_TRUE(opened) << opened.error().message();
    db_ = std::move(*opened);
    db::MigrateOptions opts;
    // Seeding is a step of the migration, so the embedded colours are already stored when Migrate
    // returns and the repositories are created.
    opts.seed_steps.push_back(catalog::seedEmbeddedCatalog);
    ASSERT_TRUE(db::Migrate(*db_, opts));
    repo_ = std::make_unique<catalog::catalogRepo>(*db_);
    settings_ = std::make_unique<db::settingsRepo>(*db_);
    auto fetch = [this](const core::Context& ctx, const std::string& url)
        -> core::Result<catalog::CatalogBundle> {
      // Recorded before the branch below, so calls for the default source and for the test server
      // are both counted.
      fetched_.push_back(url);
      // The built-in source is never reached from a test: it answers with a canned bundle.
      if (url == catalog::kDefaultSourceURL) {
        // The canned bundle is serialized and decoded again, so it passes through the catalogue's
        // own decoder instead of being filled in by hand.
        auto b = catalog::DecodeBundle(json::serialize(json::object{
            {"manifest", Manifest("default-1", {})},
            {"brands", json::array{BrandFile("acme", "Acme", {Color("PLA-x", "PLA", "x",
                                                                    "#123456")})}}}));
        return b;
      }
      catalog::FetchOptions fo;
      // Must stay well below the 3 s stall of the "time-out" case, or that fetch would succeed in
      // getting its body. The case runs on two routes, so it costs about 1.4 s.
      fo.timeout = 700ms;
      return catalog::fetchRemoteCatalogBundle(ctx, url, fo);
    };
    service_ = std::make_unique<catalog::catalogService>(*repo_, *settings_, fetch);
    handler_ = std::make_unique<catalog::CatalogHandler>(*service_);
    app::Config cfg;
    cfg.runtime_mode = "desktop";
    cfg.http_mode = "test";
    app::RouterHandlers handlers;
    // The router gets a bare pointer and handler_ keeps ownership, so the handler must outlive the
    // router. The order of the members below ensures that.
    handlers.catalog = handler_.get();
    auto router = app::New(cfg, handlers);
    ASSERT_TRUE(router) << router.error().message();
    router_ = std::move(*router);
  }

  // Hands the request straight to the router and adds the "/api/v1" prefix, so tests write paths
  // from "/catalog" on.
  testing::ApiResult Do(std::string method, const std::string& path, std::string body = "") {
    return testing::Call(*router_, std::move(method), "/api/v1" + path, std::move(body));
  }

  // Returns the state by value. Keep it in a local variable before using Find or Summary, since
  // those return pointers into it.
  json::object State() {
    auto r = Do("GET", "/catalog");
    EXPECT_EQ(r.status, 200) << r.body;
    return r.Data().as_object();
  }

  // A failed read gives "<error>", which keeps it apart from a setting that was never written:
  // that one reads as an empty string.
  std::string Setting(const std::string& key) {
    auto v = settings_->Get(core::Context::Background(), key);
    return v ? *v : "<error>";
  }

  // Every setting the catalogue writes, and every row: what a failed operation must not change.
  std::string Snapshot() {
    std::string out;
    for (const char* k :
         {"catalog_version", "catalog_source_url", "catalog_synced_at", "embedded_catalog_version"}) {
      // The separator keeps neighbouring values apart, so text moving from one setting to the next
      // still changes the snapshot.
      out += Setting(k) + "|";
    }
    // The list includes hidden and deprecated colours with their flags, so a change of a flag
    // alone shows up as well as an added or removed row.
    auto r = Do("GET", "/catalog");
    return out + json::serialize(r.Data().at("colors"));
  }

  // The result points into state and is null when the key is absent. It is valid only while that
  // object lives, so do not pass a temporary.
  const json::object* Find(const json::object& state, std::string_view key) {
    for (const auto& c : state.at("colors").as_array()) {
      if (c.at("catalog_key").as_string() == key) return &c.as_object();
    }
    return nullptr;
  }

  // Ids are given out by the database, so tests name colours by key and look the id up. A missing
  // key fails the test and yields 0, an id the edit route refuses with 400.
  int64_t IdOf(std::string_view key) {
    json::object s = State();
    const json::object* c = Find(s, key);
    EXPECT_NE(c, nullptr) << key;
    return c ? c->at("id").as_int64() : 0;
  }

  // Follows the same rule as Find: the pointer lives as long as state does, and an unknown slug
  // gives null.
  const json::object* Summary(const json::object& state, std::string_view slug) {
    for (const auto& s : state.at("summaries").as_array()) {
      if (s.at("brand_slug").as_string() == slug) return &s.as_object();
    }
    return nullptr;
  }

  // Builds only the request body, which the check and sync routes share; it sends nothing.
  static std::string Sync(const std::string& url) {
    return json::serialize(json::object{{"source_url", url}});
  }

  // The members are declared in the order they depend on each other. Destruction runs backwards,
  // so the router goes before the handler, the handler before the service, and the database before
  // the directory that holds its file.
  testing::TempDir dir_;
  std::unique_ptr<db::Database> db_;
  std::unique_ptr<catalog::catalogRepo> repo_;
  std::unique_ptr<db::settingsRepo> settings_;
  std::unique_ptr<catalog::catalogService> service_;
  std::unique_ptr<catalog::CatalogHandler> handler_;
  std::unique_ptr<http::Router> router_;
  std::vector<std::string> fetched_;
  SourceServer source_;
};

TEST_F(CatalogApi, StateAfterSeeding) {
  json::object s = State();
  EXPECT_EQ(s.at("version").as_string(), "2026.12.04.1");
  // The state reports the default address although the stored setting is still empty, so this
  // value alone does not prove that anything was written.
  EXPECT_EQ(s.at("source_url").as_string(), catalog::kDefaultSourceURL);
  EXPECT_EQ(s.at("last_synced").as_string(), "");
  const auto& summaries = s.at("summaries").as_array();
  ASSERT_EQ(summaries.size(), 6u);
  int64_t total = 0;
  // Starts empty, so the first brand passes with any non-empty name. The strict comparison also
  // rejects a brand listed twice.
  std::string previous;
  for (const auto& sum : summaries) {
    const std::string brand(sum.at("brand").as_string());
    EXPECT_LT(previous, brand);  // by brand name, byte order
    previous = brand;
    // Nothing is hidden, deprecated or custom right after seeding, so the two counts must agree
    // for each brand.
    EXPECT_EQ(sum.at("official_count").as_int64(), sum.at("visible_count").as_int64());
    total += sum.at("official_count").as_int64();
  }
  // If the summaries dropped a brand or counted a colour twice, their total would no longer match
  // the number of rows.
  EXPECT_EQ(static_cast<int64_t>(s.at("colors").as_array().size()), total);
}

TEST_F(CatalogApi, FetchFailuresWriteNothing) {
  const std::string manifest_path = "/catalog/manifest.json";
  auto manifest_with = [&](json::array entries) {
    return json::serialize(Manifest("remote-2", std::move(entries)));
  };
  const std::string good_brand =
      json::serialize(BrandFile("acme", "Acme", {Color("PLA-red", "PLA", "红", "#FF0000")}));
  // Each of the 51 entries is well formed, so the number of them is all there is to refuse. No
  // brand file is served in this case: an accepted list would fail later with a 404 message
  // instead.
  json::array fifty_one;
  for (int i = 0; i < 51; ++i) fifty_one.push_back(Entry("Acme", "brands/acme.json"));
  std::string huge = R"({"slug":"acme","brand":"Acme","colors":[)";
  // 5u << 20 is 5242880 bytes, so the text grows to at least 5243880 before it is closed. It
  // remains valid JSON, which leaves its size as the only reason for the expected parse error.
  while (huge.size() < (5u << 20) + 1000) {
    // The current length serves as a unique id, because the text grows with each round.
    huge += json::serialize(Color("PLA-" + std::to_string(huge.size()), "PLA", "红", "#FF0000"));
    huge += ",";
  }
  // A last colour without a comma after it closes the array and the object properly.
  huge += json::serialize(Color("PLA-last", "PLA", "红", "#FF0000")) + "]}";

  struct Case {
    std::string name;
    std::string url;  // empty: the manifest on the source server
    std::map<std::string, SourceServer::File> files;
    std::string want;  // the whole message, or its start when it ends in ": "
  };
  // The cases follow the fetch from start to end: the URL's form, the manifest's transfer, its
  // content, the brand references and then the brand files. The last one has a good first brand,
  // to show that it is not kept when the second fails.
  const std::vector<Case> cases = {
      {"ftp scheme", "ftp://127.0.0.1/catalog/manifest.json", {}, std::string(kInvalidSource)},
      {"relative URL", "/catalog/manifest.json", {}, std::string(kInvalidSource)},
      {"no host", "http:///catalog/manifest.json", {}, std::string(kInvalidSource)},
      {"not a URL", "manifest", {}, std::string(kInvalidSource)},
      {"manifest missing", "", {}, "拉取色库索引失败: HTTP 404"},
      {"server error", "", {{manifest_path, {503, "busy"}}}, "拉取色库索引失败: HTTP 503"},
      {"refused connection", "http://127.0.0.1:1/catalog/manifest.json", {}, "拉取色库索引失败: "},
      {"time-out", "", {{manifest_path, {200, "{}", "", 3s}}}, "拉取色库索引失败: "},
      {"redirect to ftp", "",
       {{manifest_path, {302, "", "ftp://127.0.0.1/catalog/manifest.json"}}},
       "拉取色库索引失败: "},
      {"manifest not JSON", "", {{manifest_path, {200, "<html>"}}}, "解析远程 manifest.json 失败: "},
      {"no brands", "", {{manifest_path, {200, manifest_with({})}}}, "远程色库索引不包含有效品牌列表"},
      {"51 brands", "", {{manifest_path, {200, manifest_with(fifty_one)}}},
       "远程色库索引不包含有效品牌列表"},
      {"bad reference", "", {{manifest_path, {200, manifest_with({Entry("Acme", "%zz")})}}},
       "品牌索引路径无效(%zz): "},
      {"file reference", "",
       {{manifest_path, {200, manifest_with({Entry("Acme", "file:///etc/passwd")})}}},
       "不允许的品牌资源协议: file:///etc/passwd"},
      {"brand file missing", "",
       {{manifest_path, {200, manifest_with({Entry("Acme", "brands/acme.json")})}}},
       "拉取品牌色库(Acme)失败: HTTP 404"},
      {"brand file not JSON", "",
       {{manifest_path, {200, manifest_with({Entry("Acme", "brands/acme.json")})}},
        {"/catalog/brands/acme.json", {200, "{\"colors\": [1"}}},
       "解析品牌色库(Acme)失败: "},
      {"brand file over 5 MiB", "",
       {{manifest_path, {200, manifest_with({Entry("Acme", "brands/acme.json")})}},
        {"/catalog/brands/acme.json", {200, huge}}},
       "解析品牌色库(Acme)失败: "},
      {"second brand fails after the first", "",
       {{manifest_path, {200, manifest_with({Entry("Acme", "brands/acme.json"),
                                             Entry("Other", "/elsewhere/other.json")})}},
        {"/catalog/brands/acme.json", {200, good_brand}}},
       "拉取品牌色库(Other)失败: HTTP 404"},
  };

  // Taken once for all cases, so each one is compared with the seeded state and not with what an
  // earlier failure may have left.
  const std::string before = Snapshot();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    source_.Clear();
    for (const auto& [path, file] : c.files) source_.Put(path, file);
    const std::string url = c.url.empty() ? source_.URL(manifest_path) : c.url;
    // Both routes must fail with the same message. Sync is the one that could write, so the
    // snapshot is compared after both have run.
    for (const char* route : {"/catalog/check", "/catalog/sync"}) {
      auto r = Do("POST", route, Sync(url));
      EXPECT_EQ(r.status, 400) << route;
      EXPECT_EQ(r.Code(), 40001);
      EXPECT_FALSE(r.HasData());
      // Messages that end in ": " continue with detail from the network or the parser, so only
      // their fixed start is compared.
      if (core::EndsWith(c.want, ": ")) {
        EXPECT_TRUE(core::StartsWith(r.Message(), c.want)) << route << ": " << r.Message();
      } else {
        EXPECT_EQ(r.Message(), c.want) << route;
      }
    }
    EXPECT_EQ(Snapshot(), before);
  }
}

TEST_F(CatalogApi, SyncFromTheSourceServer) {
  // The manifest moved: the old address redirects, and the brand file is named relative to it.
  source_.Put("/old/manifest.json", {302, "", source_.URL("/catalog/manifest.json")});
  // The spaces around the file name must be trimmed. Resolved against the final address it becomes
  // /catalog/brands/acme.json; against the old one it would be /old/brands/acme.json, which
  // answers 404.
  source_.Put("/catalog/manifest.json",
              json::serialize(Manifest("remote-2", {Entry("Acme", " brands/acme.json ")})));
  source_.Put("/catalog/brands/acme.json",
              json::serialize(BrandFile("acme", "Acme", {Color("PLA-red", "PLA", "红", "#ff0000"),
                                                         Color("PLA-blue", "PLA", "蓝", "#0000FF")})));
  // Padded on purpose: the routes must accept it, and sync must store the trimmed form, which is
  // checked below.
  const std::string url = "  " + source_.URL("/old/manifest.json") + " ";

  const std::string before = Snapshot();
  auto check = Do("POST", "/catalog/check", Sync(url));
  ASSERT_EQ(check.status, 200) << check.body;
  EXPECT_EQ(source_.LastUserAgent(), "norrin/1.0");
  const json::object& p = check.Data().as_object();
  EXPECT_EQ(p.at("remote_version").as_string(), "remote-2");
  EXPECT_EQ(p.at("current_version").as_string(), "2026.12.04.1");
  EXPECT_EQ(p.at("new_colors").as_int64(), 2);
  EXPECT_EQ(p.at("total_incoming_count").as_int64(), 2);
  // None of the embedded colours is in the incoming set, so all of them would be deprecated.
  // State() still counts just those, because the check added no rows.
  EXPECT_EQ(p.at("deprecated_colors").as_int64(),
            static_cast<int64_t>(State().at("colors").as_array().size()));
  EXPECT_EQ(json::serialize(p.at("new_brands")), R"(["Acme"])");
  EXPECT_EQ(Snapshot(), before);  // a check stores nothing, not even the URL

  auto sync = Do("POST", "/catalog/sync", Sync(url));
  ASSERT_EQ(sync.status, 200) << sync.body;
  // The previews can be equal only because the check stored nothing. Had it written the two
  // colours, sync would no longer report them as new.
  EXPECT_EQ(json::serialize(sync.Data().at("preview")), json::serialize(check.Data()));
  const json::object& state = sync.Data().at("state").as_object();
  EXPECT_EQ(state.at("version").as_string(), "remote-2");
  EXPECT_EQ(state.at("source_url").as_string(), core::Trimmed(url));
  EXPECT_NE(state.at("last_synced").as_string(), "");
  const json::object* red = Find(state, "acme:PLA-red");
  ASSERT_NE(red, nullptr);
  // The brand file says "#ff0000", so the hex value is put in upper case on its way in.
  EXPECT_EQ(red->at("hex").as_string(), "#FF0000");
  // The embedded colours are deprecated, never deleted, and out of the visible count.
  const json::object* bambu = Summary(state, "bambu-lab");
  ASSERT_NE(bambu, nullptr);
  EXPECT_GT(bambu->at("official_count").as_int64(), 0);
  EXPECT_EQ(bambu->at("visible_count").as_int64(), 0);

  // Export never carries deprecated colours.
  auto exported = Do("GET", "/catalog/export");
  ASSERT_EQ(exported.status, 200);
  EXPECT_EQ(exported.Data().at("brands").as_array().size(), 1u);
}

TEST_F(CatalogApi, DefaultSourceWhenNoneIsGiven) {
  auto check = Do("POST", "/catalog/check");
  EXPECT_EQ(check.status, 200) << check.body;
  // A body that cannot be parsed counts as no source given, and the default is used. Import and
  // edit differ: they answer such a body with 400.
  auto check_bad_body = Do("POST", "/catalog/check", "{not json");
  EXPECT_EQ(check_bad_body.status, 200) << check_bad_body.body;
  EXPECT_EQ(Setting("catalog_source_url"), "");

  // A source URL of blanks trims to nothing and falls back to the default as well. Sync then
  // stores the default address itself, where the checks above left the setting empty.
  auto sync = Do("POST", "/catalog/sync", R"({"source_url":"   "})");
  ASSERT_EQ(sync.status, 200) << sync.body;
  EXPECT_EQ(Setting("catalog_source_url"), catalog::kDefaultSourceURL);
  EXPECT_EQ(Setting("catalog_version"), "default-1");
  // Three requests give exactly three fetches, all for the default address.
  EXPECT_EQ(fetched_, std::vector<std::string>(3, std::string(catalog::kDefaultSourceURL)));
}

// Calls the fetch function directly, since the test needs a context of its own to cancel. The 700
// ms limit of the fixture does not apply here, and the message names a cancelled request, not a
// time-out.
TEST_F(CatalogApi, FetchStopsWhenTheContextEnds) {
  source_.Put("/slow.json", {200, "{}", "", 20s});
  core::Context ctx;
  std::thread canceller([&] {
    std::this_thread::sleep_for(200ms);
    ctx.Cancel();
  });
  const auto start = std::chrono::steady_clock::now();
  auto got = catalog::fetchRemoteCatalogBundle(ctx, source_.URL("/slow.json"));
  const auto took = std::chrono::steady_clock::now() - start;
  // Joined before the first ASSERT: a fatal failure returns from the test at once, and destroying
  // a thread that is still joinable terminates the process. The thread also refers to the local
  // ctx.
  canceller.join();
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message(), "拉取色库索引失败: 请求已取消");
  EXPECT_LT(took, 10s);  // far below the stall: the transfer was aborted, not waited out
}

TEST_F(CatalogApi, ImportRefusesBadBodies) {
  const std::string before = Snapshot();
  // Two refusals are told apart. Text that is not a JSON object, or has brands of the wrong type,
  // is a format error; a well-formed object with no brands is one without data. An empty body
  // falls under the first.
  const struct {
    std::string body, want;
  } cases[] = {
      {"not json", "导入文件格式无效，请上传标准色库导出 JSON"},
      {"[1,2]", "导入文件格式无效，请上传标准色库导出 JSON"},
      {R"({"brands":"acme"})", "导入文件格式无效，请上传标准色库导出 JSON"},
      {"", "导入文件格式无效，请上传标准色库导出 JSON"},
      {"{}", "导入的色库文件不包含有效品牌数据"},
      {R"({"manifest":{"version":"x"},"brands":[]})", "导入的色库文件不包含有效品牌数据"},
  };
  for (const auto& c : cases) {
    auto r = Do("POST", "/catalog/import", c.body);
    EXPECT_EQ(r.status, 400) << c.body;
    EXPECT_EQ(r.Code(), 40001);
    EXPECT_EQ(r.Message(), c.want) << c.body;
  }
  EXPECT_EQ(Snapshot(), before);
}

TEST_F(CatalogApi, ImportOfAHundredThousandColours) {
  json::array colors;
  colors.reserve(100000);
  for (int i = 0; i < 100000; ++i) {
    // The counter makes each id different, so all 100000 must be reported as new.
    colors.push_back(Color("PLA-" + std::to_string(i), "PLA", "色 " + std::to_string(i), "#A1B2C3"));
  }
  json::object bundle{{"manifest", Manifest("big-1", {})},
                      {"brands", json::array{BrandFile("bulk", "Bulk", std::move(colors))}}};
  auto r = Do("POST", "/catalog/import", json::serialize(bundle));
  // Only the first 200 characters are printed, because the body of this answer can hold the whole
  // list of colours.
  ASSERT_EQ(r.status, 200) << r.body.substr(0, 200);
  EXPECT_EQ(r.Data().at("preview").at("new_colors").as_int64(), 100000);
  EXPECT_EQ(Setting("catalog_version"), "big-1");
  // An import sets the version but leaves the source address alone, since it has no remote source.
  EXPECT_EQ(Setting("catalog_source_url"), "");
  const json::object* bulk = Summary(r.Data().at("state").as_object(), "bulk");
  ASSERT_NE(bulk, nullptr);
  EXPECT_EQ(bulk->at("visible_count").as_int64(), 100000);
}

TEST_F(CatalogApi, ExportImportRoundTrip) {
  auto created = Do("POST", "/catalog/colors",
                    R"({"brand":"Acme","material":"PLA","name":"自调蓝","hex":" #12abef "})");
  ASSERT_EQ(created.status, 200) << created.body;
  const std::string custom_key(created.Data().at("catalog_key").as_string());
  const std::string hidden_key = "bambu-lab:PLA-jade-white";
  // Deleting an official colour only hides it, which sets up the check that exports leave hidden
  // colours out.
  ASSERT_EQ(Do("DELETE", "/catalog/colors/" + std::to_string(IdOf(hidden_key))).status, 200);

  auto all = Do("GET", "/catalog/export");
  ASSERT_EQ(all.status, 200);
  // A reference into all, so that result has to stay alive until the bundle is imported further
  // down.
  const json::object& bundle = all.Data().as_object();
  const json::object& manifest = bundle.at("manifest").as_object();
  EXPECT_EQ(manifest.at("schema_version").as_int64(), 1);
  EXPECT_EQ(manifest.at("version").as_string(), "2026.12.04.1");
  std::string previous_slug;
  bool saw_custom = false, saw_hidden = false;
  for (const auto& file : bundle.at("brands").as_array()) {
    const std::string slug(file.at("slug").as_string());
    EXPECT_LT(previous_slug, slug);
    previous_slug = slug;
    for (const auto& c : file.at("colors").as_array()) {
      if (c.at("id").as_string() == custom_key) saw_custom = true;
      // Rebuilds the catalogue key from the slug and the id, as in "bambu-lab" + ":" +
      // "PLA-jade-white".
      if (slug + ":" + std::string(c.at("id").as_string()) == hidden_key) saw_hidden = true;
    }
  }
  EXPECT_TRUE(saw_custom);  // a custom colour keeps its whole key as its id
  EXPECT_FALSE(saw_hidden);

  // Only the exact text "false" leaves custom colours out; "FALSE" and "0" do not. Acme has
  // nothing but the custom colour, so whether the brand is present shows which way the flag was
  // read.
  for (const auto& [query, with_custom] : std::vector<std::pair<std::string, bool>>{
           {"?include_custom=false", false},
           {"?include_custom=FALSE", true},
           {"?include_custom=0", true},
           {"?include_custom=true", true}}) {
    auto r = Do("GET", "/catalog/export" + query);
    ASSERT_EQ(r.status, 200);
    bool has_acme = false;
    for (const auto& file : r.Data().at("brands").as_array()) {
      if (file.at("slug").as_string() == "acme") has_acme = true;
    }
    EXPECT_EQ(has_acme, with_custom) << query;
  }

  // Import of that export: the custom colour comes in as an official one beside itself, and the
  // hidden colour, absent from the export, is deprecated.
  auto imported = Do("POST", "/catalog/import", json::serialize(bundle));
  ASSERT_EQ(imported.status, 200) << imported.body.substr(0, 300);
  const json::object& p = imported.Data().at("preview").as_object();
  // The one new colour is the custom one returning as official, and the one deprecated is the
  // hidden one. No updates means the other colours came back just as they were exported.
  EXPECT_EQ(p.at("new_colors").as_int64(), 1);
  EXPECT_EQ(p.at("updated_colors").as_int64(), 0);
  EXPECT_EQ(p.at("deprecated_colors").as_int64(), 1);
  const json::object& state = imported.Data().at("state").as_object();
  // The exported id is already a whole key, so the brand slug is put in front of it again: the
  // result starts with "acme:custom:acme:".
  const json::object* as_official = Find(state, "acme:" + custom_key);
  ASSERT_NE(as_official, nullptr);
  EXPECT_EQ(as_official->at("source").as_string(), "official");
  ASSERT_NE(Find(state, custom_key), nullptr);
  EXPECT_TRUE(Find(state, hidden_key)->at("deprecated").as_bool());
  EXPECT_NE(Setting("catalog_synced_at"), "");
}

TEST_F(CatalogApi, CustomColours) {
  auto r = Do("POST", "/catalog/colors",
              R"({"brand":" Acme 3D ","material":"PLA","series":"透明系","name":"冰","hex":"#aabbcc",
                  "official_code":" A1 "})");
  ASSERT_EQ(r.status, 200) << r.body;
  const json::object& c = r.Data().as_object();
  // The slug comes from the trimmed brand name, in lower case with a hyphen for the space: " Acme
  // 3D " gives "acme-3d".
  EXPECT_TRUE(core::StartsWith(c.at("catalog_key").as_string(), "custom:acme-3d:"));
  EXPECT_EQ(c.at("brand").as_string(), "Acme 3D");
  EXPECT_EQ(c.at("hex").as_string(), "#AABBCC");
  EXPECT_EQ(c.at("official_code").as_string(), "A1");
  // The request names no appearance; it is derived from the other fields, here from the series
  // "透明系".
  EXPECT_EQ(c.at("appearance").as_string(), "transparent");
  EXPECT_EQ(c.at("source").as_string(), "custom");
  EXPECT_FALSE(c.at("user_overridden").as_bool());

  // Custom colours list first, so the user's spelling names a brand shared with the catalogue.
  ASSERT_EQ(Do("POST", "/catalog/colors",
               R"({"brand":"bambu lab","material":"PLA","name":"我的","hex":"#010203"})")
                .status,
            200);
  json::object s = State();
  EXPECT_EQ(s.at("colors").as_array()[0].at("source").as_string(), "custom");
  EXPECT_EQ(Summary(s, "bambu-lab")->at("brand").as_string(), "bambu lab");
  EXPECT_EQ(Summary(s, "bambu-lab")->at("custom_count").as_int64(), 1);

  // A required field that is absent or of the wrong type is reported as incomplete. One that is
  // present but blank or malformed, such as "#12", fails validation with a different message.
  const struct {
    std::string body;
    int status;
    std::string message;
  } bad[] = {
      {R"({"material":"PLA","name":"x","hex":"#000000"})", 400, "自定义色卡参数不完整"},
      {R"({"brand":"A","material":"PLA","name":"x","hex":7})", 400, "自定义色卡参数不完整"},
      {R"({"brand":"  ","material":"PLA","name":"x","hex":"#000000"})", 400, "请求参数校验不通过"},
      {R"({"brand":"A","material":"PLA","name":"x","hex":"#12"})", 400, "请求参数校验不通过"},
  };
  for (const auto& b : bad) {
    auto res = Do("POST", "/catalog/colors", b.body);
    EXPECT_EQ(res.status, b.status) << b.body;
    EXPECT_EQ(res.Message(), b.message) << b.body;
  }
}

TEST_F(CatalogApi, EditHideDeleteRestore) {
  const std::string official_key = "bambu-lab:PLA-beige";
  const int64_t official = IdOf(official_key);
  auto created = Do("POST", "/catalog/colors",
                    R"({"brand":"Acme","material":"PLA","name":"自调","hex":"#101010"})");
  ASSERT_EQ(created.status, 200);
  const int64_t custom = created.Data().at("id").as_int64();
  const std::string custom_key(created.Data().at("catalog_key").as_string());
  auto put = [&](int64_t id, const std::string& body) {
    return Do("PUT", "/catalog/colors/" + std::to_string(id), body);
  };
  // Folds both flags and the name into one string, such as "edited 奶茶色", from a state read anew on
  // each call. "<gone>" marks a missing colour, which an empty name must not be mistaken for.
  auto flags = [&](std::string_view key) {
    json::object s = State();
    const json::object* c = Find(s, key);
    return c ? std::string(c->at("user_overridden").as_bool() ? "edited " : "") +
                   (c->at("hidden").as_bool() ? "hidden " : "") + std::string(c->at("name").as_string())
             : std::string("<gone>");
  };

  ASSERT_EQ(put(official, R"({"hidden":true})").status, 200);
  EXPECT_EQ(flags(official_key), "hidden 米色 (Beige)");
  ASSERT_EQ(put(official, R"({"hidden":false,"name":" 米色 (Beige) "})").status, 200);
  EXPECT_EQ(flags(official_key), "米色 (Beige)");  // same name after trimming: no edit
  // A null hex counts as not given, so only the name changes. An empty string is different: the
  // table below expects 400 for it.
  auto renamed = put(official, R"({"name":"奶茶色","hex":null})");
  ASSERT_EQ(renamed.status, 200);
  EXPECT_TRUE(renamed.Data().as_object().contains("colors"));  // answers with the state
  EXPECT_EQ(flags(official_key), "edited 奶茶色");
  ASSERT_EQ(put(custom, R"({"name":"改名"})").status, 200);
  // Custom colours do not get the edited mark, so the new name stands alone.
  EXPECT_EQ(flags(custom_key), "改名");
  ASSERT_EQ(put(custom, R"({"name":"  ","hex":" #abcdef "})").status, 200);
  EXPECT_EQ(flags(custom_key), "");
  {
    const json::object s = State();
    EXPECT_EQ(Find(s, custom_key)->at("hex").as_string(), "#ABCDEF");
  }

  // An id that is zero or not a number is refused with 400, while a valid id without a row gives
  // 404. A field of the wrong type is a format error, but a badly formed hex string is a
  // validation error.
  const struct {
    std::string method, path, body;
    int status;
    std::string message;
  } errors[] = {
      {"PUT", "/catalog/colors/" + std::to_string(official), R"({"hex":"#1234"})", 400,
       "请求参数校验不通过"},
      {"PUT", "/catalog/colors/" + std::to_string(official), R"({"hex":""})", 400,
       "请求参数校验不通过"},
      {"PUT", "/catalog/colors/" + std::to_string(official), R"({"hidden":"yes"})", 400,
       "色卡修改参数格式错误"},
      {"PUT", "/catalog/colors/" + std::to_string(official), "", 400, "色卡修改参数格式错误"},
      {"PUT", "/catalog/colors/0", R"({"name":"x"})", 400, "无效的 ID 参数"},
      {"PUT", "/catalog/colors/999999", R"({"name":"x"})", 404, "未找到对应色库颜色"},
      {"DELETE", "/catalog/colors/999999", "", 404, "未找到对应色库颜色"},
      {"DELETE", "/catalog/colors/abc", "", 400, "无效的 ID 参数"},
  };
  for (const auto& e : errors) {
    auto r = Do(e.method, e.path, e.body);
    EXPECT_EQ(r.status, e.status) << e.method << " " << e.path << " " << e.body;
    EXPECT_EQ(r.Message(), e.message) << e.method << " " << e.path << " " << e.body;
  }

  // Deleting an official colour hides it; deleting a custom one removes it.
  const json::object before = State();
  const int64_t bambu_official = Summary(before, "bambu-lab")->at("official_count").as_int64();
  const int64_t bambu_visible = Summary(before, "bambu-lab")->at("visible_count").as_int64();
  auto deleted = Do("DELETE", "/catalog/colors/" + std::to_string(official));
  ASSERT_EQ(deleted.status, 200);
  const json::object& after = deleted.Data().as_object();
  EXPECT_EQ(Summary(after, "bambu-lab")->at("official_count").as_int64(), bambu_official);
  EXPECT_EQ(Summary(after, "bambu-lab")->at("visible_count").as_int64(), bambu_visible - 1);
  ASSERT_EQ(Do("DELETE", "/catalog/colors/" + std::to_string(custom)).status, 200);
  EXPECT_EQ(flags(custom_key), "<gone>");

  // Restore: embedded data again, nothing hidden or edited, other custom colours kept, and an
  // official colour that only a sync brought becomes deprecated.
  auto kept = Do("POST", "/catalog/colors",
                 R"({"brand":"Acme","material":"PETG","name":"留下","hex":"#202020"})");
  const std::string kept_key(kept.Data().at("catalog_key").as_string());
  // This bundle holds a single colour, so it deprecates the embedded ones and changes the version.
  // Restore then has real changes to undo.
  auto imported = Do("POST", "/catalog/import",
                     json::serialize(json::object{
                         {"manifest", Manifest("remote-9", {})},
                         {"brands", json::array{BrandFile("bambu-lab", "Bambu Lab",
                                                          {Color("PLA-extra", "PLA", "外", "#333333")})}}}));
  ASSERT_EQ(imported.status, 200);
  ASSERT_EQ(Setting("catalog_version"), "remote-9");
  auto restored = Do("POST", "/catalog/restore");
  ASSERT_EQ(restored.status, 200) << restored.body.substr(0, 200);
  const json::object& s = restored.Data().as_object();
  EXPECT_EQ(s.at("version").as_string(), "2026.12.04.1");
  for (const auto& c : s.at("colors").as_array()) {
    if (c.at("source").as_string() != "official") continue;
    EXPECT_FALSE(c.at("hidden").as_bool()) << c.at("catalog_key").as_string();
    EXPECT_FALSE(c.at("user_overridden").as_bool()) << c.at("catalog_key").as_string();
    // Comparing the two truth values checks both directions: the imported colour must be
    // deprecated, and each other official colour must not be.
    EXPECT_EQ(c.at("deprecated").as_bool(), c.at("catalog_key").as_string() == "bambu-lab:PLA-extra")
        << c.at("catalog_key").as_string();
  }
  // The colour had been renamed and then hidden by the delete, so its embedded name shows that the
  // edit was undone too.
  EXPECT_EQ(Find(s, official_key)->at("name").as_string(), "米色 (Beige)");
  ASSERT_NE(Find(s, kept_key), nullptr);
  EXPECT_EQ(Find(s, kept_key)->at("name").as_string(), "留下");
}

}  // namespace
}  // namespace norrin
