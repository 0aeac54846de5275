// The domain layers over one migrated temporary database, wired as the server wires them, and a
// router with the server's test-mode desktop configuration: the set-up every API test shares.
// Header only: it is used by the integration tests, which link the whole server.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "accessory/handler.h"
#include "accessory/repo.h"
#include "accessory/service.h"
#include "app/config.h"
#include "app/router.h"
#include "filament/handler.h"
#include "filament/repo.h"
#include "filament/service.h"
#include "support/temp_dir.h"
#include "support/test_db.h"

namespace norrin::testing {

struct DomainStack {
  TempDir dir;
  std::unique_ptr<db::Database> db = OpenMigratedTestDB(dir);
  filament::spooleryRepo spoolery_repo{*db};
  filament::spooleryService spoolery_service{spoolery_repo};
  filament::SpooleryHandler spoolery{spoolery_service};
  accessory::accessoryRepo accessory_repo{*db};
  accessory::accessoryService accessory_service{accessory_repo};
  accessory::AccessoryHandler accessory{accessory_service};
};

// The desktop configuration in test mode, as the router tests use it.
inline app::Config TestConfig() {
  app::Config cfg;
  cfg.runtime_mode = "desktop";
  cfg.http_mode = "test";
  return cfg;
}

// The main router with only the given handlers' routes; a failure fails the test and aborts.
inline std::unique_ptr<http::Router> TestRouter(const app::RouterHandlers& handlers) {
  auto built = app::New(TestConfig(), handlers);
  if (!built) {
    ADD_FAILURE() << "build router: " << built.error().message();
    std::abort();
  }
  return std::move(*built);
}

}  // namespace norrin::testing
