// The HTTP layer through a real listener on 127.0.0.1: the middlewares, the web client fallback,
// time limits, body cap, keep-alive, pipelining and the two ways of stopping.
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <sys/resource.h>

#include <atomic>
#include <condition_variable>
#include <ctime>
#include <filesystem>
#include <future>
#include <mutex>
#include <sstream>
#include <thread>

#include "core/log.h"
#include "core/strings.h"
#include "http/envelope.h"
#include "http/middleware.h"
#include "http/router.h"
#include "http/server.h"
#include "support/api.h"
#include "support/http_client.h"
#include "support/server_process.h"
#include "support/temp_dir.h"
#include "webui/webui.h"

namespace norrin {
namespace {

using namespace std::chrono_literals;
using testing::HttpRequest;
using testing::HttpResponse;
using testing::RawConn;

constexpr size_t kBodyCap = 1024;
const std::string kNotFound = R"({"code":40401,"message":"接口不存在"})";

struct ServerSetup {
  std::string allow_origin;
  std::vector<std::string> allowed_hosts;
  std::function<void(http::ServerOptions&)> tune;
};

// The route with a body limit of its own, like the box routes.
constexpr size_t kRouteCap = 100;

// Handlers that make the server's behaviour visible: an echo, a slow one, one that throws and one
// that waits for its context to end.
class HttpServerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    core::InitLogging();
    ASSERT_TRUE(http::SetMode("test").has_value());
  }

  void Start(const ServerSetup& setup = {}) {
    router_ = std::make_unique<http::Router>();
    router_->Use(http::RequestLog());
    router_->Use(http::Recovery());
    router_->Use(http::CrossOrigin(setup.allow_origin));
    router_->Use(http::OriginGuard(setup.allow_origin));
    router_->Use(http::HostGuard(setup.allowed_hosts));
    router_->Use(http::NoStoreForAPI());
    auto api = router_->MakeGroup("/api/v1");
    api.GET("/health", [](http::Request&) {
      return http::OKWith(
          [](core::JsonWriter& w) { w.BeginObject().Field("status", "ok").EndObject(); });
    });
    api.POST("/specs", [this](http::Request& req) {
      posts_.fetch_add(1);
      return http::OKWith([&](core::JsonWriter& w) { w.String(req.body); });
    });
    api.POST(
        "/boxes",
        [](http::Request& req) {
          return http::OKWith([&](core::JsonWriter& w) { w.Int(req.body.size()); });
        },
        kRouteCap);
    api.GET("/echo", [](http::Request& req) {
      const std::string n = req.QueryParam("n");
      int64_t ms = 0;
      if (core::ParseInt64(req.QueryParam("sleep"), ms)) std::this_thread::sleep_for(ms * 1ms);
      return http::OKWith([&](core::JsonWriter& w) { w.String(n); });
    });
    api.GET("/boom", [](http::Request&) -> http::Response { throw std::runtime_error("kaputt"); });
    // Stays in its handler until the test lets it go (bounded, so a broken server fails the test
    // instead of hanging it).
    api.GET("/hold", [this](http::Request&) {
      std::unique_lock lk(hold_mu_);
      ++holding_;
      hold_cv_.notify_all();
      const bool released = hold_cv_.wait_for(lk, 5s, [&] { return released_; });
      return http::OKWith(
          [&](core::JsonWriter& w) { w.String(released ? "released" : "timed out"); });
    });
    // Like a database read stopped by its context: the failure becomes a 500 answer.
    api.GET("/fails-when-gone", [this](http::Request& req) {
      started_.store(true);
      const auto until = std::chrono::steady_clock::now() + 5s;
      while (!req.Ctx().Done() && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(2ms);
      }
      cancelled_.store(req.Ctx().Done());
      return http::WriteServiceError(req, core::Wrap("读取失败", core::Error("context canceled")));
    });
    api.GET("/wait", [this](http::Request& req) {
      started_.store(true);
      const auto until = std::chrono::steady_clock::now() + 5s;
      while (!req.Ctx().Done() && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(2ms);
      }
      cancelled_.store(req.Ctx().Done());
      return http::OKWith([](core::JsonWriter& w) { w.String("waited"); });
    });
    webui::RegisterRoutes(*router_);

    http::ServerOptions opts;
    opts.header_timeout = 300ms;
    opts.max_body_bytes = kBodyCap;
    opts.body_limit = router_->AsBodyLimit();
    if (setup.tune) setup.tune(opts);
    server_ = http::Server::Create(router_->AsHandler(), opts);
    auto listener = http::Listener::Bind("127.0.0.1:0");
    ASSERT_TRUE(listener.has_value()) << listener.error().message();
    port_ = (*listener)->Port();
    server_->Serve(std::move(*listener));
  }

  void TearDown() override {
    ReleaseHeld();
    server_.reset();
  }

  HttpResponse Get(HttpRequest req) {
    auto res = testing::Fetch(port_, req);
    EXPECT_TRUE(res.has_value()) << (res ? "" : res.error().message());
    return res ? *res : HttpResponse{};
  }
  RawConn Dial() {
    auto conn = RawConn::Dial(port_);
    EXPECT_TRUE(conn.has_value());
    return std::move(*conn);
  }
  // Waits until a handler has picked the request up.
  void AwaitStarted() {
    for (int i = 0; i < 1000 && !started_.load(); ++i) std::this_thread::sleep_for(2ms);
    ASSERT_TRUE(started_.load());
  }

  // Waits until n handlers of /hold run; lets them all go.
  bool AwaitHolding(int n) {
    std::unique_lock lk(hold_mu_);
    return hold_cv_.wait_for(lk, 5s, [&] { return holding_ >= n; });
  }
  void ReleaseHeld() {
    std::lock_guard lk(hold_mu_);
    released_ = true;
    hold_cv_.notify_all();
  }

  std::unique_ptr<http::Router> router_;
  std::unique_ptr<http::Server> server_;
  uint16_t port_ = 0;
  std::atomic<bool> started_{false};
  std::atomic<bool> cancelled_{false};
  std::atomic<int> posts_{0};
  std::mutex hold_mu_;
  std::condition_variable hold_cv_;
  int holding_ = 0;
  bool released_ = false;
};

TEST_F(HttpServerTest, EnvelopeAndContentType) {
  Start();
  HttpResponse res = Get({"GET", "/api/v1/health", {}, ""});
  EXPECT_EQ(res.status, 200);
  EXPECT_EQ(res.Header("Content-Type"), "application/json; charset=utf-8");
  EXPECT_EQ(res.Header("Cache-Control"), "no-store");
  EXPECT_FALSE(res.Header("Date").empty());
  EXPECT_EQ(res.body, R"({"code":0,"message":"ok","data":{"status":"ok"}})");

  HttpResponse post = Get({"POST", "/api/v1/specs", {}, R"({"brand":"<x>"})"});
  EXPECT_EQ(post.body, R"({"code":0,"message":"ok","data":"{\"brand\":\"\u003cx\u003e\"}"})");
}

