// The catalogue's costs that users feel: the first start (schema plus seeding of the embedded
// catalogue into an empty database), every later start, GET /api/v1/catalog with every row, and a
// preview and apply of a full bundle in which 10% of the colours changed.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "app/router.h"
#include "catalog/embedded.h"
#include "catalog/handler.h"
#include "catalog/repo.h"
#include "catalog/seed.h"
#include "catalog/service.h"
#include "db/migrate.h"
#include "db/settings.h"
#include "support/api.h"
#include "support/temp_dir.h"

namespace norrin {
namespace {

const core::Context& Ctx() { return core::Context::Background(); }

// Adds the catalogue seeding to the migration, so a Start on an empty file also fills the tables.
db::MigrateOptions Seeding() {
  db::MigrateOptions opts;
  opts.seed_steps.push_back(catalog::seedEmbeddedCatalog);
  return opts;
}

// Open and migrate, as the server's start does.
std::unique_ptr<db::Database> Start(const std::string& path, benchmark::State& state) {
  auto opened = db::Database::Open(path);
  if (!opened) {
    state.SkipWithError(opened.error().message().c_str());
    return nullptr;
  }
  // On failure the run is marked as skipped and the caller gets a null pointer, which it has to
  // check before using the database.
  if (auto st = db::Migrate(**opened, Seeding()); !st) {
    state.SkipWithError(st.error().message().c_str());
    return nullptr;
  }
  return std::move(*opened);
}

void BM_FirstStart(benchmark::State& state) {
  for (auto _ : state) {
    // Creating and removing the directory is kept out of the figure; only Start is timed.
    state.PauseTiming();
    auto dir = std::make_unique<testing::TempDir>();
    state.ResumeTiming();
    auto db = Start(dir->File("norrin.db"), state);
    state.PauseTiming();
    // The database has to be closed before its directory is deleted.
    db.reset();
    dir.reset();
    // The library stops the timer itself when the loop ends, so it must be running again by then.
    state.ResumeTiming();
  }
}
BENCHMARK(BM_FirstStart)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SecondStart(benchmark::State& state) {
  testing::TempDir dir;
  const std::string path = dir.File("norrin.db");
  // Creates and seeds the file untimed. The returned pointer is dropped at once, so this database
  // is gone before the loop opens the same path again.
  Start(path, state);
  for (auto _ : state) {
    // The database is destroyed at the end of each round, inside the timing, so the figure is for
    // opening, migrating and closing together.
    auto db = Start(path, state);
    if (!db) break;
  }
}
BENCHMARK(BM_SecondStart)->Unit(benchmark::kMillisecond)->UseRealTime();

// The catalogue's layers up to the router, without a listening server. Declaration order matters:
// on destruction the router and handler go first, the database after all that was built on it, and
// the directory last.
struct Served {
  testing::TempDir dir;
  std::unique_ptr<db::Database> db;
  std::unique_ptr<catalog::catalogRepo> repo;
  std::unique_ptr<db::settingsRepo> settings;
  std::unique_ptr<catalog::catalogService> service;
  std::unique_ptr<catalog::CatalogHandler> handler;
  std::unique_ptr<http::Router> router;

  explicit Served(benchmark::State& state) {
    db = Start(dir.File("norrin.db"), state);
    repo = std::make_unique<catalog::catalogRepo>(*db);
    settings = std::make_unique<db::settingsRepo>(*db);
    // The callback that would supply a bundle always returns an error, so no download can enter
    // the measurement.
    service = std::make_unique<catalog::catalogService>(
        *repo, *settings,
        [](const core::Context&, const std::string&) -> core::Result<catalog::CatalogBundle> {
          return core::Err(core::Error("no network in a benchmark"));
        });
    handler = std::make_unique<catalog::CatalogHandler>(*service);
    app::Config cfg;
    cfg.runtime_mode = "desktop";
    cfg.http_mode = "release";
    app::RouterHandlers handlers;
    handlers.catalog = handler.get();
    router = std::move(*app::New(cfg, handlers));
  }
};

void BM_GetState(benchmark::State& state) {
  Served s(state);
  size_t bytes = 0;
  for (auto _ : state) {
    // The router's own answer, without a client parsing it.
    http::Request req;
    // No HTTP parser runs here, so both target and path have to be set by hand.
    req.method = "GET";
    req.target = req.path = "/api/v1/catalog";
    http::Response r = s.router->Serve(req);
    if (r.status != 200) state.SkipWithError("GET /api/v1/catalog failed");
    // Overwritten, not summed, so the counter shows the size of one body whatever the number of
    // iterations.
    bytes = r.Body().size();
  }
  state.counters["body_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_GetState)->Unit(benchmark::kMillisecond)->UseRealTime();

// The embedded bundle with every tenth colour recoloured; variant 0 and 1 differ in those
// colours only, so merging them in turn always changes 10% of the catalogue.
catalog::CatalogBundle Changed(int variant) {
  catalog::CatalogBundle b = *catalog::LoadEmbeddedBundle();
  b.manifest.version = "bench-" + std::to_string(variant);
  // Counts through all brand files without restarting, so the share stays at a tenth however the
  // colours are spread. With 7 colours in the first file, the changed ones are its first and the
  // fourth of the second file (indexes 0 and 10).
  size_t i = 0;
  for (auto& file : b.brands) {
    for (auto& c : file.colors) {
      if (i++ % 10 == 0) c.hex = variant == 0 ? "#010203" : "#040506";
    }
  }
  return b;
}

// The bundle is only previewed, never applied here, so each round compares it with the same seeded
// catalogue.
void BM_MergePreview(benchmark::State& state) {
  Served s(state);
  const catalog::CatalogBundle b = Changed(0);
  int64_t updated = 0;
  for (auto _ : state) {
    auto p = s.repo->PreviewOfficialMerge(Ctx(), b, "");
    if (!p) state.SkipWithError(p.error().message().c_str());
    updated = p->updated_colors;
  }
  state.counters["updated_colors"] = static_cast<double>(updated);
}
BENCHMARK(BM_MergePreview)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MergePreviewAndApply(benchmark::State& state) {
  Served s(state);
  const catalog::CatalogBundle bundles[2] = {Changed(0), Changed(1)};
  // Puts variant 1 in place first, so that the opening round, which merges variant 0, is already a
  // change from one variant to the other like all later ones.
  if (!s.repo->ApplyOfficialMerge(Ctx(), bundles[1], "")) state.SkipWithError("first merge");
  int turn = 0;
  int64_t updated = 0;
  for (auto _ : state) {
    const auto& b = bundles[turn];
    // Flips 0 to 1 and back. The reference b was bound before this and still names the current
    // round's bundle.
    turn ^= 1;
    // The preview has to come before the apply; afterwards the catalogue already holds this
    // bundle's colours and there would be nothing left to count.
    auto p = s.repo->PreviewOfficialMerge(Ctx(), b, "");
    auto a = s.repo->ApplyOfficialMerge(Ctx(), b, "");
    if (!p || !a) {
      state.SkipWithError("merge failed");
      break;
    }
    updated = a->updated_colors;
  }
  state.counters["updated_colors"] = static_cast<double>(updated);
}
BENCHMARK(BM_MergePreviewAndApply)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace norrin
