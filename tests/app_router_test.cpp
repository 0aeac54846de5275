// The main router as built for the server: mode check, middleware order, route table and the
// fallback, over a real migrated database.
#include <gtest/gtest.h>

#include "app/health.h"
#include "app/router.h"
#include "app/runtime.h"
#include "app/server_manager.h"
#include "db/settings.h"
#include "support/api.h"
#include "support/domain_stack.h"

namespace norrin::app {
namespace {

using testing::Call;

// Every layer over one temporary database, wired as the server wires it.
struct Stack {
  // Member order matters: each layer refers to ones declared above it, and destruction runs in
  // reverse. The domains own the temporary directory and the database, so they come first and go
  // last.
  testing::DomainStack domains;
  testing::TempDir& dir = domains.dir;
  db::Database& database = *domains.db;
  sqliteHealthRepository health_repo{database};
  healthService health_service{health_repo};
  HealthHandler health{health_service};
  db::settingsRepo settings{database};
  // Lets the runtime handler be built before the service it forwards to; the constructor fills in
  // inner at its end.
  lazyRuntimeService lazy;
  RuntimeHandler runtime{lazy};
  Config cfg;
  // Held by pointer because both objects can be built only once the constructor has filled cfg.
  // The service refers to the manager, so it is declared after it and destroyed before it.
  std::unique_ptr<ServerManager> manager;
  std::unique_ptr<runtimeService> runtime_service;