// The IMF-fixdate of RFC 9110 ("Sun, 06 Nov 1994 08:49:37 GMT") as seconds since the epoch, or -1
// when the text has any other form.
int64_t ParseIMFFixdate(const std::string& s) {
  static constexpr std::string_view kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr std::string_view kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  if (s.size() != 29 || s.substr(3, 2) != ", " || s[7] != ' ' || s[11] != ' ' || s[16] != ' ' ||
      s[19] != ':' || s[22] != ':' || s.substr(25) != " GMT") {
    return -1;
  }
  const auto digits = [&](size_t at, size_t n, int& out) {
    out = 0;
    for (size_t i = at; i < at + n; ++i) {
      if (s[i] < '0' || s[i] > '9') return false;
      out = out * 10 + (s[i] - '0');
    }
    return true;
  };
  std::tm tm{};
  int year = 0;
  if (!digits(5, 2, tm.tm_mday) || !digits(12, 4, year) || !digits(17, 2, tm.tm_hour) ||
      !digits(20, 2, tm.tm_min) || !digits(23, 2, tm.tm_sec)) {
    return -1;
  }
  tm.tm_year = year - 1900;
  tm.tm_mon = -1;
  for (int m = 0; m < 12; ++m) {
    if (s.substr(8, 3) == kMonths[m]) tm.tm_mon = m;
  }
  if (tm.tm_mon < 0) return -1;
  const std::time_t t = timegm(&tm);
  std::tm check{};
  gmtime_r(&t, &check);
  // The day name must be the one of that date, and the date must exist (no 31 Feb).
  if (s.substr(0, 3) != kDays[check.tm_wday] || check.tm_mday != tm.tm_mday) return -1;
  return static_cast<int64_t>(t);
}

// Every answer carries the current time as an IMF-fixdate: handled ones, the router's 404, and
// the parser's refusals that close the connection.
TEST_F(HttpServerTest, EveryAnswerCarriesTheDate) {
  Start();
  EXPECT_EQ(ParseIMFFixdate("Sun, 06 Nov 1994 08:49:37 GMT"), 784111777);
  for (const char* bad : {"Mon, 06 Nov 1994 08:49:37 GMT", "Sun, 6 Nov 1994 08:49:37 GMT",
                          "Sunday, 06-Nov-94 08:49:37 GMT", "Sun, 06 Nov 1994 08:49:37 UTC"}) {
    EXPECT_EQ(ParseIMFFixdate(bad), -1) << bad;
  }
  struct Case {
    const char* name;
    std::string raw;
    int status;
  } cases[] = {
      {"handled", "GET /api/v1/health HTTP/1.1\r\nHost: x\r\n\r\n", 200},
      {"not found", "GET /api/v1/nope HTTP/1.1\r\nHost: x\r\n\r\n", 404},
      {"unparsable", "GARBAGE\r\n\r\n", 400},
      {"header too large",
       "GET /api/v1/health HTTP/1.1\r\nHost: x\r\nX-A: " + std::string(65534, 'a') + "\r\n\r\n",
       431},
      {"transfer coding", "POST /api/v1/specs HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: gzip\r\n\r\n",
       501},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RawConn conn = Dial();
    const int64_t before = static_cast<int64_t>(std::time(nullptr));
    ASSERT_TRUE(conn.Send(c.raw));
    auto res = conn.ReadResponse();
    const int64_t after = static_cast<int64_t>(std::time(nullptr));
    ASSERT_TRUE(res.has_value());
    EXPECT_EQ(res->status, c.status);
    const std::string date = res->Header("Date");
    const int64_t at = ParseIMFFixdate(date);
    EXPECT_GE(at, before) << date;
    EXPECT_LE(at, after) << date;
  }
}

TEST_F(HttpServerTest, CrossOriginRules) {
  struct Case {
    std::string allow_origin;
    std::string method;
    std::string target;
    testing::HttpHeaders headers;
    int status;
    std::string acao;  // expected Access-Control-Allow-Origin, empty = none of the three headers
    std::string body;
  };
  const std::string refused = R"({"code":40301,"message":"已拒绝来自其他网页的修改请求"})";
  const std::string echoed = R"({"code":0,"message":"ok","data":"{}"})";
  const std::string evil = "http://evil.example";
  const std::vector<Case> cases = {
      // Same-origin only by default: preflights succeed but grant nothing.
      {"", "OPTIONS", "/api/v1/specs", {{"Origin", evil}}, 204, "", ""},
      {"", "OPTIONS", "/api/v1/nowhere", {}, 204, "", ""},
      {"*", "OPTIONS", "/api/v1/specs", {{"Origin", evil}}, 204, "*", ""},
      {"http://nas.lan:3000", "OPTIONS", "/api/v1/specs", {}, 204, "http://nas.lan:3000", ""},
      // The AI family never gets a preflight, whatever the setting.
      {"*", "OPTIONS", "/api/v1/system/ai", {}, 403, "", ""},
      {"", "OPTIONS", "/api/v1/system/ai", {}, 403, "", ""},
      {"*", "OPTIONS", "/api/v1/ai/pair", {}, 403, "", ""},
      {"*", "GET", "/api/v1/ai/pair", {}, 404, "", kNotFound},
      {"*", "GET", "/api/v1/nothing", {}, 404, "*", kNotFound},
      {"", "GET", "/api/v1/nothing", {}, 404, "", kNotFound},
      // Changing requests from another web page are refused unless allowed.
      {"", "POST", "/api/v1/specs", {{"Origin", evil}}, 403, "", refused},
      {"", "POST", "/api/v1/nothing", {{"Origin", evil}}, 403, "", refused},
      {"", "POST", "/api/v1/specs", {}, 200, "", echoed},
      {"", "POST", "/api/v1/specs", {{"Origin", "same"}}, 200, "", echoed},  // see below
      {"*", "POST", "/api/v1/specs", {{"Origin", evil}}, 200, "*", echoed},
      {"http://nas.lan:3000",
       "POST",
       "/api/v1/specs",
       {{"Origin", "http://nas.lan:3000"}},
       200,
       "http://nas.lan:3000",
       echoed},
      {"http://nas.lan:3000",
       "POST",
       "/api/v1/specs",
       {{"Origin", evil}},
       403,
       "http://nas.lan:3000",
       refused},
  };
  for (Case c : cases) {
    Start({c.allow_origin, {}, nullptr});
    for (auto& [k, v] : c.headers) {
      if (v == "same") v = "http://127.0.0.1:" + std::to_string(port_);
    }
    const std::string label = c.allow_origin + " " + c.method + " " + c.target;
    HttpResponse res = Get({c.method, c.target, c.headers, c.method == "POST" ? "{}" : ""});
    EXPECT_EQ(res.status, c.status) << label;
    EXPECT_EQ(res.body, c.body) << label;
    EXPECT_EQ(res.Header("Access-Control-Allow-Origin"), c.acao) << label;
    if (c.acao.empty()) {
      EXPECT_FALSE(res.HasHeader("Access-Control-Allow-Methods")) << label;
      EXPECT_FALSE(res.HasHeader("Access-Control-Allow-Headers")) << label;
    } else {
      EXPECT_EQ(res.Header("Access-Control-Allow-Methods"),
                "GET, POST, PUT, PATCH, DELETE, OPTIONS");
      EXPECT_EQ(res.Header("Access-Control-Allow-Headers"), "Content-Type, Authorization");
    }
    server_.reset();
  }
}

