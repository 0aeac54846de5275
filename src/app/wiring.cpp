#include "app/wiring.h"

#include <pthread.h>

#include <chrono>
#include <csignal>
#include <string>

#include "accessory/handler.h"
#include "accessory/repo.h"
#include "accessory/service.h"
#include "ai/approve.h"
#include "ai/channel.h"
#include "ai/handler.h"
#include "ai/router.h"
#include "ai/service.h"
#include "aiconnect/profile.h"
#include "app/browser.h"
#include "app/config.h"
#include "app/health.h"
#include "app/instance_lock.h"
#include "app/router.h"
#include "app/runtime.h"
#include "app/server_manager.h"
#include "catalog/fetch.h"
#include "catalog/handler.h"
#include "catalog/repo.h"
#include "catalog/seed.h"
#include "catalog/service.h"
#include "core/context.h"
#include "core/log.h"
#include "db/database.h"
#include "db/migrate.h"
#include "db/settings.h"
#include "filament/handler.h"
#include "filament/repo.h"
#include "filament/service.h"
#include "http/server.h"

namespace norrin::app {
namespace {

constexpr std::chrono::seconds kShutdownGrace{5};
// How long a second start waits for a running instance that is still starting to name its
// address, and for the browser opener before it exits.
constexpr std::chrono::seconds kOwnerAddressWait{5};
constexpr std::chrono::seconds kBrowserWait{3};

std::string DesktopAddress(int port) { return "http://127.0.0.1:" + std::to_string(port); }

// Only the shape this program writes is opened: the file lies in a folder others may write to.
bool IsDesktopAddress(const std::string& addr) {
  const std::string prefix = "http://127.0.0.1:";
  if (addr.rfind(prefix, 0) != 0 || addr.size() == prefix.size()) return false;
  for (size_t i = prefix.size(); i < addr.size(); ++i) {
    if (addr[i] < '0' || addr[i] > '9') return false;
  }
  return true;
}

// A second start on a database another process serves: desktop mode sends the user to the
// running instance and succeeds; docker mode fails, since an orchestrator started it by mistake.
int ReportRunningInstance(const Config& cfg, const std::string& addr) {
  if (cfg.runtime_mode == "docker") {
    core::Log("数据库 {} 已由另一个 Norrin 实例使用{}，本实例退出", cfg.db_path,
              addr.empty() ? "" : "（" + addr + "）");
    return 1;
  }
  if (!IsDesktopAddress(addr)) {
    core::Log("Norrin 已在运行（数据库 {}），仍在启动中，请稍后在浏览器中打开它打印的地址",
              cfg.db_path);
    return 0;
  }
  if (cfg.no_browser) {
    core::Log("Norrin 已在运行: {}（数据库 {}），请在浏览器中打开该地址", addr, cfg.db_path);
    return 0;
  }
  auto opened = OpenBrowserAndWait(addr, {.show_output = cfg.http_mode == "debug"}, kBrowserWait);
  if (opened) {
    core::Log("Norrin 已在运行: {}（数据库 {}），已在浏览器中打开", addr, cfg.db_path);
  } else {
    core::Log("Norrin 已在运行: {}（数据库 {}），自动打开浏览器失败，请手动访问该地址 ({})", addr,
              cfg.db_path, opened.error().message());
  }
  return 0;
}

// Blocks SIGINT and SIGTERM in this thread and every thread started after it, so that only the
// main task takes them (with sigwait) and a second Ctrl-C cannot cut the shutdown short.
sigset_t BlockTerminationSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  return set;
}

}  // namespace

