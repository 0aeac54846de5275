// The main router: middleware chain, the route table of the JSON API under /api/v1 in its
// documented order, and the web client as the fallback.
#pragma once

#include <memory>

#include "app/config.h"
#include "core/result.h"
#include "http/router.h"

namespace norrin::filament {
class SpooleryHandler;
}
namespace norrin::accessory {
class AccessoryHandler;
}
namespace norrin::catalog {
class CatalogHandler;
}

namespace norrin::ai {
class AIHandler;
}

namespace norrin::app {

class HealthHandler;
class RuntimeHandler;

// Handlers the router serves; an absent one (nullptr) leaves its routes out.
struct RouterHandlers {
  HealthHandler* health = nullptr;
  filament::SpooleryHandler* spoolery = nullptr;
  accessory::AccessoryHandler* accessory = nullptr;
  RuntimeHandler* runtime = nullptr;
  catalog::CatalogHandler* catalog = nullptr;
  ai::AIHandler* ai = nullptr;  // desktop mode only
};

// Builds the main router; fails when cfg.http_mode is not "debug", "release" or "test".
core::Result<std::unique_ptr<http::Router>> New(const Config& cfg, const RouterHandlers& handlers);

}  // namespace norrin::app