TEST_F(HttpServerTest, HostGuardInEveryMode) {
  Start();
  const std::string port = std::to_string(port_);
  for (const std::string& host : {"127.0.0.1:" + port, "[::1]:" + port, "localhost:" + port,
                                  "192.168.1.5:" + port, "nas:" + port, "nas.lan:" + port}) {
    EXPECT_EQ(Get({"GET", "/api/v1/health", {{"Host", host}}, ""}).status, 200) << host;
  }
  HttpResponse refused = Get({"GET", "/", {{"Host", "evil.example"}}, ""});
  EXPECT_EQ(refused.status, 403);
  EXPECT_NE(refused.body.find("APP_ALLOWED_HOSTS"), std::string::npos) << refused.body;

  // HTTP/1.0 may leave the Host out; that passes.
  RawConn conn = Dial();
  ASSERT_TRUE(conn.Send("GET /api/v1/health HTTP/1.0\r\n\r\n"));
  auto res = conn.ReadResponse();
  ASSERT_TRUE(res.has_value());
  EXPECT_EQ(res->status, 200);
}

// Behind a proxy that rewrites Host the browser's same-origin writes still pass; a page on a
// rebound name (Host and Origin both the attacker's) is refused by the Host check.
TEST_F(HttpServerTest, GuardsBehindAProxyAndAgainstRebinding) {
  struct Case {
    std::vector<std::string> allowed_hosts;
    testing::HttpHeaders headers;
    int status;
  };
  const std::vector<Case> cases = {
      {{},
       {{"Host", "norrin:8080"},
        {"Origin", "https://inventory.example.com"},
        {"Sec-Fetch-Site", "same-origin"}},
       200},
      {{}, {{"Host", "norrin:8080"}, {"Origin", "https://inventory.example.com"}}, 403},
      {{}, {{"Host", "evil.example"}, {"Origin", "http://evil.example"}}, 403},
      {{}, {{"Host", "evil.example"}, {"Sec-Fetch-Site", "same-origin"}}, 403},
      {{"inventory.example.com"},
       {{"Host", "inventory.example.com"},
        {"Origin", "https://inventory.example.com"},
        {"Sec-Fetch-Site", "same-origin"}},
       200},
      {{"*"}, {{"Host", "evil.example"}, {"Origin", "http://evil.example"}}, 200},
  };
  for (const Case& c : cases) {
    Start({"", c.allowed_hosts, nullptr});
    HttpResponse res = Get({"POST", "/api/v1/specs", c.headers, "{}"});
    EXPECT_EQ(res.status, c.status) << c.headers[0].second << " " << c.headers.size();
    // Refusals carry the same protective headers as every other answer.
    for (const auto& [name, value] : std::vector<std::pair<std::string, std::string>>{
             {"X-Content-Type-Options", "nosniff"},
             {"X-Frame-Options", "DENY"},
             {"Referrer-Policy", "same-origin"}}) {
      EXPECT_EQ(res.Header(name), value) << name << " on " << c.status;
    }
    server_.reset();
  }
}

TEST_F(HttpServerTest, WebClientFallback) {
  Start();
  struct Case {
    std::string method;
    std::string target;
    int status;
    std::string type;
    bool page;
  };
  const std::vector<Case> cases = {
      {"GET", "/", 200, "text/html; charset=utf-8", true},
      {"GET", "/accessories", 200, "text/html; charset=utf-8", true},
      {"GET", "/api", 200, "text/html; charset=utf-8", true},
      {"GET", "/assets/", 200, "text/html; charset=utf-8", true},
      {"GET", "/../x", 200, "text/html; charset=utf-8", true},
      {"GET", "/%2e%2e/%2e%2e/etc/passwd", 200, "text/html; charset=utf-8", true},
      {"GET", "/favicon.png", 200, "image/png", false},
      {"GET", "/api/v1/nothing", 404, "application/json; charset=utf-8", false},
      {"DELETE", "/api/v1/health", 404, "application/json; charset=utf-8", false},
  };
  std::string page;
  for (const Case& c : cases) {
    HttpResponse res = Get({c.method, c.target, {}, ""});
    const std::string label = c.method + " " + c.target;
    EXPECT_EQ(res.status, c.status) << label;
    EXPECT_EQ(res.Header("Content-Type"), c.type) << label;
    if (c.page) {
      EXPECT_NE(res.body.find("<div id=\"root\">"), std::string::npos) << label;
      if (page.empty()) page = res.body;
      EXPECT_EQ(res.body, page) << label;
    }
    if (c.status == 404) {
      EXPECT_EQ(res.body, kNotFound) << label;
    }
  }
  HttpResponse moved = Get({"GET", "/index.html", {}, ""});
  EXPECT_EQ(moved.status, 301);
  EXPECT_EQ(moved.Header("Location"), "/");
}

TEST_F(HttpServerTest, RangeConditionalAndHead) {
  Start();
  HttpResponse full = Get({"GET", "/favicon.png", {}, ""});
  ASSERT_EQ(full.status, 200);
  const std::string etag = full.Header("ETag");
  ASSERT_FALSE(etag.empty());
  const std::string size = std::to_string(full.body.size());

  HttpResponse part = Get({"GET", "/favicon.png", {{"Range", "bytes=1-3"}}, ""});
  EXPECT_EQ(part.status, 206);
  EXPECT_EQ(part.body, "PNG");
  EXPECT_EQ(part.Header("Content-Range"), "bytes 1-3/" + size);
  EXPECT_EQ(part.Header("Content-Length"), "3");

  HttpResponse beyond = Get({"GET", "/favicon.png", {{"Range", "bytes=5000-"}}, ""});
  EXPECT_EQ(beyond.status, 416);
  EXPECT_EQ(beyond.Header("Content-Range"), "bytes */" + size);

  // 304 and HEAD carry no body: a following request on the same connection must parse cleanly.
  RawConn conn = Dial();
  ASSERT_TRUE(conn.Send(HttpRequest{"GET", "/favicon.png", {{"If-None-Match", etag}}, ""}, port_));
  auto not_modified = conn.ReadResponse();
  ASSERT_TRUE(not_modified.has_value());
  EXPECT_EQ(not_modified->status, 304);
  EXPECT_EQ(not_modified->Header("ETag"), etag);
  ASSERT_TRUE(conn.Send(HttpRequest{"HEAD", "/", {}, ""}, port_));
  auto head = conn.ReadResponse(/*head_request=*/true);
  ASSERT_TRUE(head.has_value());
  EXPECT_EQ(head->status, 200);
  EXPECT_EQ(head->Header("Content-Length"), std::to_string(Get({"GET", "/", {}, ""}).body.size()));
  ASSERT_TRUE(conn.Send(HttpRequest{"GET", "/api/v1/health", {}, ""}, port_));
  auto after = conn.ReadResponse();
  ASSERT_TRUE(after.has_value());
  EXPECT_EQ(after->status, 200);
  EXPECT_EQ(after->Header("Content-Type"), "application/json; charset=utf-8");
}

