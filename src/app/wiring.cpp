#include "app/wiring.h"

#include <pthread.h>

#include <chrono>
#include <csignal>
#include <string>

#include "accessory/handler.h"
#include "accessory/repo.h"
#include "accessory/service.h"
#include "app/browser.h"
#include "app/config.h"
#include "app/health.h"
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

namespace norrin::app {
namespace {

constexpr std::chrono::seconds kShutdownGrace{5};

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

  auto opened = db::Database::Open(cfg.db_path);
  if (!opened) {
    core::Log("初始化数据库失败: {}", opened.error().message());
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
  // Desktop mode: the AI access service and its handler come here with the AI channel.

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

  auto router = New(cfg, handlers);
  if (!router) {
    core::Log("{}", router.error().message());
    return 1;
  }

  ServerManager manager(cfg, (*router)->AsHandler());
  runtimeService runtime(cfg, settings, manager);
  runtime_forwarder.inner = &runtime;

  if (auto st = manager.Start(lan_enabled); !st) {
    core::Log("启动 HTTP 服务失败: {}", st.error().message());
    return 1;
  }
  const ServerState state = manager.CurrentState();
  // Desktop mode: the AI channel opens here.

  if (state.runtime_mode == "desktop" && !cfg.no_browser) {
    OpenBrowser("http://127.0.0.1:" + std::to_string(state.port));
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
  // Desktop mode: the AI service stops and the AI server closes here.

  if (auto st = database.Close(); !st) {
    core::Log("关闭数据库连接失败: {}", st.error().message());
  }
  return 0;
}

}  // namespace norrin::app