  // An empty origin is the default and stands for same-origin use. It has to be known here, since
  // cfg is handed on to the manager and the service below.
  explicit Stack(std::string allow_origin = "") {
    cfg.runtime_mode = "desktop";
    cfg.addr = ":8080";
    cfg.db_path = dir.File("norrin.db");
    cfg.http_mode = "test";
    cfg.allow_origin = std::move(allow_origin);
    // No request handler is given because these tests call the router directly and do not start
    // the manager.
    manager = std::make_unique<ServerManager>(cfg, nullptr);
    runtime_service = std::make_unique<runtimeService>(cfg, settings, *manager);
    // A plain pointer that owns nothing; it must be set before a request reaches the runtime
    // routes.
    lazy.inner = runtime_service.get();
  }
  // The result holds pointers into this Stack, so the Stack must outlive a router built from it.
  // The tests get this by declaring the Stack first.
  RouterHandlers All() {
    return RouterHandlers{.health = &health,
                          .spoolery = &domains.spoolery,
                          .accessory = &domains.accessory,
                          .runtime = &runtime};
  }
};

TEST(MainRouter, RefusesUnknownHTTPMode) {
  Stack s;
  // The empty string shows that there is no silent default, and "Release" that the match is
  // case-sensitive.
  for (const char* mode : {"verbose", "", "Release"}) {
    Config cfg = s.cfg;
    cfg.http_mode = mode;
    auto r = New(cfg, s.All());
    ASSERT_FALSE(r) << mode;
    const std::string& msg = r.error().message();
    // The message has to quote the refused value, so for the empty mode it must contain two quotes
    // side by side.
    EXPECT_NE(msg.find(std::string("\"") + mode + "\""), std::string::npos) << msg;
    for (const char* ok : {"debug", "release", "test"}) {
      EXPECT_NE(msg.find(ok), std::string::npos) << msg;
    }
  }
  Config cfg = s.cfg;
  cfg.http_mode = "test";
  EXPECT_TRUE(New(cfg, s.All()));
}

TEST(MainRouter, RoutesReachTheirHandlers) {
  Stack s;
  auto router = New(s.cfg, s.All());
  ASSERT_TRUE(router) << router.error().message();
  // status is the HTTP status and code the number inside the JSON envelope: 0 for success,
  // otherwise a finer code such as 40901 under status 409. The rows share one database and run in
  // order.
  struct Case {
    const char* method;
    const char* target;
    const char* body;
    int status;
    int64_t code;
  } cases[] = {
      {"GET", "/api/v1/health", "", 200, 0},
      {"GET", "/api/v1/spoolery/snapshot", "", 200, 0},
      {"GET", "/api/v1/accessories/snapshot", "", 200, 0},
      {"GET", "/api/v1/system/runtime", "", 200, 0},
      {"PUT", "/api/v1/system/lan-access", "{}", 200, 0},
      {"PUT", "/api/v1/system/lan-access", "", 400, 40001},
      // A static segment beside :id wins: an empty batch-delete list is a bad body, not an id.
      {"POST", "/api/v1/specs/batch-delete", "{}", 400, 40001},
      {"PUT", "/api/v1/specs/abc", "{}", 400, 40001},
      {"DELETE", "/api/v1/batches/999", "", 404, 40401},
      {"POST", "/api/v1/specs/999/open-spool", "", 409, 40901},
      // Unregistered method on a known path, and unknown API paths: the fallback's 404.
      {"DELETE", "/api/v1/specs/1", "", 404, 40401},
      {"GET", "/api/v1/nope", "", 404, 40401},
      {"GET", "/api/v1/system/ai", "", 404, 40401},
  };
  // The double dereference first unwraps the result of New and then the pointer inside it.
  for (const auto& c : cases) {
    auto res = Call(**router, c.method, c.target, c.body);
    EXPECT_EQ(res.status, c.status) << c.method << " " << c.target << " " << res.body;
    EXPECT_EQ(res.Code(), c.code) << c.method << " " << c.target << " " << res.body;
  }
  // Unknown paths must get the same JSON envelope as other errors, without data, so that clients
  // can parse each answer alike.
  auto nope = Call(**router, "GET", "/api/v1/nope");
  EXPECT_EQ(nope.Message(), "接口不存在");
  EXPECT_FALSE(nope.HasData());
  EXPECT_EQ(nope.Header("Content-Type"), "application/json; charset=utf-8");
}

TEST(MainRouter, AbsentHandlersLeaveTheirRoutesOut) {
  Stack s;
  // Positional, in the order health, spoolery, accessory, runtime. A null pointer means that the
  // routes of that handler are not registered.
  RouterHandlers only_health{&s.health, nullptr, nullptr, nullptr};
  auto router = New(s.cfg, only_health);
  ASSERT_TRUE(router);
  EXPECT_EQ(Call(**router, "GET", "/api/v1/health").status, 200);
  for (const char* path :
       {"/api/v1/spoolery/snapshot", "/api/v1/accessories/snapshot", "/api/v1/system/runtime"}) {
    // The fallback's message proves that the route is missing, as opposed to a handler answering
    // 404 itself.
    auto res = Call(**router, "GET", path);
    EXPECT_EQ(res.status, 404) << path;
    EXPECT_EQ(res.Message(), "接口不存在") << path;
  }
}

// The 204 for a path without a route shows that preflight requests are answered before routing. An
// ordinary 404 still carries the cross-origin headers, while the two AI paths are refused with 403
// and get none.
TEST(MainRouter, CrossOriginRulesRunBeforeEveryRoute) {
  struct Case {
    std::string allow_origin;
    std::string method, path;
    int status;
    bool cors_headers;
  } cases[] = {
      {"http://nas.lan", "OPTIONS", "/api/v1/specs", 204, true},
      {"http://nas.lan", "OPTIONS", "/api/v1/not-routed", 204, true},
      {"http://nas.lan", "GET", "/api/v1/nope", 404, true},
      {"http://nas.lan", "OPTIONS", "/api/v1/system/ai", 403, false},
      {"http://nas.lan", "OPTIONS", "/api/v1/ai/pair", 403, false},
      // Same-origin only by default: no cross-origin headers at all.
      {"", "OPTIONS", "/api/v1/specs", 204, false},
      {"", "GET", "/api/v1/health", 200, false},
  };
  for (const auto& c : cases) {
    // The origin is part of the configuration a router is built from, so each case needs its own
    // Stack.
    Stack s(c.allow_origin);
    auto router = New(s.cfg, s.All());
    ASSERT_TRUE(router);
    auto res = Call(**router, c.method, c.path);
    SCOPED_TRACE(c.allow_origin + " " + c.method + " " + c.path);
    EXPECT_EQ(res.status, c.status);
    EXPECT_EQ(res.HasHeader("Access-Control-Allow-Origin"), c.cors_headers);
    if (c.cors_headers) {
      // The header must name the configured origin itself; a wildcard would fail here.
      EXPECT_EQ(res.Header("Access-Control-Allow-Origin"), c.allow_origin);
      EXPECT_EQ(res.Header("Access-Control-Allow-Methods"),
                "GET, POST, PUT, PATCH, DELETE, OPTIONS");
      EXPECT_EQ(res.Header("Access-Control-Allow-Headers"), "Content-Type, Authorization");
    }
  }
}

TEST(MainRouter, ForeignPagesAndHostsAreRefused) {
  Stack s;
  auto router = New(s.cfg, s.All());
  ASSERT_TRUE(router);
  // The request is addressed to this server, but its Origin names another site, so the switch must
  // be refused before it takes effect.
  auto foreign = Call(**router, "PUT", "/api/v1/system/lan-access", R"({"enabled":false})",
                      {{"Origin", "http://evil.example"}, {"Host", "127.0.0.1:8080"}});
  EXPECT_EQ(foreign.status, 403);
  // When a foreign host name resolves to this machine, the browser sees the page and the server as
  // one origin. The Host header is then what gives it away, so it is checked even on a GET without
  // Origin.
  auto rebound =
      Call(**router, "GET", "/api/v1/system/runtime", "", {{"Host", "evil.example:8080"}});
  EXPECT_EQ(rebound.status, 403);
  // A refusal is no more cacheable than the answer it stands in for.
  EXPECT_EQ(foreign.Header("Cache-Control"), "no-store");
  EXPECT_EQ(rebound.Header("Cache-Control"), "no-store");
  // The counter-check: with the same method, path and body but an Origin that matches Host, the
  // request passes, so the 403 above was due to the origin.
  auto own = Call(**router, "PUT", "/api/v1/system/lan-access", R"({"enabled":false})",
                  {{"Origin", "http://127.0.0.1:8080"}, {"Host", "127.0.0.1:8080"}});
  EXPECT_EQ(own.status, 200) << own.body;
}

}  // namespace
}  // namespace norrin::app