TEST_F(HttpServerTest, BodyCapAndMalformedRequests) {
  Start();
  const std::string too_large = R"({"code":41301,"message":"请求体过大"})";
  // Declared length beyond the cap, and a chunked body that grows beyond it.
  HttpResponse declared = Get({"POST", "/api/v1/specs", {}, std::string(kBodyCap + 1, 'x')});
  EXPECT_EQ(declared.status, 413);
  EXPECT_EQ(declared.body, too_large);
  EXPECT_EQ(declared.Header("Content-Type"), "application/json; charset=utf-8");
  std::string chunked =
      "POST /api/v1/specs HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n";
  for (int i = 0; i < 3; ++i) chunked += "200\r\n" + std::string(0x200, 'y') + "\r\n";
  chunked += "0\r\n\r\n";
  RawConn conn = Dial();
  ASSERT_TRUE(conn.Send(chunked));
  auto res = conn.ReadResponse();
  ASSERT_TRUE(res.has_value());
  EXPECT_EQ(res->status, 413);
  EXPECT_EQ(res->body, too_large);
  // Exactly at the cap is fine.
  EXPECT_EQ(Get({"POST", "/api/v1/specs", {}, std::string(kBodyCap, 'x')}).status, 200);

  for (const std::string& raw : {std::string("GARBAGE\r\n\r\n"),
                                 std::string("GET / HTTP/1.1\r\nHost: x\r\nBad Header\r\n\r\n"),
                                 std::string("GET /%zz HTTP/1.1\r\nHost: x\r\n\r\n"),
                                 std::string("POST / HTTP/1.1\r\nContent-Length: nope\r\n\r\n")}) {
    RawConn bad = Dial();
    ASSERT_TRUE(bad.Send(raw));
    auto answer = bad.ReadResponse();
    ASSERT_TRUE(answer.has_value()) << raw;
    EXPECT_EQ(answer->status, 400) << raw;
    EXPECT_TRUE(bad.WaitClosed(2s)) << raw;
  }
}

TEST_F(HttpServerTest, ThrowingHandlerAnswers500AndServingGoesOn) {
  Start();
  RawConn conn = Dial();
  ASSERT_TRUE(conn.Send(HttpRequest{"GET", "/api/v1/boom", {}, ""}, port_));
  auto boom = conn.ReadResponse();
  ASSERT_TRUE(boom.has_value());
  EXPECT_EQ(boom->status, 500);
  EXPECT_EQ(boom->body, R"({"code":50001,"message":"服务器内部错误"})");
  ASSERT_TRUE(conn.Send(HttpRequest{"GET", "/api/v1/health", {}, ""}, port_));
  auto next = conn.ReadResponse();
  ASSERT_TRUE(next.has_value());
  EXPECT_EQ(next->status, 200);
}

TEST_F(HttpServerTest, HeaderTimeLimitStartsAtTheFirstByte) {
  Start();
  // Slow headers are cut off after the limit.
  RawConn slow = Dial();
  ASSERT_TRUE(slow.Send("GET /api/v1/health HTTP/1.1\r\nHost: x\r\n"));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(slow.WaitClosed(3s));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 250ms);

  // A connection that has not started a request is not under that limit.
  RawConn quiet = Dial();
  std::this_thread::sleep_for(600ms);
  ASSERT_TRUE(quiet.Send(HttpRequest{"GET", "/api/v1/health", {}, ""}, port_));
  auto res = quiet.ReadResponse();
  ASSERT_TRUE(res.has_value()) << res.error().message();
  EXPECT_EQ(res->status, 200);
}

TEST_F(HttpServerTest, KeepAlivePipeliningAndContinue) {
  Start();
  RawConn conn = Dial();
  std::string batch;
  for (const char* n : {"1", "2", "3"}) {
    // The first is the slowest, so answers in order prove the ordering, not the timing.
    const std::string sleep = std::string(n) == "1" ? "&sleep=50" : "";
    batch += testing::SerializeRequest({"GET", std::string("/api/v1/echo?n=") + n + sleep, {}, ""},
                                       port_);
  }
  ASSERT_TRUE(conn.Send(batch));
  for (const char* n : {"1", "2", "3"}) {
    auto res = conn.ReadResponse();
    ASSERT_TRUE(res.has_value());
    EXPECT_EQ(res->body, std::string(R"({"code":0,"message":"ok","data":")") + n + "\"}");
  }

  ASSERT_TRUE(
      conn.Send("POST /api/v1/specs HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\n"
                "Expect: 100-continue\r\n\r\n"));
  auto interim = conn.ReadResponse();
  ASSERT_TRUE(interim.has_value());
  EXPECT_EQ(interim->status, 100);
  ASSERT_TRUE(conn.Send("{}"));
  auto final_answer = conn.ReadResponse();
  ASSERT_TRUE(final_answer.has_value());
  EXPECT_EQ(final_answer->body, R"({"code":0,"message":"ok","data":"{}"})");

  // HTTP/1.0 without keep-alive, and "Connection: close", end the connection after the answer.
  for (const std::string& raw :
       {std::string("GET /api/v1/health HTTP/1.0\r\n\r\n"),
        std::string("GET /api/v1/health HTTP/1.1\r\nConnection: close\r\n\r\n")}) {
    RawConn once = Dial();
    ASSERT_TRUE(once.Send(raw));
    auto res = once.ReadResponse();
    ASSERT_TRUE(res.has_value());
    EXPECT_EQ(res->status, 200);
    EXPECT_TRUE(once.WaitClosed(2s));
  }
}

