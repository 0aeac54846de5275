/*
 * Measures the HTTP layer at three depths: a request served by the router in process, a service
 * error turned into a response, and a full round trip over a loopback socket. The routing and
 * round-trip benchmarks share the table from MainLikeRouter, whose own handlers only parse an id
 * and write a tiny JSON object, so the times show routing, middleware and serialising rather than
 * business work. Setup comes before each timing loop and stays out of the result.
 */
#include <benchmark/benchmark.h>

#include <memory>

#include "core/log.h"
#include "http/envelope.h"
#include "http/middleware.h"
#include "http/router.h"
#include "http/server.h"
#include "support/http_client.h"
#include "webui/webui.h"

namespace norrin {
namespace {

struct Spec {
  int64_t id;
  void WriteJson(core::JsonWriter& w) const {
    w.BeginObject().Field("id", id).Field("brand", "Acme").Field("material", "PLA").EndObject();
  }
};

http::Response ById(http::Request& req) {
  auto id = http::ParseIDParam(req, "id");
  // A bad id ends here: the error side of the parse result is itself the response to send.
  if (!id) return std::move(id).error();
  return http::OK(Spec{*id});
}

http::Response Fixed(http::Request&) { return http::OK(Spec{1}); }

// The main API's table shape: the same prefixes, static segments beside :id and the middlewares.
std::unique_ptr<http::Router> MainLikeRouter() {
  (void)http::SetMode("test");
  auto r = std::make_unique<http::Router>();
  r->Use(http::RequestLog());
  r->Use(http::Recovery());
  r->Use(http::CrossOrigin(""));
  r->Use(http::OriginGuard(""));
  r->Use(http::HostGuard({}));
  auto api = r->MakeGroup("/api/v1");
  api.GET("/health", Fixed).GET("/spoolery/snapshot", Fixed).POST("/specs", Fixed);
  api.PUT("/specs/:id", ById).POST("/specs/:id/open-spool", ById);
  api.POST("/specs/:id/deplete-spool", ById).POST("/specs/batch-deplete", Fixed);
  api.POST("/specs/batch-delete", Fixed).POST("/batches", Fixed).PUT("/batches/:id", ById);
  api.DELETE("/batches/:id", ById).POST("/options", Fixed).DELETE("/options/:id", ById);
  api.POST("/accessories/boxes/preview", Fixed).POST("/accessories/boxes/commit", Fixed);
  api.GET("/accessories/snapshot", Fixed).POST("/accessories", Fixed);
  api.PUT("/accessories/:id", ById).POST("/accessories/:id/adjust-stock", ById);
  api.POST("/accessories/events/:id/undo", ById).POST("/accessories/batch-delete", Fixed);
  api.POST("/accessories/batches", Fixed).PUT("/accessories/batches/:id", ById);
  api.DELETE("/accessories/batches/:id", ById).GET("/catalog", Fixed);
  api.GET("/system/runtime", Fixed).PUT("/system/lan-access", Fixed);
  webui::RegisterRoutes(*r);
  return r;
}

void BM_RouterServe(benchmark::State& state, const char* method, const char* path) {
  auto router = MainLikeRouter();
  for (auto _ : state) {
    // Built anew on each pass, so filling in the method, path and header strings is part of the
    // measured time.
    http::Request req;
    req.method = method;
    req.path = path;
    req.headers = {{"Host", "127.0.0.1:8080"}, {"Content-Type", "application/json"}};
    http::Response res = router->Serve(req);
    // Keeps the compiler from dropping the response as an unused value.
    benchmark::DoNotOptimize(res.body.data());
  }
}
BENCHMARK_CAPTURE(BM_RouterServe, static_route, "GET", "/api/v1/health");
BENCHMARK_CAPTURE(BM_RouterServe, id_route, "POST", "/api/v1/accessories/42/adjust-stock");
// The group has GET for the static snapshot segment and PUT for /accessories/:id, but no DELETE
// that fits this path.
BENCHMARK_CAPTURE(BM_RouterServe, api_not_found, "DELETE", "/api/v1/accessories/snapshot");
BENCHMARK_CAPTURE(BM_RouterServe, page, "GET", "/accessories");

void BM_WriteServiceError(benchmark::State& state) {
  // Wrapped once, outside the loop, so only the step from error to response is timed.
  const core::Error err = core::Wrap("更新耗材规格失败", core::kErrSpecNotFound);
  for (auto _ : state) {
    http::Response res = http::WriteServiceError(http::Request{}, err);
    benchmark::DoNotOptimize(res.body.data());
  }
}
BENCHMARK(BM_WriteServiceError);

// One keep-alive connection, one request at a time. Arg: the client watch delay in ms (-1 off).
void BM_KeepAliveRoundTrip(benchmark::State& state) {
  core::InitLogging();
  auto router = MainLikeRouter();
  http::ServerOptions opts;
  opts.client_watch_delay = std::chrono::milliseconds(state.range(0));
  auto server = http::Server::Create(router->AsHandler(), opts);
  // Port 0 lets the system pick a free port, so runs do not collide.
  auto listener = http::Listener::Bind("127.0.0.1:0");
  if (!listener) {
    state.SkipWithError(listener.error().message().c_str());
    return;
  }
  // Read before the listener is moved into the server on the next line.
  const uint16_t port = (*listener)->Port();
  server->Serve(std::move(*listener));
  auto conn = testing::RawConn::Dial(port);
  if (!conn) {
    state.SkipWithError("dial failed");
    return;
  }
  const std::string request =
      testing::SerializeRequest({"POST", "/api/v1/specs/7/open-spool", {}, ""}, port);
  for (auto _ : state) {
    if (!conn->Send(request)) {
      // SkipWithError only marks the run as failed; the loop has to be left by hand.
      state.SkipWithError("send failed");
      break;
    }
    auto res = conn->ReadResponse();
    if (!res || res->status != 200) {
      state.SkipWithError("bad answer");
      break;
    }
  }
  // The breaks above lead here too, so a failed run also closes its socket and shuts the server
  // down.
  conn->Close();
  (void)server->Shutdown(std::chrono::steady_clock::now() + std::chrono::seconds(1));
}
// The server works outside the benchmark's own thread, so wall time is reported instead of this
// thread's CPU time.
BENCHMARK(BM_KeepAliveRoundTrip)->Arg(-1)->Arg(0)->Arg(5)->UseRealTime();

}  // namespace
}  // namespace norrin
