// The same reads on the main listener (plain HTTP) and on the AI channel (TLS 1.3, guard, audit
// record), both keep-alive, in one process over loopback; and a guarded read on a fresh
// connection, whose difference to the keep-alive read is the handshake.
//
// Pinned run: NORRIN_BENCH_SERVER_CPUS=6,7 taskset -c 8,9 bench_ai puts every server thread on
// cores 6 and 7 and the clients on 8 and 9, so neither side's load shows in the other's figure.
#include <benchmark/benchmark.h>
#include <pthread.h>
#include <sched.h>
#include <sys/stat.h>

#include <algorithm>
#include <barrier>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "accessory/handler.h"
#include "accessory/repo.h"
#include "accessory/service.h"
#include "ai/channel.h"
#include "ai/handler.h"
#include "ai/router.h"
#include "ai/service.h"
#include "aiconnect/tls.h"
#include "app/config.h"
#include "app/health.h"
#include "app/router.h"
#include "core/log.h"
#include "db/database.h"
#include "db/settings.h"
#include "filament/handler.h"
#include "filament/repo.h"
#include "filament/service.h"
#include "fixture.h"
#include "http/server.h"
#include "support/http_client.h"

namespace {

using namespace norrin;

[[noreturn]] void Die(const std::string& why) {
  std::fprintf(stderr, "bench_ai: %s\n", why.c_str());
  std::exit(1);
}

// While alive, the calling thread runs on the cores of NORRIN_BENCH_SERVER_CPUS ("6,7" or
// "6-7"), so the threads the servers start inherit them; the old mask comes back afterwards.
class ServerCores {
 public:
  ServerCores() {
    const char* env = std::getenv("NORRIN_BENCH_SERVER_CPUS");
    if (env == nullptr || *env == '\0') return;
    cpu_set_t want;
    CPU_ZERO(&want);
    for (const char* p = env; *p != '\0';) {
      char* end = nullptr;
      const long first = std::strtol(p, &end, 10);
      long last = first;
      if (end == p || first < 0 || first >= CPU_SETSIZE)
        Die("NORRIN_BENCH_SERVER_CPUS: " + std::string(env));
      p = end;
      if (*p == '-') {
        last = std::strtol(p + 1, &end, 10);
        if (end == p + 1 || last < first || last >= CPU_SETSIZE)
          Die("NORRIN_BENCH_SERVER_CPUS: " + std::string(env));
        p = end;
      }
      for (long c = first; c <= last; ++c) CPU_SET(c, &want);
      if (*p == ',') ++p;
    }
    if (pthread_getaffinity_np(pthread_self(), sizeof old_, &old_) != 0 ||
        pthread_setaffinity_np(pthread_self(), sizeof want, &want) != 0) {
      Die("cannot pin the server threads to " + std::string(env));
    }
    pinned_ = true;
  }
  ~ServerCores() {
    if (pinned_) pthread_setaffinity_np(pthread_self(), sizeof old_, &old_);
  }

 private:
  cpu_set_t old_{};
  bool pinned_ = false;
};

// One server pair for the whole run on the filament fixture (1,000 specs, 3,000 batches).
struct Servers {
  std::filesystem::path dir;
  std::unique_ptr<db::Database> database;
  std::unique_ptr<db::settingsRepo> settings;
  std::unique_ptr<app::sqliteHealthRepository> health_repo;
  std::unique_ptr<app::healthService> health_service;
  std::unique_ptr<app::HealthHandler> health;
  std::unique_ptr<filament::spooleryRepo> spoolery_repo;
  std::unique_ptr<filament::spooleryService> spoolery_service;
  std::unique_ptr<filament::SpooleryHandler> spoolery;
  std::unique_ptr<accessory::accessoryRepo> accessory_repo;
  std::unique_ptr<accessory::accessoryService> accessory_service;
  std::unique_ptr<accessory::AccessoryHandler> accessory;
  std::unique_ptr<ai::aiService> ai_service;
  std::unique_ptr<ai::AIHandler> ai_handler;
  std::unique_ptr<http::Router> main_router;
  std::unique_ptr<http::Router> ai_router;
  std::unique_ptr<http::Server> main_server;
  std::unique_ptr<http::Server> ai_server;
  uint16_t main_port = 0;
  std::string ai_address;
  std::string ai_cert;
  std::string key;

