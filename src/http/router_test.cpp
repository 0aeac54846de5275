/*
 * Checks routing through Router::Serve() with no socket: handlers answer with their name and
 * parameters, so the body shows which route ran. The fixture registers a table of overlapping
 * routes and a named fallback, which the first test probes path by path and the second surrounds
 * with tracing middleware. The last test builds its own router to cover group middleware, nesting
 * and the built-in 404.
 */
#include "http/router.h"

#include <gtest/gtest.h>

namespace norrin::http {
namespace {

// A handler that answers with its own name and the :params it saw, so a test can tell routes apart.
Handler Named(std::string name) {
  return [name](Request& req) {
    Response res;
    res.body = name;
    for (const auto& [k, v] : req.params) res.body += " " + k + "=" + v;
    return res;
  };
}

// Sets just the method and the decoded path, which are what Serve() routes by; a test that needs
// headers or the status builds its own Request.
std::string Call(const Router& r, std::string method, std::string path) {
  Request req;
  req.method = std::move(method);
  req.path = std::move(path);
  return r.Serve(req).body;
}

class RouterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto api = router_.MakeGroup("/api/v1");
    // Each method has its own tree, so overlaps count per method: under accessories, POST has
    // "events" and "batches" beside ":id", and PUT has "batches" beside it. These exercise both
    // the preference for static segments and the step back from them.
    api.GET("/health", Named("health"))
        .POST("/specs", Named("create-spec"))
        .PUT("/specs/:id", Named("update-spec"))
        .POST("/specs/:id/open-spool", Named("open"))
        .POST("/specs/batch-deplete", Named("batch-deplete"))
        .POST("/specs/batch-delete", Named("batch-delete"))
        .GET("/accessories/snapshot", Named("acc-snapshot"))
        .PUT("/accessories/:id", Named("acc-update"))
        .POST("/accessories/:id/adjust-stock", Named("adjust"))
        .POST("/accessories/events/:id/undo", Named("undo"))
        .POST("/accessories/batches", Named("acc-add-batch"))
        .PUT("/accessories/batches/:id", Named("acc-update-batch"))
        .DELETE("/accessories/batches/:id", Named("acc-delete-batch"));
    router_.SetFallback(Named("fallback"));
  }
  Router router_;
};

TEST_F(RouterTest, MatchesMethodAndPath) {
  struct Case {
    const char* method;
    const char* path;
    const char* want;
  };
  // "/api/v1/specs/" ends in an empty segment, which cannot fill :id, and "/api/v1" stops at a
  // node without a handler, so both reach the fallback. PATCH has no tree at all.
  const Case cases[] = {
      {"GET", "/api/v1/health", "health"},
      {"POST", "/api/v1/specs", "create-spec"},
      {"PUT", "/api/v1/specs/12", "update-spec id=12"},
      {"POST", "/api/v1/specs/12/open-spool", "open id=12"},
      // Static segments beside :id win.
      {"POST", "/api/v1/specs/batch-delete", "batch-delete"},
      {"POST", "/api/v1/specs/batch-deplete", "batch-deplete"},
      {"POST", "/api/v1/accessories/batches", "acc-add-batch"},
      {"PUT", "/api/v1/accessories/batches/4", "acc-update-batch id=4"},
      {"PUT", "/api/v1/accessories/4", "acc-update id=4"},
      {"POST", "/api/v1/accessories/events/9/undo", "undo id=9"},
      // A static segment that leads nowhere for this path gives way to the parameter.
      {"POST", "/api/v1/accessories/batches/adjust-stock", "adjust id=batches"},
      // The parameter is taken as written; the handler decides whether it is a valid id.
      {"PUT", "/api/v1/specs/abc", "update-spec id=abc"},
      // Known path, method not registered there: the fallback.
      {"DELETE", "/api/v1/specs/12", "fallback"},
      {"DELETE", "/api/v1/accessories/snapshot", "fallback"},
      {"PATCH", "/api/v1/health", "fallback"},
      {"GET", "/api/v1/nothing", "fallback"},
      {"GET", "/api/v1/specs/12/open-spool/extra", "fallback"},
      {"PUT", "/api/v1/specs/", "fallback"},
      {"GET", "/", "fallback"},
      {"GET", "/api/v1", "fallback"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Call(router_, c.method, c.path), c.want) << c.method << " " << c.path;
  }
}

TEST_F(RouterTest, MiddlewareRunsInOrderBeforeHandlersAndFallback) {
  std::vector<std::string> trace;
  router_.Use([&](Request& req, const Handler& next) {
    trace.push_back("first " + req.path);
    Response res = next(req);
    // Recorded only after next() returns, so its place at the end of the trace shows that the
    // first middleware encloses the second.
    trace.push_back("first done");
    return res;
  });
  router_.Use([&](Request& req, const Handler& next) {
    trace.push_back("second");
    if (req.method == "OPTIONS") return Response{204, {}, "stopped", {}};
    return next(req);
  });

  EXPECT_EQ(Call(router_, "GET", "/api/v1/health"), "health");
  EXPECT_EQ(trace, (std::vector<std::string>{"first /api/v1/health", "second", "first done"}));
  trace.clear();
  // Nothing matches without the /api/v1 prefix, and the middleware runs for the fallback just the
  // same.
  EXPECT_EQ(Call(router_, "GET", "/accessories"), "fallback");
  EXPECT_EQ(trace, (std::vector<std::string>{"first /accessories", "second", "first done"}));
  trace.clear();
  // No OPTIONS route exists, yet the fallback does not answer: the second middleware ends the
  // chain by not calling next, and the first still finishes around it.
  EXPECT_EQ(Call(router_, "OPTIONS", "/api/v1/specs"), "stopped");
  EXPECT_EQ(trace, (std::vector<std::string>{"first /api/v1/specs", "second", "first done"}));
}

TEST(Router, GroupMiddlewareAndDefaultFallback) {
  Router r;
  auto ai = r.MakeGroup("/api/v1/ai");
  ai.Use([](Request& req, const Handler& next) {
    if (req.Header("Authorization").empty()) return Response{401, {}, "denied", {}};
    return next(req);
  });
  ai.GET("/health", Named("ai-health"));
  // JoinPath() supplies the slash missing from this prefix. The group copies its parent's
  // middleware, so it has to be made after ai.Use() to inherit the Authorization check.
  auto nested = ai.MakeGroup("specs");
  nested.POST("/:id/open-spool", Named("ai-open"));
  r.Handle("GET", "/plain", Named("plain"));

  EXPECT_EQ(Call(r, "GET", "/api/v1/ai/health"), "denied");
  EXPECT_EQ(Call(r, "POST", "/api/v1/ai/specs/3/open-spool"), "denied");
  // Registered on the router itself, so the group's check does not apply.
  EXPECT_EQ(Call(r, "GET", "/plain"), "plain");

  Request req;
  req.method = "POST";
  req.path = "/api/v1/ai/specs/3/open-spool";
  req.headers.emplace_back("Authorization", "Bearer k");
  EXPECT_EQ(r.Serve(req).body, "ai-open id=3");
  // Serve() writes the parameters into the caller's request, so they are still there afterwards.
  EXPECT_EQ(req.Param("id"), "3");

  // No fallback was set on this router, so the default one answers.
  Request unknown;
  unknown.method = "GET";
  unknown.path = "/nowhere";
  EXPECT_EQ(r.Serve(unknown).status, 404);
}

}  // namespace
}  // namespace norrin::http