TEST_F(HttpServerTest, GracefulShutdownFinishesRunningRequests) {
  Start();
  RawConn idle = Dial();
  ASSERT_TRUE(idle.Send(HttpRequest{"GET", "/api/v1/health", {}, ""}, port_));
  ASSERT_TRUE(idle.ReadResponse().has_value());

  RawConn busy = Dial();
  ASSERT_TRUE(busy.Send(HttpRequest{"GET", "/api/v1/echo?n=done&sleep=400", {}, ""}, port_));
  std::this_thread::sleep_for(100ms);  // let the request reach its handler

  auto shutdown = std::async(
      std::launch::async, [&] { return server_->Shutdown(std::chrono::steady_clock::now() + 5s); });
  EXPECT_TRUE(idle.WaitClosed(200ms));  // idle keep-alive: closed at once
  auto res = busy.ReadResponse();
  ASSERT_TRUE(res.has_value());
  EXPECT_EQ(res->body, R"({"code":0,"message":"ok","data":"done"})");
  EXPECT_EQ(res->Header("Connection"), "close");
  EXPECT_TRUE(busy.WaitClosed(1s));
  auto status = shutdown.get();
  EXPECT_TRUE(status.has_value()) << status.error().message();
  EXPECT_FALSE(RawConn::Dial(port_).has_value());  // the listener is gone
}

TEST_F(HttpServerTest, ShutdownDeadlineCancelsWhatIsLeft) {
  Start();
  RawConn busy = Dial();
  ASSERT_TRUE(busy.Send(HttpRequest{"GET", "/api/v1/wait", {}, ""}, port_));
  AwaitStarted();
  const auto start = std::chrono::steady_clock::now();
  auto status = server_->Shutdown(start + 200ms);
  EXPECT_FALSE(status.has_value());
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  EXPECT_TRUE(busy.WaitClosed(2s));
  for (int i = 0; i < 500 && !cancelled_.load(); ++i) std::this_thread::sleep_for(2ms);
  EXPECT_TRUE(cancelled_.load());
}

TEST_F(HttpServerTest, CloseEndsEverythingAtOnce) {
  Start();
  RawConn idle = Dial();
  RawConn busy = Dial();
  ASSERT_TRUE(busy.Send(HttpRequest{"GET", "/api/v1/wait", {}, ""}, port_));
  AwaitStarted();
  server_->Close();
  EXPECT_TRUE(idle.WaitClosed(500ms));
  EXPECT_TRUE(busy.WaitClosed(500ms));
  for (int i = 0; i < 250 && !cancelled_.load(); ++i) std::this_thread::sleep_for(2ms);
  EXPECT_TRUE(cancelled_.load());
}

// A client that leaves while its request runs: the request's context is cancelled, the failure
// that follows is logged once as the client's closing (499), never as a server fault, and
// serving goes on.
TEST_F(HttpServerTest, VanishedClientCancelsItsRequestLoggedAs499) {
  std::ostringstream out;
  auto previous = spdlog::default_logger();
  spdlog::set_default_logger(std::make_shared<spdlog::logger>(
      "capture", std::make_shared<spdlog::sinks::ostream_sink_mt>(out)));
  spdlog::set_pattern("%v");
  ASSERT_TRUE(http::SetMode("release").has_value());
  Start();
  {
    RawConn conn = Dial();
    ASSERT_TRUE(conn.Send(HttpRequest{"GET", "/api/v1/fails-when-gone", {}, ""}, port_));
    AwaitStarted();
  }  // the client goes away
  for (int i = 0; i < 1000 && !cancelled_.load(); ++i) std::this_thread::sleep_for(2ms);
  EXPECT_TRUE(cancelled_.load());
  EXPECT_EQ(Get({"GET", "/api/v1/health", {}, ""}).status, 200);
  server_.reset();  // its threads are joined: every line is written
  ASSERT_TRUE(http::SetMode("test").has_value());
  spdlog::set_default_logger(previous);
  std::vector<std::string> lines;
  std::istringstream logged(out.str());
  for (std::string line; std::getline(logged, line);) {
    if (line.find("/api/v1/fails-when-gone") != std::string::npos) lines.push_back(line);
  }
  ASSERT_EQ(lines.size(), 1u) << out.str();
  EXPECT_TRUE(lines[0].starts_with("[HTTP] 499 |")) << lines[0];
  EXPECT_EQ(out.str().find("[HTTP] 500 |"), std::string::npos) << out.str();
}

// A field of 64 KiB used to abort the whole process inside the parser's storage.
TEST_F(HttpServerTest, OversizedFieldsAreRefusedAndServingGoesOn) {
  Start();
  const std::string big(65534, 'a');
  const std::string huge(1u << 16, 'b');
  const std::string chunked_head =
      "POST /api/v1/specs HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: "
      "chunked\r\n\r\n2\r\n{}\r\n0\r\n";
  const std::vector<std::string> requests = {
      "GET /api/v1/health HTTP/1.1\r\nHost: x\r\n" + big + ": 1\r\n\r\n",
      "GET /api/v1/health HTTP/1.1\r\nHost: x\r\nX-A: " + big + "\r\n\r\n",
      "GET /api/v1/health HTTP/1.1\r\nHost: x\r\nCookie: " + huge + "\r\n\r\n",
      chunked_head + "X-Trailer: " + big + "\r\n\r\n",
      chunked_head + big + ": 1\r\n\r\n",
  };
  for (size_t i = 0; i < requests.size(); ++i) {
    RawConn conn = Dial();
    ASSERT_TRUE(conn.Send(requests[i])) << i;
    auto res = conn.ReadResponse();
    ASSERT_TRUE(res.has_value()) << i;
    EXPECT_EQ(res->status, 431) << i;
    EXPECT_EQ(res->body, R"({"code":43101,"message":"请求头过大"})") << i;
    EXPECT_EQ(res->Header("X-Content-Type-Options"), "nosniff") << i;
    EXPECT_TRUE(conn.WaitClosed(2s)) << i;
    EXPECT_EQ(Get({"GET", "/api/v1/health", {}, ""}).status, 200) << i;
  }
  EXPECT_EQ(posts_.load(), 0);
  // Large, yet within the field limit: served.
  EXPECT_EQ(Get({"GET", "/api/v1/health", {{"X-A", std::string(30000, 'c')}}, ""}).status, 200);
}

