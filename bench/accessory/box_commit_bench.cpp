// A 50-size box previewed and committed over HTTP against an in-process server on 127.0.0.1,
// on a fixture database of 500 accessories of which 50 match the box.
#include <benchmark/benchmark.h>

#include <boost/json.hpp>
#include <chrono>
#include <memory>
#include <string>

#include "accessory/handler.h"
#include "accessory/repo.h"
#include "accessory/service.h"
#include "app/router.h"
#include "http/server.h"
#include "support/api.h"
#include "support/temp_dir.h"
#include "support/test_db.h"

namespace norrin {
namespace {

namespace json = boost::json;
// The first kBoxSizes of these rows carry the box's name; the rest are other stock in the same
// table.
constexpr int kItems = 500;
constexpr int kBoxSizes = 50;
constexpr const char* kName = "内六角杯头螺丝";

// Members are built in the order they are declared, each layer from an earlier one, and destroyed
// in reverse. So the server goes before the router and handler, and the database before its
// temporary directory. Keep that order when adding a member.
struct Fixture {
  testing::TempDir dir;
  std::unique_ptr<db::Database> db = testing::OpenMigratedTestDB(dir);
  accessory::accessoryRepo repo{*db};
  accessory::accessoryService svc{repo};
  accessory::AccessoryHandler handler{svc};
  std::unique_ptr<http::Router> router;
  std::unique_ptr<http::Server> server;
  int port = 0;

  bool Start(std::string& error) {
    for (int i = 0; i < kItems; ++i) {
      accessory::CreateAccessoryRequest req;
      req.category = "螺丝与紧固件";
      bool in_box = i < kBoxSizes;
      req.name = in_box ? kName : "沉头螺丝";
      // Box rows get M3×1 to M3×50, the sizes BoxInput lists. The others run from M3×50 to M3×499,
      // so M3×50 exists twice, for i = 49 and i = 50. Both sit in A1, since 50 % 7 is 1, and it is
      // the name that tells them apart.
      req.spec_size = "M3×" + std::to_string(in_box ? i + 1 : i);
      req.material_finish = "304不锈钢";
      req.unit = "颗";
      req.location = "A" + std::to_string(in_box ? 1 : i % 7);
      req.quantity = 100 + i;
      auto id = repo.CreateItem(core::Context::Background(), req);
      if (!id) {
        error = id.error().message();
        return false;
      }
    }
    app::Config cfg;
    cfg.runtime_mode = "desktop";
    cfg.http_mode = "release";
    app::RouterHandlers handlers;
    handlers.accessory = &handler;
    auto built = app::New(cfg, handlers);
    if (!built) {
      error = built.error().message();
      return false;
    }
    router = std::move(*built);
    // Port 0 lets the system choose a free port, which has to be read before the listener is moved
    // into Serve.
    auto listener = http::Listener::Bind("127.0.0.1:0");
    if (!listener) {
      error = listener.error().message();
      return false;
    }
    port = (*listener)->Port();
    server = http::Server::Create(router->AsHandler());
    server->Serve(std::move(*listener));
    return true;
  }

  // Runs before the members are destroyed, so the handler still exists while the server stops.
  // After a failed Start the server is null and needs no stopping.
  ~Fixture() {
    if (server) {
      (void)server->Shutdown(std::chrono::steady_clock::now() + std::chrono::seconds(2));
    }
  }
};

// Name, finish and location must equal what Start stores for the first 50 rows, or the box no
// longer matches them.
std::string BoxInput() {
  std::string lines;
  for (int i = 1; i <= kBoxSizes; ++i) lines += "M3×" + std::to_string(i) + " 20颗\n";
  json::object o{{"name", kName},
                 {"material_finish", "304不锈钢"},
                 {"location", "A1"},
                 {"lines", lines},
                 {"total_price", "29.90"}};
  return json::serialize(o);
}

void BM_BoxPreviewCommitHTTP(benchmark::State& state) {
  Fixture fx;
  std::string error;
  if (!fx.Start(error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  const std::string input = BoxInput();
  // Filling the database is outside the timing. Each round sends the preview's data back as the
  // commit body, so the time also covers the client's own JSON work.
  for (auto _ : state) {
    testing::ApiResult preview =
        testing::Fetch("127.0.0.1", fx.port, "POST", "/api/v1/accessories/boxes/preview", input,
                       {{"Content-Type", "application/json"}});
    if (preview.status != 200) {
      state.SkipWithError(("preview: " + preview.body).c_str());
      break;
    }
    testing::ApiResult commit =
        testing::Fetch("127.0.0.1", fx.port, "POST", "/api/v1/accessories/boxes/commit",
                       json::serialize(preview.Data()), {{"Content-Type", "application/json"}});
    if (commit.status != 200) {
      state.SkipWithError(("commit: " + commit.body.substr(0, 200)).c_str());
      break;
    }
    benchmark::DoNotOptimize(commit.body.data());
  }
}
// Bounded: a fixed number of round trips per repetition, all on loopback.
BENCHMARK(BM_BoxPreviewCommitHTTP)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(100)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace
}  // namespace norrin
