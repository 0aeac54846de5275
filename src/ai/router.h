// The router of the loopback TLS channel: pairing and the guarded agent routes under /api/v1/ai,
// in front of the very handlers of the main API. Nothing here deletes or reaches a setting.
#pragma once

#include <memory>

#include "http/router.h"

namespace norrin::filament {
class SpooleryHandler;
}
namespace norrin::accessory {
class AccessoryHandler;
}

namespace norrin::ai {

class AIHandler;

// The handlers the AI routes forward to. The health check and the catalogue state are given as
// plain handlers (their objects live in rooms built on top of this one); an absent one leaves its
// route out.
struct AIRouterHandlers {
  AIHandler* ai = nullptr;
  http::Handler health;
  filament::SpooleryHandler* spoolery = nullptr;
  accessory::AccessoryHandler* accessory = nullptr;
  http::Handler catalog_state;
};

std::unique_ptr<http::Router> NewAI(const AIRouterHandlers& handlers);

}  // namespace norrin::ai