// Framing a proxy could read differently from this server is refused before anything runs: a
// body under an unknown transfer coding used to be run as a request of its own.
TEST_F(HttpServerTest, AmbiguousFramingAndOddTargetsAreRefused) {
  Start();
  const std::string smuggled =
      "POST /api/v1/specs HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\n\r\n{}";
  struct Case {
    std::string raw;
    int status;
  };
  const std::vector<Case> cases = {
      {"POST /api/v1/specs HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: gzip\r\n\r\n" + smuggled, 501},
      {"POST /api/v1/specs HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: gzip, chunked\r\n\r\n"
       "0\r\n\r\n" +
           smuggled,
       501},
      {"POST /api/v1/specs HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n"
       "Transfer-Encoding: chunked\r\n\r\n0\r\n\r\n" +
           smuggled,
       400},
      {"POST /api/v1/specs HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: identity\r\n\r\n" + smuggled,
       501},
      {"POST /api/v1/specs HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\n"
       "Transfer-Encoding: chunked\r\n\r\n0\r\n\r\n" +
           smuggled,
       400},
      {"GET /api/v1/health HTTP/1.1\r\nHost: x\r\nHost: y\r\n\r\n", 400},
      {"GET /api/v1/health HTTP/1.1\r\nHost: x\r\nX-A: a\r\n b\r\n\r\n", 400},
      {"GET /api/v1/health HTTP/1.1\r\nHost: x\r\nX-A: a\r\n\tb\r\n\r\n", 400},
      {"POST api/v1/specs HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\n\r\n{}", 400},
      {"GET api/v1/health HTTP/1.1\r\nHost: x\r\n\r\n", 400},
      {"CONNECT 127.0.0.1:80 HTTP/1.1\r\nHost: 127.0.0.1:80\r\n\r\n", 400},
      {"GET * HTTP/1.1\r\nHost: x\r\n\r\n", 400},
      {"POST * HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\n\r\n{}", 400},
  };
  for (const Case& c : cases) {
    RawConn conn = Dial();
    ASSERT_TRUE(conn.Send(c.raw));
    auto res = conn.ReadResponse();
    ASSERT_TRUE(res.has_value()) << c.raw;
    EXPECT_EQ(res->status, c.status) << c.raw;
    EXPECT_TRUE(conn.WaitClosed(2s)) << c.raw;
  }
  EXPECT_EQ(posts_.load(), 0);

  // The forms that remain fine, on one kept-alive connection.
  RawConn conn = Dial();
  for (const auto& [raw, status] : std::vector<std::pair<std::string, int>>{
           {"OPTIONS * HTTP/1.1\r\nHost: x\r\n\r\n", 204},
           {"GET http://x/api/v1/health HTTP/1.1\r\nHost: x\r\n\r\n", 200},
           {"POST /api/v1/specs HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: Chunked\r\n\r\n"
            "2\r\n{}\r\n0\r\n\r\n",
            200},
       }) {
    ASSERT_TRUE(conn.Send(raw));
    auto res = conn.ReadResponse();
    ASSERT_TRUE(res.has_value()) << raw;
    EXPECT_EQ(res->status, status) << raw;
  }
  EXPECT_EQ(posts_.load(), 1);
}

TEST_F(HttpServerTest, StalledBodiesAndIdleConnectionsAreClosed) {
  Start({"", {}, [](http::ServerOptions& o) {
           o.body_timeout = 400ms;
           o.idle_timeout = 400ms;
         }});
  // A body that stops coming.
  RawConn stalled = Dial();
  ASSERT_TRUE(
      stalled.Send("POST /api/v1/specs HTTP/1.1\r\nHost: x\r\nContent-Length: 10\r\n\r\n{\"a\""));
  EXPECT_TRUE(stalled.WaitClosed(3s));

  // A body that keeps coming, slowly, is read to its end.
  RawConn slow = Dial();
  ASSERT_TRUE(slow.Send("POST /api/v1/specs HTTP/1.1\r\nHost: x\r\nContent-Length: 6\r\n\r\n"));
  for (char c : std::string("[1,2]")) {
    std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(slow.Send(std::string(1, c)));
  }
  std::this_thread::sleep_for(100ms);
  ASSERT_TRUE(slow.Send(" "));
  auto answer = slow.ReadResponse();
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->body, R"({"code":0,"message":"ok","data":"[1,2] "})");

  // The same connection, now idle between requests, is closed after the idle limit.
  EXPECT_TRUE(slow.WaitClosed(3s));
}

TEST_F(HttpServerTest, BodiesHeldAtOnceAreBounded) {
  constexpr size_t kLarge = 150000;
  Start({"", {}, [](http::ServerOptions& o) {
           o.max_body_bytes = 1u << 20;
           o.body_budget_bytes = 200000;
         }});
  const std::string head =
      "POST /api/v1/specs HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(kLarge) +
      "\r\n\r\n";
  // The server answers 100 Continue once it has taken the first upload's share.
  RawConn first = Dial();
  ASSERT_TRUE(first.Send(head.substr(0, head.size() - 2) + "Expect: 100-continue\r\n\r\n"));
  auto go_on = first.ReadResponse();
  ASSERT_TRUE(go_on.has_value());
  ASSERT_EQ(go_on->status, 100);
  ASSERT_TRUE(first.Send(std::string(100000, 'x')));

  RawConn second = Dial();
  ASSERT_TRUE(second.Send(head));
  auto busy = second.ReadResponse();
  ASSERT_TRUE(busy.has_value());
  EXPECT_EQ(busy->status, 503);
  EXPECT_EQ(busy->body, R"({"code":50301,"message":"服务器繁忙，请稍后重试"})");
  // Small bodies still pass.
  EXPECT_EQ(Get({"POST", "/api/v1/specs", {}, "{}"}).status, 200);

  ASSERT_TRUE(first.Send(std::string(kLarge - 100000, 'x')));
  auto done = first.ReadResponse();
  ASSERT_TRUE(done.has_value());
  EXPECT_EQ(done->status, 200);
  // Its share is back once answered.
  EXPECT_EQ(Get({"POST", "/api/v1/specs", {}, std::string(kLarge, 'y')}).status, 200);
}

// A route's own limit applies while reading: the rest of a long body is never waited for.
TEST_F(HttpServerTest, RouteBodyLimitAppliesWhileReading) {
  Start();
  RawConn conn = RawConn::Dial(port_, 3s).value();
  ASSERT_TRUE(conn.Send("POST /api/v1/boxes HTTP/1.1\r\nHost: x\r\nContent-Length: 1000\r\n\r\n" +
                        std::string(kRouteCap + 1, 'x')));
  auto cut = conn.ReadResponse();
  ASSERT_TRUE(cut.has_value()) << cut.error().message();
  EXPECT_EQ(cut->body, R"({"code":0,"message":"ok","data":101})");  // the route sees it is long
  EXPECT_EQ(cut->Header("Connection"), "close");
  EXPECT_TRUE(conn.WaitClosed(2s));

  // A chunked body is cut the same way; one at the limit is whole and keeps the connection.
  RawConn chunked = RawConn::Dial(port_, 3s).value();
  ASSERT_TRUE(
      chunked.Send("POST /api/v1/boxes HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked"
                   "\r\n\r\n200\r\n" +
                   std::string(0x200, 'y')));
  auto cut_chunked = chunked.ReadResponse();
  ASSERT_TRUE(cut_chunked.has_value()) << cut_chunked.error().message();
  EXPECT_EQ(cut_chunked->body, R"({"code":0,"message":"ok","data":101})");
  RawConn whole = Dial();
  ASSERT_TRUE(
      whole.Send(HttpRequest{"POST", "/api/v1/boxes", {}, std::string(kRouteCap, 'z')}, port_));
  auto at_limit = whole.ReadResponse();
  ASSERT_TRUE(at_limit.has_value());
  EXPECT_EQ(at_limit->body, R"({"code":0,"message":"ok","data":100})");
  ASSERT_TRUE(whole.Send(HttpRequest{"GET", "/api/v1/health", {}, ""}, port_));
  EXPECT_TRUE(whole.ReadResponse().has_value());
}

