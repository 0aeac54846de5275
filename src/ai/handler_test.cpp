// The locality rules and the guard in-process, for the cases a loopback TLS test cannot produce
// (a plain connection, a foreign peer, header values the wire would trim).
#include "ai/handler.h"

#include <gtest/gtest.h>

#include <spdlog/sinks/ostream_sink.h>

#include <sstream>
#include <stdexcept>

#include "ai/router.h"
#include "core/log.h"
#include "http/envelope.h"

namespace norrin::ai {
namespace {

http::Request LocalRequest() {
  http::Request req;
  req.method = "GET";
  req.path = "/api/v1/ai/health";
  req.tls = true;
  req.remote_addr = "127.0.0.1";
  req.headers = {{"Host", "127.0.0.1:4100"}};
  return req;
}

TEST(AILocality, PeerHostAndForwardingHeaders) {
  struct Case {
    const char* name;
    std::string peer;
    std::string host;  // "" leaves Host out
    http::Headers extra;
    bool local;
    std::string target = "/api/v1/ai/health";
  } cases[] = {
      {"plain", "127.0.0.1", "127.0.0.1:4100", {}, true},
      {"any 127/8 peer", "127.8.9.10", "127.0.0.1:4100", {}, true},
      {"IPv6 loopback", "::1", "[::1]:4100", {}, true},
      {"IPv4-mapped loopback", "::ffff:127.0.0.1", "localhost:4100", {}, true},
      {"localhost host", "127.0.0.1", "localhost:4100", {}, true},
      {"empty port", "127.0.0.1", "localhost:", {}, true},
      {"LAN peer", "192.168.1.20", "127.0.0.1:4100", {}, false},
      {"IPv6 LAN peer", "fe80::1", "[::1]:4100", {}, false},
      {"mapped LAN peer", "::ffff:10.0.0.1", "127.0.0.1:4100", {}, false},
      {"no peer", "", "127.0.0.1:4100", {}, false},
      {"peer with port", "127.0.0.1:5000", "127.0.0.1:4100", {}, false},
      {"host without port", "127.0.0.1", "127.0.0.1", {}, false},
      {"bare IPv6 host", "::1", "::1", {}, false},
      {"no Host", "127.0.0.1", "", {}, false},
      {"upper-case localhost", "127.0.0.1", "LOCALHOST:4100", {}, false},
      {"other loopback host", "127.0.0.1", "127.0.0.2:4100", {}, false},
      {"name host", "127.0.0.1", "norrin.local:4100", {}, false},
      {"Forwarded", "127.0.0.1", "127.0.0.1:4100", {{"Forwarded", "for=1.2.3.4"}}, false},
      {"X-Forwarded-For", "127.0.0.1", "127.0.0.1:4100", {{"x-forwarded-for", "1.2.3.4"}}, false},
      {"X-Real-IP", "127.0.0.1", "127.0.0.1:4100", {{"X-Real-IP", "1.2.3.4"}}, false},
      {"X-Forwarded-Host", "127.0.0.1", "127.0.0.1:4100", {{"X-Forwarded-Host", "a"}}, false},
      {"empty forwarding header", "127.0.0.1", "127.0.0.1:4100", {{"X-Forwarded-For", ""}}, true},
      {"second, non-empty forwarding header", "127.0.0.1", "127.0.0.1:4100",
       {{"X-Real-IP", ""}, {"X-Real-IP", "1.2.3.4"}}, false},
      // An absolute-form target names the host itself; the Host header is then ignored.
      {"absolute target, foreign host", "127.0.0.1", "127.0.0.1:4100", {}, false,
       "https://evil.example/api/v1/ai/health"},
      {"absolute target, host without port", "127.0.0.1", "127.0.0.1:4100", {}, false,
       "HTTPS://127.0.0.1/api/v1/ai/health"},
      {"absolute target, own host", "127.0.0.1", "evil.example:4100", {}, true,
       "https://127.0.0.1:4100/api/v1/ai/health"},
      {"absolute target, user part", "127.0.0.1", "127.0.0.1:4100", {}, true,
       "https://u@127.0.0.1:4100/api/v1/ai/health"},
      {"absolute target, foreign host behind a user part", "127.0.0.1", "127.0.0.1:4100", {},
       false, "https://127.0.0.1:4100@evil.example/api/v1/ai/health"},
      {"absolute target, query only", "127.0.0.1", "127.0.0.1:4100", {}, false,
       "http://evil.example?x=1"},
      {"absolute target without a host", "127.0.0.1", "127.0.0.1:4100", {}, true,
       "https:///api/v1/ai/health"},
  };
  for (const auto& c : cases) {
    http::Request req = LocalRequest();
    req.target = c.target;
    req.remote_addr = c.peer;
    req.headers.clear();
    if (!c.host.empty()) req.headers.emplace_back("Host", c.host);
    for (const auto& h : c.extra) req.headers.push_back(h);
    EXPECT_EQ(localAI(req), c.local) << c.name;
  }
}

// A service whose decisions the test sets, recording what the guard reports.
class fakeService final : public AIService {
 public:
  core::Status Start(const core::Context&, const std::string&, const std::string&) override {
    return core::Ok();
  }
  void Stop() override {}
  AIStatus Status() override { return {}; }
  core::Result<AIStatus> SetMode(const core::Context&, std::string_view) override {
    return AIStatus{};
  }
  core::Result<std::string> Pair(const core::Context&) override {
    ++pairs;
    return std::string("nr_new");
  }
  std::pair<bool, bool> Check(std::string_view key, std::string_view scope) override {
    checked_key = std::string(key);
    return {key == valid_key, scope == "read"};
  }
  core::Status Record(std::string_view key, std::string_view action, bool success) override {
    Enter(key, action, success);
    ++stores;
    if (fail_record) return core::Err(core::Error("x"));
    return core::Ok();
  }
  void Enter(std::string_view, std::string_view action, bool success) override {
    records.push_back(std::string(action) + (success ? ":ok" : ":fail"));
  }
  void Store(StoreDone done) override {
    ++stores;
    done(fail_record ? core::Status(core::Err(core::Error("x"))) : core::Ok());
  }
  std::string valid_key = "nr_valid";
  std::string checked_key = "<none>";
  std::vector<std::string> records;
  int stores = 0;
  int pairs = 0;
  bool fail_record = false;
};

TEST(AIGuard, RefusalsOutcomesAndAudit) {
  struct Case {
    const char* name;
    std::function<void(http::Request&)> change;
    std::string scope;
    int handler_status;
    int status;
    std::string message;  // empty: the handler's answer
    std::vector<std::string> records;
  } cases[] = {
      {"allowed", [](http::Request&) {}, "read", 200, 200, "", {"act:ok"}},
      {"handler's 409 is kept", [](http::Request&) {}, "read", 409, 409, "", {"act:fail"}},
      {"handler's 400 is a failure", [](http::Request&) {}, "read", 400, 400, "", {"act:fail"}},
      {"scope refused", [](http::Request&) {}, "stock", 200, 403, "当前 AI 权限不允许此操作",
       {"act:fail"}},
      {"plain connection", [](http::Request& r) { r.tls = false; }, "read", 200, 403,
       "仅允许本机 AI 客户端访问", {}},
      {"foreign peer", [](http::Request& r) { r.remote_addr = "10.0.0.2"; }, "read", 200, 403,
       "仅允许本机 AI 客户端访问", {}},
      {"empty Origin", [](http::Request& r) { r.headers.emplace_back("Origin", ""); }, "read", 200,
       403, "仅允许本机 AI 客户端访问", {}},
      {"empty key", [](http::Request& r) { r.headers[1].second = "Bearer "; }, "read", 200, 401,
       "AI 接入已关闭或授权已失效", {}},
      {"wrong key", [](http::Request& r) { r.headers[1].second = "Bearer nr_other"; }, "read", 200,
       401, "AI 接入已关闭或授权已失效", {}},
  };
  for (const auto& c : cases) {
    fakeService svc;
    AIHandler h(svc);
    http::Request req = LocalRequest();
    req.headers.emplace_back("Authorization", "Bearer nr_valid");
    c.change(req);
    bool ran = false;
    http::Response res = h.Require(c.scope, "act")(req, [&](http::Request&) {
      ran = true;
      return http::Envelope(c.handler_status, c.handler_status * 100 + 1, "handler");
    });
    EXPECT_EQ(res.status, c.status) << c.name;
    EXPECT_EQ(res.GetHeader("Cache-Control"), "no-store") << c.name;
    if (!c.message.empty()) {
      EXPECT_FALSE(ran) << c.name;
      EXPECT_EQ(res.body, "{\"code\":" + std::to_string(c.status * 100 + 1) +
                              ",\"message\":\"" + c.message + "\"}")
          << c.name;
    } else {
      EXPECT_TRUE(ran) << c.name;
    }
    EXPECT_EQ(svc.records, c.records) << c.name;
    // The list is stored only once the answer has been sent.
    EXPECT_EQ(svc.stores, 0) << c.name;
    if (res.after_send) res.after_send();
    EXPECT_EQ(svc.stores, static_cast<int>(c.records.size())) << c.name;
  }
}

TEST(AIGuard, AThrowingHandlerIsRecordedAsFailure) {
  fakeService svc;
  AIHandler h(svc);
  http::Request req = LocalRequest();
  req.headers.emplace_back("Authorization", "Bearer nr_valid");
  EXPECT_THROW(h.Require("read", "act")(req, [](http::Request&) -> http::Response {
    throw std::runtime_error("boom");
  }),
               std::runtime_error);
  EXPECT_EQ(svc.records, std::vector<std::string>{"act:fail"});
  EXPECT_EQ(svc.stores, 1) << "stored at once: there is no answer of its own to wait for";
}

// A store that fails is logged once for each request it carried; the answers stand.
TEST(AIGuard, AFailedStoreIsLoggedForEachRequest) {
  core::InitLogging();
  auto previous = spdlog::default_logger();
  std::ostringstream out;
  spdlog::set_default_logger(std::make_shared<spdlog::logger>(
      "capture", std::make_shared<spdlog::sinks::ostream_sink_mt>(out)));
  spdlog::set_pattern("%v");
  fakeService svc;
  svc.fail_record = true;
  AIHandler h(svc);
  http::Request req = LocalRequest();
  req.headers.emplace_back("Authorization", "Bearer nr_valid");
  std::vector<http::Response> answers;
  for (int i = 0; i < 3; ++i) {
    answers.push_back(h.Require("read", "act")(
        req, [](http::Request&) { return http::Envelope(200, 0, "ok"); }));
  }
  answers.push_back(h.Require("stock", "act")(
      req, [](http::Request&) { return http::Envelope(200, 0, "ok"); }));
  EXPECT_EQ(out.str(), "") << "nothing is stored before the answers are sent";
  for (auto& res : answers) res.after_send();
  spdlog::set_default_logger(previous);
  EXPECT_EQ(out.str(), std::string("无法保存 AI 操作记录\n") + "无法保存 AI 操作记录\n" +
                           "无法保存 AI 操作记录\n" + "无法保存 AI 操作记录\n");
  EXPECT_EQ(answers[0].status, 200);
  EXPECT_EQ(answers[3].status, 403);
}

TEST(AIPairHandler, OnlyOverTLSFromThisMachine) {
  fakeService svc;
  AIHandler h(svc);
  http::Request req = LocalRequest();
  req.method = "POST";
  req.headers.emplace_back("X-NR-Pair", "1");
  req.tls = false;
  http::Response res = h.Pair(req);
  EXPECT_EQ(res.status, 403);
  EXPECT_EQ(svc.pairs, 0);
  req.tls = true;
  res = h.Pair(req);
  EXPECT_EQ(res.status, 200);
  EXPECT_EQ(res.body, R"({"code":0,"message":"ok","data":{"api_key":"nr_new"}})");
  EXPECT_EQ(res.GetHeader("Cache-Control"), "no-store");
}

// The settings' locality uses the host the request names: an absolute-form target's, not the
// Host header's.
TEST(AISettingsHandler, AbsoluteTargetNamesTheHost) {
  struct Case {
    const char* name;
    std::string method;
    std::string target;
    std::string origin;  // "" leaves it out
    int status;
  } cases[] = {
      {"foreign host in the target", "GET", "http://evil.example:4100/api/v1/system/ai", "", 403},
      {"Origin of the Host header, not of the target", "PUT",
       "http://localhost:4100/api/v1/system/ai", "http://127.0.0.1:4100", 403},
      {"Origin of the target's host", "PUT", "http://localhost:4100/api/v1/system/ai",
       "http://localhost:4100", 200},
      {"origin form", "PUT", "/api/v1/system/ai", "http://127.0.0.1:4100", 200},
  };
  for (const auto& c : cases) {
    fakeService svc;
    AIHandler h(svc);
    http::Request req = LocalRequest();
    req.tls = false;
    req.method = c.method;
    req.target = c.target;
    req.path = "/api/v1/system/ai";
    req.headers.emplace_back("X-NR-Settings", "1");
    req.headers.emplace_back("Content-Type", "application/json");
    if (!c.origin.empty()) req.headers.emplace_back("Origin", c.origin);
    req.body = R"({"mode":"read"})";
    http::Response res = h.Settings(req);
    EXPECT_EQ(res.status, c.status) << c.name << ": " << res.body;
  }
}

// The AI router in-process: guarded routes, its recovery answer, and nothing outside the table.
TEST(AIRouter, TableRecoveryAndNotFound) {
  fakeService svc;
  AIHandler h(svc);
  AIRouterHandlers handlers;
  handlers.ai = &h;
  handlers.health = [](http::Request&) { return http::Envelope(200, 0, "ok"); };
  handlers.catalog_state = [](http::Request&) -> http::Response {
    throw std::runtime_error("boom");
  };
  auto router = NewAI(handlers);
  struct Case {
    const char* name;
    std::string method;
    std::string path;
    int status;
    std::string cache_control;
    std::string body;
    std::vector<std::string> records;
  } cases[] = {
      {"guarded read", "GET", "/api/v1/ai/health", 200, "no-store",
       R"({"code":0,"message":"ok"})", {"status:ok"}},
      {"failing handler", "GET", "/api/v1/ai/catalog", 500, "no-store", "", {"catalog:fail"}},
      {"unknown path", "GET", "/api/v1/ai/nope", 404, "", "404 Not Found", {}},
      {"other method", "POST", "/api/v1/ai/health", 404, "", "404 Not Found", {}},
      {"no preflight", "OPTIONS", "/api/v1/ai/pair", 404, "", "404 Not Found", {}},
      {"no main API", "GET", "/api/v1/health", 404, "", "404 Not Found", {}},
  };
  for (const auto& c : cases) {
    svc.records.clear();
    svc.stores = 0;
    http::Request req = LocalRequest();
    req.method = c.method;
    req.path = c.path;
    req.headers.emplace_back("Authorization", "Bearer nr_valid");
    http::Response res = router->Serve(req);
    EXPECT_EQ(res.status, c.status) << c.name;
    EXPECT_EQ(res.GetHeader("Cache-Control"), c.cache_control) << c.name;
    EXPECT_EQ(res.Body(), c.body) << c.name;
    EXPECT_TRUE(res.GetHeader("Access-Control-Allow-Origin").empty()) << c.name;
    EXPECT_EQ(svc.records, c.records) << c.name;
    // The store the guard leaves for after the answer survives the router.
    if (res.after_send) res.after_send();
    EXPECT_EQ(svc.stores, static_cast<int>(c.records.size())) << c.name;
  }
}

}  // namespace
}  // namespace norrin::ai
