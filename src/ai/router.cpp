/*
 * Builds the route table of the AI channel. NewAI turns member functions of the given handler
 * objects into http::Handler values with Bind, wraps each of them except pairing in the guard that
 * AIHandler::Require returns for a scope and an action, and registers them in one group.
 * RecoverEmpty is installed for the whole router and turns an exception into an answer. A handler
 * that was not supplied becomes an empty http::Handler, and route then skips it.
 */
#include "ai/router.h"

#include <exception>

#include "accessory/handler.h"
#include "accessory/model.h"
#include "ai/handler.h"
#include "core/log.h"
#include "filament/handler.h"

namespace norrin::ai {
namespace {

// Captures the bare pointer h without owning it, so the handler object must outlive the router
// that holds the result.
template <class H>
http::Handler Bind(H* h, http::Response (H::*op)(http::Request&)) {
  return [h, op](http::Request& req) { return (h->*op)(req); };
}

http::Handler Guarded(http::Middleware guard, http::Handler next) {
  // Next is handed to the guard as an argument, not called here, so it runs only if the guard
  // calls it.
  return [guard = std::move(guard), next = std::move(next)](http::Request& req) {
    return guard(req, next);
  };
}

// The channel's only middleware: a failing handler gives an empty 500 and a line on stderr.
http::Response RecoverEmpty(http::Request& req, const http::Handler& next) {
  try {
    return next(req);
  } catch (const std::exception& e) {
    core::Log("AI 通道处理请求时发生异常: {} {}: {}", req.method, req.path, e.what());
  } catch (...) {
    core::Log("AI 通道处理请求时发生异常: {} {}", req.method, req.path);
  }
  // Every route that can fail this way is the pairing or a guarded one, whose answers are never
  // stored.
  http::Response res;
  res.status = 500;
  res.SetHeader("Cache-Control", "no-store");
  return res;
}

}  // namespace

std::unique_ptr<http::Router> NewAI(const AIRouterHandlers& h) {
  auto router = std::make_unique<http::Router>();
  router->Use(RecoverEmpty);
  // Without an AIHandler there is no guard to build and nothing to pair with, so the router goes
  // back without routes.
  if (!h.ai) return router;
  AIHandler& ai = *h.ai;
  auto g = router->MakeGroup("/api/v1/ai");
  // max_body_bytes as on the main API: the box routes' limit applies while the body is read.
  auto route = [&](std::string_view method, std::string_view path, const char* scope,
                   const char* action, http::Handler next, size_t max_body_bytes = 0) {
    if (next) {
      g.Handle(method, path, Guarded(ai.Require(scope, action), std::move(next)), max_body_bytes);
    }
  };
  using accessory::AccessoryHandler;
  using filament::SpooleryHandler;
  auto* sp = h.spoolery;
  auto* ac = h.accessory;
  auto bind_sp = [&](http::Response (SpooleryHandler::*op)(http::Request&)) {
    return sp ? Bind(sp, op) : http::Handler();
  };
  auto bind_ac = [&](http::Response (AccessoryHandler::*op)(http::Request&)) {
    return ac ? Bind(ac, op) : http::Handler();
  };

  // Registered directly and not through route: pairing is where a client gets its key, so it
  // cannot be asked for one.
  g.POST("/pair", Bind(&ai, &AIHandler::Pair));
  route("GET", "/health", "read", "status", h.health);
  route("GET", "/spoolery/snapshot", "read", "filaments", bind_sp(&SpooleryHandler::GetSnapshot));
  route("GET", "/accessories/snapshot", "read", "accessories",
        bind_ac(&AccessoryHandler::GetSnapshot));
  route("GET", "/catalog", "read", "catalog", h.catalog_state);
  // Preview asks for the read scope although it is a POST; the commit below asks for entry.
  route("POST", "/accessories/boxes/preview", "read", "box-preview",
        bind_ac(&AccessoryHandler::PreviewBox), accessory::kMaxBoxBody);
  route("POST", "/accessories/boxes/commit", "entry", "box", bind_ac(&AccessoryHandler::CommitBox),
        accessory::kMaxBoxBody);
  route("POST", "/accessories", "entry", "accessory-add", bind_ac(&AccessoryHandler::CreateItem));
  route("POST", "/accessories/batches", "entry", "restock", bind_ac(&AccessoryHandler::AddBatch));
  route("POST", "/specs", "entry", "filament-add", bind_sp(&SpooleryHandler::CreateSpecWithBatch));
  route("POST", "/batches", "entry", "purchase", bind_sp(&SpooleryHandler::AddBatch));
  route("POST", "/accessories/:id/adjust-stock", "stock", "adjust",
        bind_ac(&AccessoryHandler::AdjustStock));
  route("POST", "/specs/:id/open-spool", "stock", "open", bind_sp(&SpooleryHandler::OpenOneSpool));
  route("POST", "/specs/:id/deplete-spool", "stock", "deplete",
        bind_sp(&SpooleryHandler::DepleteOneSpool));
  return router;
}

}  // namespace norrin::ai
