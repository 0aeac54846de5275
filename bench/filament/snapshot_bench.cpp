// The in-process floor of GET /api/v1/spoolery/snapshot through the real handler, of unchanged
// data (the cached answer) and after a change (built again), the reads into records alone, the
// JSON writing of records alone with its throughput, and the snapshot's gzip at several levels
// with the bytes each one sends (it picks core::kGzipLevel).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "core/allocator.h"
#include "core/compress.h"
#include "core/context.h"
#include "db/database.h"
#include "filament/handler.h"
#include "filament/repo.h"
#include "filament/service.h"
#include "fixture.h"
#include "http/envelope.h"

namespace {

using namespace norrin;

// The fixture's size: NORRIN_BENCH_BATCHES batches (default 3,000) over a third as many specs.
bench::FixtureSize SizeFromEnv() {
  bench::FixtureSize size;
  if (const char* env = std::getenv("NORRIN_BENCH_BATCHES"); env != nullptr && *env != '\0') {
    size.batches = std::max(1, std::atoi(env));
    size.specs = std::max(1, size.batches / 3);
  }
  return size;
}

// One store for the whole run, written to a temporary file unless NORRIN_BENCH_DB names one.
struct Store {
  std::string path;
  std::unique_ptr<db::Database> database;
  std::unique_ptr<filament::spooleryRepo> repo;
  std::unique_ptr<filament::spooleryService> service;
  std::unique_ptr<filament::SpooleryHandler> handler;

  Store() {
    if (const char* env = std::getenv("NORRIN_BENCH_DB"); env != nullptr && *env != '\0') {
      path = env;
    } else {
      const bench::FixtureSize size = SizeFromEnv();
      path = (std::filesystem::temp_directory_path() /
              ("norrin_filament_bench_" + std::to_string(size.batches) + ".db"))
                 .string();
      if (auto st = bench::WriteFilamentFixture(path, size); !st) Die(st.error().message());
    }
    auto opened = db::Database::Open(path);
    if (!opened) Die(opened.error().message());
    database = std::move(*opened);
    repo = std::make_unique<filament::spooleryRepo>(*database);
    service = std::make_unique<filament::spooleryService>(*repo);
    handler = std::make_unique<filament::SpooleryHandler>(*service);
  }