int OpenDescriptors() {
  int n = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    (void)entry;
    ++n;
  }
  return n;
}

// With every descriptor in use the acceptor still takes waiting connections instead of leaving
// them hanging in the backlog: it closes the connection that deserves it least (here the oldest,
// none of them has sent a byte) and serves the newcomer, even while the limit stays low.
TEST_F(HttpServerTest, AcceptingGoesOnUnderDescriptorPressure) {
  // Connections the server takes stay open (a long header limit), so only those it lets go close.
  Start({"", {}, [](http::ServerOptions& o) { o.header_timeout = 30s; }});
  // The clients' sockets exist before the limit drops, so it is the server that runs out.
  std::vector<RawConn> clients;
  for (int i = 0; i < 14; ++i) {
    auto conn = RawConn::Open(5s);
    ASSERT_TRUE(conn.has_value());
    clients.push_back(std::move(*conn));
  }
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit low = saved;
  low.rlim_cur = static_cast<rlim_t>(OpenDescriptors() + 4);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  bool connected = true;
  for (RawConn& c : clients) connected = connected && c.Connect(port_).has_value();
  // The backlog is taken in order: the first client made room for a later one.
  const bool oldest_closed = connected && clients.front().WaitClosed(5s);
  const bool sent =
      connected && clients.back().Send(HttpRequest{"GET", "/api/v1/health", {}, ""}, port_);
  auto newest = sent ? clients.back().ReadResponse() : core::Err(core::Error("not sent"));
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
  clients.clear();
  ASSERT_TRUE(connected);
  EXPECT_TRUE(oldest_closed);
  ASSERT_TRUE(newest.has_value()) << newest.error().message();
  EXPECT_EQ(newest->status, 200);
  // Serving goes on once the limit is back.
  auto res = testing::Fetch(port_, {"GET", "/api/v1/health", {}, ""});
  ASSERT_TRUE(res.has_value());
  EXPECT_EQ(res->status, 200);
}

// A crowd of slow clients beyond the connection limit pushes itself out, oldest first, and a
// health check is answered while they go on: the time limits (a minute here, against the reads'
// ten seconds) are not what makes the room.
TEST_F(HttpServerTest, SlowCrowdBeyondTheConnectionLimitLeavesRoomForHealth) {
  constexpr size_t kCap = 8;
  constexpr int kCrowd = 3 * kCap;
  struct Case {
    const char* name;
    std::string opening;  // sent on connecting
    std::string drip;     // then sent again and again; nothing: the client stalls
    std::string rest;     // completes the request of the newest client at the end
    size_t body = 0;      // or, for a body of this length, the bytes not dripped yet do
  };
  const std::vector<Case> cases = {
      {"stalled request line", "GET /api/v1/hea", "", "lth HTTP/1.1\r\nHost: x\r\n\r\n"},
      {"header a byte at a time", "GET /api/v1/health HTTP/1.1\r\nHost: x\r\nX-Slow: ", "a",
       "\r\n\r\n"},
      {"body a byte at a time",
       "POST /api/v1/specs HTTP/1.1\r\nHost: x\r\nContent-Length: 1000\r\n\r\n", "x", "", 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_.reset();
    Start({"", {}, [&](http::ServerOptions& o) {
             o.max_connections = kCap;
             o.header_timeout = 60s;
             o.body_timeout = 60s;
           }});
    std::vector<RawConn> crowd;
    for (int i = 0; i < kCrowd; ++i) {
      crowd.push_back(Dial());
      ASSERT_TRUE(crowd.back().Send(c.opening));
    }
    std::atomic<bool> stop{false};
    std::atomic<int> drips{0};
    std::thread dripper([&] {
      while (!stop && !c.drip.empty()) {
        for (RawConn& conn : crowd) conn.Send(c.drip);
        ++drips;
        std::this_thread::sleep_for(20ms);
      }
    });
    // Let the drip run for a while before and during the check.
    while (!c.drip.empty() && drips < 5) std::this_thread::sleep_for(5ms);
    auto health = testing::Fetch(port_, {"GET", "/api/v1/health", {}, ""});
    stop = true;
    dripper.join();
    ASSERT_TRUE(health.has_value()) << health.error().message();
    EXPECT_EQ(health->status, 200);
    EXPECT_TRUE(crowd.front().WaitClosed(5s));
    // The newest of the crowd was left alone: its request, once complete, is answered.
    const std::string rest = c.body > 0 ? std::string(c.body - drips * c.drip.size(), 'x') : c.rest;
    ASSERT_TRUE(crowd.back().Send(rest));
    auto newest = crowd.back().ReadResponse();
    ASSERT_TRUE(newest.has_value()) << newest.error().message();
    EXPECT_EQ(newest->status, 200);
  }
}

// Which connection makes room: a kept-alive one waiting for its next request goes before one
// whose request is still arriving, however much older that one is; one in its handler never goes.
TEST_F(HttpServerTest, AtTheConnectionLimitTheIdleGoBeforeTheSlow) {
  Start({"", {}, [](http::ServerOptions& o) {
           o.max_connections = 3;
           o.header_timeout = 60s;
         }});
  RawConn held = Dial();
  ASSERT_TRUE(held.Send(HttpRequest{"GET", "/api/v1/hold", {}, ""}, port_));
  ASSERT_TRUE(AwaitHolding(1));
  RawConn slow = Dial();
  ASSERT_TRUE(slow.Send("GET /api/v1/hea"));
  RawConn idle = Dial();
  ASSERT_TRUE(idle.Send(HttpRequest{"GET", "/api/v1/health", {}, ""}, port_));
  ASSERT_TRUE(idle.ReadResponse().has_value());
  // The client can read the answer before the session has marked itself idle, and a newcomer
  // arriving then would find no idle connection. Give the server's thread the moment it needs.
  std::this_thread::sleep_for(200ms);

  // At the limit: the newcomer is served, the idle one goes.
  RawConn newcomer = Dial();
  ASSERT_TRUE(newcomer.Send(HttpRequest{"GET", "/api/v1/health", {}, ""}, port_));
  auto first = newcomer.ReadResponse();
  ASSERT_TRUE(first.has_value()) << first.error().message();
  EXPECT_EQ(first->status, 200);
  EXPECT_TRUE(idle.WaitClosed(5s));
  // The newcomer starts a slow request of its own; with none idle, the older slow one goes
  // next, not the one in its handler.
  ASSERT_TRUE(newcomer.Send("GET /api/v1/hea"));
  // Until the server has read those bytes the newcomer still counts as idle, and would go first.
  std::this_thread::sleep_for(200ms);
  auto second = testing::Fetch(port_, {"GET", "/api/v1/health", {}, ""});
  ASSERT_TRUE(second.has_value()) << second.error().message();
  EXPECT_EQ(second->status, 200);
  EXPECT_TRUE(slow.WaitClosed(5s));
  ReleaseHeld();
  auto answer = held.ReadResponse();
  ASSERT_TRUE(answer.has_value()) << answer.error().message();
  EXPECT_EQ(answer->body, R"({"code":0,"message":"ok","data":"released"})");
}

// When every connection is in its handler, none is cut off for a newcomer: the newcomer is
// closed instead, and served again once there is room.
TEST_F(HttpServerTest, ConnectionsInTheirHandlersAreNeverClosedForANewcomer) {
  Start({"", {}, [](http::ServerOptions& o) { o.max_connections = 2; }});
  std::vector<RawConn> held;
  for (int i = 0; i < 2; ++i) {
    held.push_back(Dial());
    ASSERT_TRUE(held.back().Send(HttpRequest{"GET", "/api/v1/hold", {}, ""}, port_));
  }
  ASSERT_TRUE(AwaitHolding(2));
  RawConn newcomer = Dial();
  ASSERT_TRUE(newcomer.Send(HttpRequest{"GET", "/api/v1/health", {}, ""}, port_));
  EXPECT_TRUE(newcomer.WaitClosed(5s));
  ReleaseHeld();
  for (RawConn& conn : held) {
    auto answer = conn.ReadResponse();
    ASSERT_TRUE(answer.has_value()) << answer.error().message();
    EXPECT_EQ(answer->body, R"({"code":0,"message":"ok","data":"released"})");
  }
  held.clear();
  // The held ones have gone, or sit idle and make room.
  auto res = testing::Fetch(port_, {"GET", "/api/v1/health", {}, ""});
  ASSERT_TRUE(res.has_value()) << res.error().message();
  EXPECT_EQ(res->status, 200);
}

// The real program with 256 descriptors in all and 300 clients sending a body they never finish:
// a health check is answered while they go on, instead of once the body limit (30 s) has cleared
// them out, or never for a body that keeps dripping.
TEST(DescriptorPressure, HealthIsAnsweredWhileThreeHundredClientsHoldBodiesOpen) {
  constexpr int kCrowd = 300;
  http::RaiseOpenFileLimit();  // the test's own end of the crowd
  struct Case {
    const char* name;
    bool drip;  // a byte now and then, so the body limit never ends it
  };
  for (const Case& c : {Case{"body paused", false}, Case{"body a byte at a time", true}}) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    const int port = testing::FreePort();
    testing::ServerRun run;
    run.env = {{"APP_DB_PATH", dir.File("norrin.db")},
               {"APP_NO_BROWSER", "1"},
               {"APP_RUNTIME_MODE", "desktop"},
               {"APP_ADDR", ":" + std::to_string(port)},
               {"APP_HTTP_MODE", "test"}};
    run.open_files = 256;
    const auto began = std::chrono::steady_clock::now();
    testing::ServerProcess server(run);
    ASSERT_TRUE(server.WaitForLog("本机访问地址")) << server.Log();
    const auto p = static_cast<uint16_t>(port);
    const std::string opening =
        "POST /api/v1/accessories HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json"
        "\r\nContent-Length: 100000\r\n\r\n{";
    std::vector<RawConn> crowd;
    for (int i = 0; i < kCrowd; ++i) {
      auto conn = RawConn::Dial(p);
      ASSERT_TRUE(conn.has_value()) << conn.error().message();
      ASSERT_TRUE(conn->Send(opening));
      crowd.push_back(std::move(*conn));
    }
    std::atomic<bool> stop{false};
    std::thread dripper([&] {
      while (!stop && c.drip) {
        for (RawConn& conn : crowd) conn.Send(" ");
        std::this_thread::sleep_for(200ms);
      }
    });
    // Each within the client's ten-second read limit.
    int answered = 0;
    for (int i = 0; i < 3; ++i) {
      auto health = testing::Fetch(p, {"GET", "/api/v1/health", {}, ""});
      if (health && health->status == 200) ++answered;
    }
    stop = true;
    dripper.join();
    EXPECT_EQ(answered, 3);
    EXPECT_TRUE(crowd.front().WaitClosed(5s));
    // Well over fifty connections made room: said in a line every few seconds, not a line each.
    EXPECT_TRUE(server.WaitForLog("为接纳新连接关闭了")) << server.Log();
    const auto lines_allowed = 1 + (std::chrono::steady_clock::now() - began) / 5s;
    EXPECT_LE(server.Count("为接纳新连接关闭了"), lines_allowed) << server.Log();
  }
}

