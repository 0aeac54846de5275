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
    Group& Handle(std::string_view method, std::string_view path, Handler h);
    Group& GET(std::string_view path, Handler h) { return Handle("GET", path, std::move(h)); }
    Group& POST(std::string_view path, Handler h) { return Handle("POST", path, std::move(h)); }
    Group& PUT(std::string_view path, Handler h) { return Handle("PUT", path, std::move(h)); }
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
  void Handle(std::string_view method, std::string_view path, Handler h);
  void SetFallback(Handler h);

  // Routes one request through the middleware chain to its handler or the fallback.
  Response Serve(Request& req) const;
  // The router as a plain handler (the router must outlive it).
  Handler AsHandler() const {
    return [this](Request& r) { return Serve(r); };
  }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace norrin::http
