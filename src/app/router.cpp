#include "app/router.h"

#include "accessory/handler.h"
#include "accessory/model.h"
#include "ai/handler.h"
#include "app/health.h"
#include "app/runtime.h"
#include "catalog/handler.h"
#include "filament/handler.h"
#include "http/encoding.h"
#include "http/middleware.h"
#include "webui/webui.h"

namespace norrin::app {
namespace {

// Binds a member operation of a handler object that lives until exit.
template <class H>
http::Handler Bind(H* h, http::Response (H::*op)(http::Request&)) {
  return [h, op](http::Request& req) { return (h->*op)(req); };
}

// mw for every request but those of the AI settings routes (which exist with an AI handler only).
http::Middleware ExceptAISettings(const RouterHandlers& handlers, http::Middleware mw) {
  if (!handlers.ai) return mw;
  return [mw = std::move(mw)](http::Request& req, const http::Handler& next) {
    if (req.path == "/api/v1/system/ai") return next(req);
    return mw(req, next);
  };
}

}  // namespace

core::Result<std::unique_ptr<http::Router>> New(const Config& cfg, const RouterHandlers& handlers) {
  TRY_STATUS(http::SetMode(cfg.http_mode));

  auto router = std::make_unique<http::Router>();
  router->Use(http::RequestLog());
  // Outside everything that can answer on its own (recovery, the guards), so refusals and
  // internal errors are never cached either.
  router->Use(http::NoStoreForAPI());
  router->Use(http::Recovery());
  router->Use(http::CompressAPI());
  router->Use(http::CrossOrigin(cfg.allow_origin));
  // No login protects this API, so foreign pages and rebound host names are kept out. The AI
  // settings apply a stricter rule of their own (this machine's page only) with their own answer.
  router->Use(ExceptAISettings(handlers, http::OriginGuard(cfg.allow_origin)));
  router->Use(ExceptAISettings(handlers, http::HostGuard(cfg.allowed_hosts)));

  auto api = router->MakeGroup("/api/v1");
  if (auto* h = handlers.health) {
    api.GET("/health", Bind(h, &HealthHandler::Check));
  }
  if (auto* h = handlers.ai) {
    api.GET("/system/ai", Bind(h, &ai::AIHandler::Settings));
    api.PUT("/system/ai", Bind(h, &ai::AIHandler::Settings));
  }

  if (auto* h = handlers.spoolery) {
    using filament::SpooleryHandler;
    api.GET("/spoolery/snapshot", Bind(h, &SpooleryHandler::GetSnapshot));
    api.POST("/specs", Bind(h, &SpooleryHandler::CreateSpecWithBatch));
    api.PUT("/specs/:id", Bind(h, &SpooleryHandler::UpdateSpec));
    api.POST("/specs/:id/open-spool", Bind(h, &SpooleryHandler::OpenOneSpool));
    api.POST("/specs/:id/deplete-spool", Bind(h, &SpooleryHandler::DepleteOneSpool));
    api.POST("/specs/batch-deplete", Bind(h, &SpooleryHandler::MarkSpecsDepleted));
    api.POST("/specs/batch-delete", Bind(h, &SpooleryHandler::DeleteSpecs));
    api.POST("/batches", Bind(h, &SpooleryHandler::AddBatch));
    api.PUT("/batches/:id", Bind(h, &SpooleryHandler::UpdateBatch));
    api.DELETE("/batches/:id", Bind(h, &SpooleryHandler::DeleteBatch));
    api.POST("/options", Bind(h, &SpooleryHandler::AddOption));
    api.DELETE("/options/:id", Bind(h, &SpooleryHandler::DeleteOption));
  }

  if (auto* h = handlers.accessory) {
    using accessory::AccessoryHandler;
    // The box routes take small bodies: their limit applies while the body is read.
    api.POST("/accessories/boxes/preview", Bind(h, &AccessoryHandler::PreviewBox),
             accessory::kMaxBoxBody);
    api.POST("/accessories/boxes/commit", Bind(h, &AccessoryHandler::CommitBox),
             accessory::kMaxBoxBody);
    api.GET("/accessories/snapshot", Bind(h, &AccessoryHandler::GetSnapshot));
    api.POST("/accessories", Bind(h, &AccessoryHandler::CreateItem));
    api.PUT("/accessories/:id", Bind(h, &AccessoryHandler::UpdateItem));
    api.POST("/accessories/:id/adjust-stock", Bind(h, &AccessoryHandler::AdjustStock));
    api.POST("/accessories/events/:id/undo", Bind(h, &AccessoryHandler::UndoStock));
    api.POST("/accessories/batch-delete", Bind(h, &AccessoryHandler::DeleteItems));
    api.POST("/accessories/batches", Bind(h, &AccessoryHandler::AddBatch));
    api.PUT("/accessories/batches/:id", Bind(h, &AccessoryHandler::UpdateBatch));
    api.DELETE("/accessories/batches/:id", Bind(h, &AccessoryHandler::DeleteBatch));
  }

  if (auto* h = handlers.catalog) {
    using catalog::CatalogHandler;
    api.GET("/catalog", Bind(h, &CatalogHandler::GetState));
    api.POST("/catalog/check", Bind(h, &CatalogHandler::CheckRemote));
    api.POST("/catalog/sync", Bind(h, &CatalogHandler::ApplySync));
    api.POST("/catalog/import", Bind(h, &CatalogHandler::ImportBundle));
    api.GET("/catalog/export", Bind(h, &CatalogHandler::ExportBundle));
    api.POST("/catalog/colors", Bind(h, &CatalogHandler::CreateCustomColor));
    api.PUT("/catalog/colors/:id", Bind(h, &CatalogHandler::UpdateColor));
    api.DELETE("/catalog/colors/:id", Bind(h, &CatalogHandler::DeleteOrHideColor));
    api.POST("/catalog/restore", Bind(h, &CatalogHandler::RestoreDefaults));
  }

  if (auto* h = handlers.runtime) {
    api.GET("/system/runtime", Bind(h, &RuntimeHandler::GetInfo));
    api.PUT("/system/lan-access", Bind(h, &RuntimeHandler::SetLanAccess));
  }

  // Everything else: the JSON 404 for unknown API paths, the web client for the rest.
  webui::RegisterRoutes(*router);
  return router;
}

}  // namespace norrin::app