  [[noreturn]] static void Die(const std::string& msg) {
    std::fprintf(stderr, "fixture: %s\n", msg.c_str());
    std::exit(1);
  }
};

Store& TheStore() {
  static Store store;
  return store;
}

void BM_SnapshotHandler(benchmark::State& state) {
  auto& store = TheStore();
  size_t bytes = 0;
  for (auto _ : state) {
    http::Request req;
    req.method = "GET";
    req.path = "/api/v1/spoolery/snapshot";
    http::Response res = store.handler->GetSnapshot(req);
    if (res.status != 200) state.SkipWithError("snapshot failed");
    bytes += res.Body().size();
    benchmark::DoNotOptimize(res);
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_SnapshotHandler)->Unit(benchmark::kMicrosecond);

// A write that changes no row still raises the data generation, so the next request builds the
// answer again, straight from the rows. Returns the bytes of that answer's body.
size_t ChangedSnapshot(benchmark::State& state, bool gzip) {
  auto& store = TheStore();
  auto touched = store.database->Exec(core::Context::Background(),
                                      "UPDATE filament_specs SET notes = notes WHERE id = -1");
  if (!touched) state.SkipWithError("write failed");
  http::Request req;
  req.method = "GET";
  req.path = "/api/v1/spoolery/snapshot";
  if (gzip) req.headers.emplace_back("Accept-Encoding", "gzip");
  http::Response res = store.handler->GetSnapshot(req);
  if (res.status != 200) state.SkipWithError("snapshot failed");
  if (gzip && res.GetHeader("Content-Encoding") != "gzip") state.SkipWithError("no gzip snapshot");
  benchmark::DoNotOptimize(res);
  return res.Body().size();
}

// The route after every change.
void BM_SnapshotChanged(benchmark::State& state) {
  size_t bytes = 0;
  for (auto _ : state) bytes += ChangedSnapshot(state, false);
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_SnapshotChanged)->Unit(benchmark::kMicrosecond);

// The same for a client that takes gzip, as the web client does: the answer is built and
// compressed, on this thread and any the build hands work to, so it is timed on the wall clock.
void BM_SnapshotChangedGzip(benchmark::State& state) {
  size_t bytes = 0;
  for (auto _ : state) bytes += ChangedSnapshot(state, true);
  state.counters["wire_bytes"] =
      benchmark::Counter(static_cast<double>(bytes), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_SnapshotChangedGzip)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_SnapshotRead(benchmark::State& state) {
  auto& store = TheStore();
  for (auto _ : state) {
    auto snap = store.repo->GetSnapshot(core::Context::Background());
    if (!snap) state.SkipWithError("snapshot failed");
    benchmark::DoNotOptimize(snap);
  }
}
BENCHMARK(BM_SnapshotRead)->Unit(benchmark::kMicrosecond);

void BM_SnapshotJson(benchmark::State& state) {
  auto snap = TheStore().repo->GetSnapshot(core::Context::Background());
  if (!snap) {
    state.SkipWithError("snapshot failed");
    return;
  }
  size_t bytes = 0;
  for (auto _ : state) {
    http::Response res = http::OK(*snap);
    bytes += res.Body().size();
    benchmark::DoNotOptimize(res);
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
  state.counters["body_bytes"] = static_cast<double>(http::OK(*snap).body.size());
}
BENCHMARK(BM_SnapshotJson)->Unit(benchmark::kMicrosecond);

void BM_SnapshotGzip(benchmark::State& state) {
  auto snap = TheStore().repo->GetSnapshot(core::Context::Background());
  if (!snap) {
    state.SkipWithError("snapshot failed");
    return;
  }
  const std::string body = http::OK(*snap).body;
  const int level = static_cast<int>(state.range(0));
  size_t out = 0;
  for (auto _ : state) {
    std::string gz = core::Gzip(body, level);
    out = gz.size();
    benchmark::DoNotOptimize(gz);
  }
  state.SetBytesProcessed(static_cast<int64_t>(body.size() * state.iterations()));
  state.counters["body_bytes"] = static_cast<double>(body.size());
  state.counters["gzip_bytes"] = static_cast<double>(out);
}
BENCHMARK(BM_SnapshotGzip)->Arg(1)->Arg(3)->Arg(6)->Arg(9)->Arg(12)->Unit(benchmark::kMicrosecond);

// The streamed compressor that runs beside a build, fed the body in parts of the given size.
void BM_SnapshotGzipStream(benchmark::State& state) {
  auto snap = TheStore().repo->GetSnapshot(core::Context::Background());
  if (!snap) {
    state.SkipWithError("snapshot failed");
    return;
  }
  const std::string body = http::OK(*snap).body;
  const size_t part = static_cast<size_t>(state.range(0));
  size_t out = 0;
  for (auto _ : state) {
    core::GzipStream stream;
    std::string gz;
    for (size_t at = 0; at < body.size(); at += part) {
      stream.Write(std::string_view(body).substr(at, part), at + part >= body.size(), gz);
    }
    out = gz.size();
    benchmark::DoNotOptimize(gz);
  }
  state.SetBytesProcessed(static_cast<int64_t>(body.size() * state.iterations()));
  state.counters["body_bytes"] = static_cast<double>(body.size());
  state.counters["gzip_bytes"] = static_cast<double>(out);
}
BENCHMARK(BM_SnapshotGzipStream)->Arg(64 << 10)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);

}  // namespace

// The server's heap settings first, so that a large answer is allocated and freed as the server
// does it (above 4 MiB that is a fresh mapping each time).
int main(int argc, char** argv) {
  norrin::core::TuneAllocator();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