  Servers() {
    const ServerCores cores;
    core::InitLogging();
    dir = std::filesystem::temp_directory_path() / "norrin_ai_bench";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    const std::string db_path = (dir / "norrin.db").string();
    if (auto st = bench::WriteFilamentFixture(db_path); !st) Die(st.error().message());
    auto opened = db::Database::Open(db_path);
    if (!opened) Die(opened.error().message());
    database = std::move(*opened);
    settings = std::make_unique<db::settingsRepo>(*database);
    health_repo = std::make_unique<app::sqliteHealthRepository>(*database);
    health_service = std::make_unique<app::healthService>(*health_repo);
    health = std::make_unique<app::HealthHandler>(*health_service);
    spoolery_repo = std::make_unique<filament::spooleryRepo>(*database);
    spoolery_service = std::make_unique<filament::spooleryService>(*spoolery_repo);
    spoolery = std::make_unique<filament::SpooleryHandler>(*spoolery_service);
    accessory_repo = std::make_unique<accessory::accessoryRepo>(*database);
    accessory_service = std::make_unique<accessory::accessoryService>(*accessory_repo);
    accessory = std::make_unique<accessory::AccessoryHandler>(*accessory_service);

    // The companions beside "the server", so access can be switched on.
    const std::string cli = (dir / "nr").string(), guide = (dir / "SKILL.md").string();
    std::ofstream(cli) << "#!/bin/sh\n";
    ::chmod(cli.c_str(), 0755);
    std::ofstream(guide) << "guide";
    ai_service = std::make_unique<ai::aiService>(
        *settings, [](const ai::ApprovalContext&, const std::string&) { return true; }, cli, guide);
    ai_handler = std::make_unique<ai::AIHandler>(*ai_service);

    app::Config cfg;
    cfg.runtime_mode = "desktop";
    cfg.http_mode = "test";
    app::RouterHandlers handlers;
    handlers.health = health.get();
    handlers.spoolery = spoolery.get();
    handlers.accessory = accessory.get();
    handlers.ai = ai_handler.get();
    auto router = app::New(cfg, handlers);
    if (!router) Die(router.error().message());
    main_router = std::move(*router);
    main_server = http::Server::Create(main_router->AsHandler());
    auto main_listener = http::Listener::Bind("127.0.0.1:0");
    if (!main_listener) Die(main_listener.error().message());
    main_port = (*main_listener)->Port();
    main_server->Serve(std::move(*main_listener));

    ai::AIRouterHandlers ai_handlers;
    ai_handlers.ai = ai_handler.get();
    ai_handlers.health = [h = health.get()](http::Request& r) { return h->Check(r); };
    ai_handlers.spoolery = spoolery.get();
    ai_handlers.accessory = accessory.get();
    ai_router = ai::NewAI(ai_handlers);
    auto channel = ai::Listen();
    if (!channel) Die(channel.error().message());
    const http::ServerOptions opts = ai::ChannelServerOptions(*ai_router);
    auto created = http::Server::CreateTLS(ai_router->AsHandler(), channel->tls, opts);
    if (!created) Die(created.error().message());
    ai_server = std::move(*created);
    ai_address = channel->address;
    ai_cert = channel->cert_der;
    if (auto st = ai_service->Start(core::Context::Background(), ai_address, ai_cert); !st) {
      Die(st.error().message());
    }
    ai_server->Serve(std::move(channel->listener));
    if (auto st = ai_service->SetMode(core::Context::Background(), "read"); !st) {
      Die(st.error().message());
    }
    auto paired = ai_service->Pair(core::Context::Background());
    if (!paired) Die(paired.error().message());
    key = *paired;
  }
};

Servers& S() {
  static Servers servers;
  return servers;
}

void MainRead(benchmark::State& state, const char* path) {
  Servers& s = S();
  auto conn = testing::RawConn::Dial(s.main_port);
  if (!conn) Die("dial");
  testing::HttpRequest req;
  req.target = path;
  size_t bytes = 0;
  for (auto _ : state) {
    if (!conn->Send(req, s.main_port)) Die("send");
    auto res = conn->ReadResponse();
    if (!res || res->status != 200) Die("main answer");
    bytes += res->body.size();
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}

void AIRead(benchmark::State& state, const char* path) {
  Servers& s = S();
  auto t = aiconnect::Transport::New(s.ai_address, s.ai_cert);
  if (!t) Die(t.error().message());
  aiconnect::ClientRequest req;
  req.target = path;
  req.headers = {{"Authorization", "Bearer " + s.key}};
  size_t bytes = 0;
  for (auto _ : state) {
    auto res = (*t)->Do(req);
    if (!res || res->status != 200) Die(res ? res->body : res.error().message());
    bytes += res->body.size();
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}

// The two health reads in turn, a short round of each on every connection (one kept connection
// per server and client thread), all threads starting each round together. What slows the machine
// down for a while slows both alike, so their ratio holds still where the separate runs above
// drift apart. Reported: the medians of the rounds' time per request, and their ratio.
void HealthInTurn(benchmark::State& state) {
  constexpr int kRound = 20;  // requests per connection in one round
  static std::barrier<> one(1), eight(8);
  std::barrier<>& together = state.threads() == 1 ? one : eight;
  if (state.threads() != 1 && state.threads() != 8) Die("HealthInTurn runs with 1 or 8 threads");
  Servers& s = S();
  auto conn = testing::RawConn::Dial(s.main_port);
  if (!conn) Die("dial");
  testing::HttpRequest main_req;
  main_req.target = "/api/v1/health";
  auto t = aiconnect::Transport::New(s.ai_address, s.ai_cert);
  if (!t) Die(t.error().message());
  aiconnect::ClientRequest ai_req;
  ai_req.target = "/api/v1/ai/health";
  ai_req.headers = {{"Authorization", "Bearer " + s.key}};
  using Clock = std::chrono::steady_clock;
  const double per_request = 1.0 / (kRound * state.threads());
  std::vector<double> main_us, ai_us;  // kept by the first thread only
  for (auto _ : state) {
    together.arrive_and_wait();
    const auto t0 = Clock::now();
    for (int i = 0; i < kRound; ++i) {
      if (!conn->Send(main_req, s.main_port)) Die("send");
      auto res = conn->ReadResponse();
      if (!res || res->status != 200) Die("main answer");
    }
    together.arrive_and_wait();
    const auto t1 = Clock::now();
    for (int i = 0; i < kRound; ++i) {
      auto answer = (*t)->Do(ai_req);
      if (!answer || answer->status != 200) Die(answer ? answer->body : answer.error().message());
    }
    together.arrive_and_wait();
    const auto t2 = Clock::now();
    if (state.thread_index() == 0) {
      main_us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count() * per_request);
      ai_us.push_back(std::chrono::duration<double, std::micro>(t2 - t1).count() * per_request);
    }
  }
  if (state.thread_index() != 0) return;  // counters are summed over the threads
  const auto median = [](std::vector<double>& v) {
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
    return v[v.size() / 2];
  };
  const double m = median(main_us), a = median(ai_us);
  state.counters["main_us"] = m;
  state.counters["ai_us"] = a;
  state.counters["ratio"] = a / m;
}

// A guarded read on a fresh connection of one client: TCP connect, the TLS 1.3 handshake and the
// request. Its difference to the keep-alive read is the handshake.
void AIFreshConnection(benchmark::State& state) {
  Servers& s = S();
  auto t = aiconnect::Transport::New(s.ai_address, s.ai_cert);
  if (!t) Die(t.error().message());
  aiconnect::ClientRequest req;
  req.target = "/api/v1/ai/health";
  req.headers = {{"Authorization", "Bearer " + s.key}};
  for (auto _ : state) {
    (*t)->CloseIdle();
    auto res = (*t)->Do(req);
    if (!res || res->status != 200) Die(res ? res->body : res.error().message());
  }
  state.SetItemsProcessed(state.iterations());
}

// What one nr command pays on top: a new client (its TLS context and the pinned store) as well.
void AINewClient(benchmark::State& state) {
  Servers& s = S();
  aiconnect::ClientRequest req;
  req.target = "/api/v1/ai/health";
  req.headers = {{"Authorization", "Bearer " + s.key}};
  for (auto _ : state) {
    auto t = aiconnect::Transport::New(s.ai_address, s.ai_cert);
    if (!t) Die(t.error().message());
    auto res = (*t)->Do(req);
    if (!res || res->status != 200) Die(res ? res->body : res.error().message());
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK_CAPTURE(MainRead, health, "/api/v1/health")->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK_CAPTURE(AIRead, health, "/api/v1/ai/health")->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK_CAPTURE(MainRead, snapshot, "/api/v1/spoolery/snapshot")
    ->Threads(1)
    ->Threads(8)
    ->UseRealTime();
BENCHMARK_CAPTURE(AIRead, snapshot, "/api/v1/ai/spoolery/snapshot")
    ->Threads(1)
    ->Threads(8)
    ->UseRealTime();
BENCHMARK(HealthInTurn)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(AIFreshConnection)->UseRealTime();
BENCHMARK(AINewClient)->UseRealTime();

}  // namespace
