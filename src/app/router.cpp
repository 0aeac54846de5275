#include "app/router.h"

#include <array>
#include <string_view>

#if __has_include("app/health.h")
#include "app/health.h"
#define NORRIN_HAVE_HEALTH 1
#endif
#include "app/runtime.h"

namespace norrin::app {
namespace {

constexpr std::array<std::string_view, 3> kHTTPModes = {"debug", "release", "test"};

core::Status CheckHTTPMode(const std::string& mode) {
  for (auto m : kHTTPModes) {
    if (mode == m) return core::Ok();
  }
  return core::Err(core::Error("无效的 HTTP 模式 \"" + mode +
                               "\"，可选值为 debug、release 或 test"));
}

// Binds a member operation of a handler object that lives until exit.
template <class H>
http::Handler Bind(H* h, http::Response (H::*op)(http::Request&)) {
  return [h, op](http::Request& req) { return (h->*op)(req); };
}

}  // namespace

core::Result<std::unique_ptr<http::Router>> New(const Config& cfg, const RouterHandlers& handlers) {
  TRY_STATUS(CheckHTTPMode(cfg.http_mode));

  auto router = std::make_unique<http::Router>();

  auto api = router->MakeGroup("/api/v1");
#ifdef NORRIN_HAVE_HEALTH
  if (auto* h = handlers.health) {
    api.GET("/health", Bind(h, &HealthHandler::Check));
  }
#endif
  // The two /system/ai routes (desktop AI settings) come here with the AI channel.

  // filament routes

  // accessory routes

  // Catalogue routes come here with the catalogue handler.

  if (auto* h = handlers.runtime) {
    api.GET("/system/runtime", Bind(h, &RuntimeHandler::GetInfo));
    api.PUT("/system/lan-access", Bind(h, &RuntimeHandler::SetLanAccess));
  }

  return router;
}

}  // namespace norrin::app