int Run() {
  core::InitLogging();
  const sigset_t signals = BlockTerminationSignals();
  const core::Context& bg = core::Context::Background();

  const Config cfg = Load();

  // Taken before the database is opened, so a second start never migrates or backs up a file
  // that another process serves; released last, after the database is closed.
  auto attempt = acquireInstanceLock(cfg.db_path, kOwnerAddressWait);
  if (!attempt) {
    core::Log("初始化数据库失败: {}", attempt.error().message());
    return 1;
  }
  if (!attempt->lock) return ReportRunningInstance(cfg, attempt->owner_address);
  InstanceLock& instance = *attempt->lock;

  auto opened = db::Database::Open(cfg.db_path);
  if (!opened) {
    core::Log("初始化数据库失败: {}（数据库文件 {}）", opened.error().message(), cfg.db_path);
    return 1;
  }
  db::Database& database = **opened;
  db::MigrateOptions migrate_options;
  migrate_options.seed_steps.push_back(catalog::seedEmbeddedCatalog);
  if (auto st = db::Migrate(database, migrate_options); !st) {
    core::Log("执行数据库迁移失败: {}", st.error().message());
    return 1;
  }

  // Repositories, all on the one database handle.
  sqliteHealthRepository health_repo(database);
  filament::spooleryRepo spoolery_repo(database);
  accessory::accessoryRepo accessory_repo(database);
  catalog::catalogRepo catalog_repo(database);
  db::settingsRepo settings(database);

  // Services.
  healthService health_service(health_repo);
  filament::spooleryService spoolery_service(spoolery_repo);
  accessory::accessoryService accessory_service(accessory_repo);
  catalog::catalogService catalog_service(
      catalog_repo, settings, [](const core::Context& ctx, const std::string& url) {
        return catalog::fetchRemoteCatalogBundle(ctx, url);
      });

  // Only a stored "1" means on; a missing key, another value or a failed read means off.
  auto stored_lan = settings.Get(bg, kLanAccessKey);
  const bool lan_enabled = stored_lan && *stored_lan == "1";

  lazyRuntimeService runtime_forwarder;

  // Desktop mode: the AI access service and its handler. Without the executable's path the
  // companion paths stay empty and AI access is unavailable.
  const bool desktop = cfg.runtime_mode == "desktop";
  std::unique_ptr<ai::aiService> ai_service;
  std::unique_ptr<ai::AIHandler> ai_handler;
  if (desktop) {
    aiconnect::BundlePaths bundle;
    if (auto b = aiconnect::Bundle()) bundle = std::move(*b);
    ai_service = std::make_unique<ai::aiService>(settings, ai::ApproveAI, bundle.cli, bundle.guide);
    ai_handler = std::make_unique<ai::AIHandler>(*ai_service);
  }

  // Handlers.
  RouterHandlers handlers;
  HealthHandler health_handler(health_service);
  handlers.health = &health_handler;
  filament::SpooleryHandler spoolery_handler(spoolery_service);
  handlers.spoolery = &spoolery_handler;
  accessory::AccessoryHandler accessory_handler(accessory_service);
  handlers.accessory = &accessory_handler;
  catalog::CatalogHandler catalog_handler(catalog_service);
  handlers.catalog = &catalog_handler;
  RuntimeHandler runtime_handler(runtime_forwarder);
  handlers.runtime = &runtime_handler;
  handlers.ai = ai_handler.get();

  auto router = New(cfg, handlers);
  if (!router) {
    core::Log("{}", router.error().message());
    return 1;
  }

  ServerManager manager(cfg, (*router)->AsHandler(), nullptr, (*router)->AsBodyLimit());
  runtimeService runtime(cfg, settings, manager);
  runtime_forwarder.inner = &runtime;

  if (auto st = manager.Start(lan_enabled); !st) {
    core::Log("启动 HTTP 服务失败: {}", st.error().message());
    return 1;
  }
  const ServerState state = manager.CurrentState();
  const std::string address =
      state.runtime_mode == "desktop" ? DesktopAddress(state.port) : cfg.addr;
  if (auto st = instance.Publish(address); !st) core::Log("{}", st.error().message());

  // Desktop mode: the AI channel on a loopback TLS listener of its own. Its failures only
  // disable AI access.
  std::unique_ptr<http::Router> ai_router;
  std::unique_ptr<http::Server> ai_server;
  if (ai_service) {
    ai::AIRouterHandlers ai_handlers;
    ai_handlers.ai = ai_handler.get();
    ai_handlers.health = [&health_handler](http::Request& req) { return health_handler.Check(req); };
    ai_handlers.spoolery = &spoolery_handler;
    ai_handlers.accessory = &accessory_handler;
    ai_handlers.catalog_state = [&catalog_handler](http::Request& req) {
      return catalog_handler.GetState(req);
    };
    ai_router = ai::NewAI(ai_handlers);
    http::ServerOptions ai_opts = ai::ChannelServerOptions(*ai_router);
    ai_opts.on_serve_error = [](const core::Error&) { core::Log("AI 通道已停止"); };
    auto channel = ai::Listen();
    auto created = channel ? http::Server::CreateTLS(ai_router->AsHandler(), channel->tls, ai_opts)
                           : core::Result<std::unique_ptr<http::Server>>(
                                 core::Err(channel.error()));
    if (!created) {
      core::Log("无法启动本机 AI 通道");
    } else {
      ai_server = std::move(*created);
      if (auto st = ai_service->Start(bg, channel->address, channel->cert_der); !st) {
        core::Log("AI 接入未恢复，请在设置中检查。");
      }
      ai_server->Serve(std::move(channel->listener));
    }
  }

  if (state.runtime_mode == "desktop" && !cfg.no_browser) {
    OpenBrowser(address, {.show_output = cfg.http_mode == "debug"});
  }

  int sig = 0;
  while (sigwait(&signals, &sig) != 0) {
  }

  {
    core::Context shutdown_ctx(std::chrono::steady_clock::now() + kShutdownGrace);
    if (auto st = manager.Shutdown(shutdown_ctx); !st) {
      core::Log("HTTP 服务优雅关闭超时: {}", st.error().message());
    }
    core::Log("服务已安全刷盘并退出");
  }
  // Late handlers may still use the runtime service and the database: wait for them while both
  // still exist.
  manager.Stop();
  // The profile goes first, so no agent finds a channel that is closing.
  if (ai_server) {
    ai_service->Stop();
    ai_server->Close();
    ai_server.reset();  // joins its threads, so no AI request still runs when the database closes
    ai_service->Flush();  // the last audit entries are stored while the database is open
  }

  if (auto st = database.Close(); !st) {
    core::Log("关闭数据库连接失败: {}", st.error().message());
  }
  return 0;
}

}  // namespace norrin::app
