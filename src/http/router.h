// Method + path routing: groups with a prefix, ":name" parameters beside static segments (a static
// segment always wins), middleware before every handler and the fallback, and one fallback.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "http/request.h"

namespace norrin::http {

// A middleware runs before the handler; it answers itself or calls next.
using Middleware = std::function<Response(Request&, const Handler& next)>;

class Router {
 public:
  class Group {
   public:
    // max_body_bytes: the route's own body limit, applied while the body is read (0 = the
    // server's cap).
    Group& Handle(std::string_view method, std::string_view path, Handler h,
                  size_t max_body_bytes = 0);
    Group& GET(std::string_view path, Handler h) { return Handle("GET", path, std::move(h)); }
    Group& POST(std::string_view path, Handler h, size_t max_body_bytes = 0) {
      return Handle("POST", path, std::move(h), max_body_bytes);
    }
    Group& PUT(std::string_view path, Handler h, size_t max_body_bytes = 0) {
      return Handle("PUT", path, std::move(h), max_body_bytes);
    }
    Group& DELETE(std::string_view path, Handler h) { return Handle("DELETE", path, std::move(h)); }
    // Middleware for the routes registered on this group afterwards (after the router's own).
    Group& Use(Middleware mw);
    // A nested group below this one's prefix, inheriting its middleware.
    Group MakeGroup(std::string_view prefix) const;

   private:
    friend class Router;
    Group(Router* r, std::string prefix) : router_(r), prefix_(std::move(prefix)) {}
    Router* router_;
    std::string prefix_;
    std::vector<Middleware> middlewares_;
  };

  Router();
  ~Router();
  Router(const Router&) = delete;
  Router& operator=(const Router&) = delete;

  void Use(Middleware mw);
  Group MakeGroup(std::string prefix);
  void Handle(std::string_view method, std::string_view path, Handler h, size_t max_body_bytes = 0);
  void SetFallback(Handler h);

  // Routes one request through the middleware chain to its handler or the fallback.
  Response Serve(Request& req) const;
  // The router as a plain handler (the router must outlive it).
  Handler AsHandler() const {
    return [this](Request& r) { return Serve(r); };
  }
  // The body limit of the route a request would reach; 0 when it has none of its own.
  size_t BodyLimitFor(std::string_view method, std::string_view path) const;
  // The limits for the server (the router must outlive it).
  std::function<size_t(std::string_view, std::string_view)> AsBodyLimit() const {
    return [this](std::string_view m, std::string_view p) { return BodyLimitFor(m, p); };
  }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace norrin::http