TEST(OpenFileLimit, SoftIsRaisedToHard) {
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  if (saved.rlim_max == RLIM_INFINITY || saved.rlim_max < 64)
    GTEST_SKIP() << "no usable hard limit";
  rlimit low = saved;
  low.rlim_cur = 64;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  EXPECT_EQ(http::RaiseOpenFileLimit(), static_cast<uint64_t>(saved.rlim_max));
  rlimit now{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &now), 0);
  EXPECT_EQ(now.rlim_cur, saved.rlim_max);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
}

TEST(HttpListener, BindAddresses) {
  auto any = http::Listener::Bind(":0");
  ASSERT_TRUE(any.has_value()) << any.error().message();
  EXPECT_GT((*any)->Port(), 0);
  EXPECT_EQ((*any)->Address(), "0.0.0.0:" + std::to_string((*any)->Port()));

  auto first = http::Listener::Bind("127.0.0.1:0");
  ASSERT_TRUE(first.has_value());
  const std::string addr = "127.0.0.1:" + std::to_string((*first)->Port());
  EXPECT_EQ((*first)->Address(), addr);
  auto taken = http::Listener::Bind(addr);
  ASSERT_FALSE(taken.has_value());
  EXPECT_EQ(taken.error().message(), "listen tcp " + addr + ": bind: address already in use");

  // Re-binding right after the old listener closed works (address reuse is set before bind).
  {
    auto server = http::Server::Create([](http::Request&) { return http::Response{}; });
    server->Serve(std::move(*first));
    auto conn = RawConn::Dial(static_cast<uint16_t>(std::stoi(addr.substr(10))));
    ASSERT_TRUE(conn.has_value());
    ASSERT_TRUE(conn->Send("GET / HTTP/1.1\r\nHost: x\r\n\r\n"));
    ASSERT_TRUE(conn->ReadResponse().has_value());
    EXPECT_TRUE(server->Shutdown(std::chrono::steady_clock::now() + 1s).has_value());
  }
  EXPECT_TRUE(http::Listener::Bind(addr).has_value());

  const std::vector<std::string> bad_addrs = {"nope", "127.0.0.1:99999", "127.0.0.1:http",
                                              "256.1.1.1:80"};
  for (const std::string& bad : bad_addrs) {
    auto res = http::Listener::Bind(bad);
    ASSERT_FALSE(res.has_value()) << bad;
    EXPECT_TRUE(res.error().message().starts_with("listen tcp " + bad + ": "))
        << res.error().message();
  }
}

}  // namespace
}  // namespace norrin
