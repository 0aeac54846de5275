/*
 * Finds the handler for a method and path in one tree of path segments per method, then runs it
 * behind the middleware. Group registration joins the prefix and wraps the group's middleware
 * around the handler before Router::Handle() adds the route; Serve() matches first, then Run()
 * steps through the router's own middleware to the handler or fallback. Nothing here is locked, so
 * routes and middleware have to be in place before several threads serve requests.
 */
#include "http/router.h"

#include <map>
#include <utility>

namespace norrin::http {
namespace {

// The segments are views into path, which must outlive them. "/a/b" gives "a" and "b"; "/a/" gives
// "a" and an empty segment, so it is a different route from "/a"; "/" gives none.
std::vector<std::string_view> SplitPath(std::string_view path) {
  std::vector<std::string_view> segs;
  if (!path.empty() && path.front() == '/') path.remove_prefix(1);
  if (path.empty()) return segs;
  while (true) {
    size_t slash = path.find('/');
    segs.push_back(path.substr(0, slash));
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return segs;
}

// One path segment of one method's tree. Static children are tried before the parameter child, so
// "/specs/batch-delete" never reaches "/specs/:id" while both fit.
struct Node {
  std::map<std::string, std::unique_ptr<Node>, std::less<>> statics;
  std::unique_ptr<Node> param;
  std::string param_name;
  Handler handler;
  size_t max_body_bytes = 0;
};

// Depth-first with backtracking: if the static child leads to no handler, the parameter child gets
// its turn. params is restored after a failed branch, so on success it holds only the values along
// the route found.
bool Match(const Node& node, const std::vector<std::string_view>& segs, size_t i,
           std::vector<std::pair<std::string, std::string>>& params, const Node*& found) {
  if (i == segs.size()) {
    if (!node.handler) return false;
    found = &node;
    return true;
  }
  if (auto it = node.statics.find(segs[i]); it != node.statics.end()) {
    if (Match(*it->second, segs, i + 1, params, found)) return true;
  }
  if (node.param && !segs[i].empty()) {
    params.emplace_back(node.param_name, std::string(segs[i]));
    if (Match(*node.param, segs, i + 1, params, found)) return true;
    params.pop_back();
  }
  return false;
}

Response DefaultFallback(Request&) {
  Response res;
  res.status = 404;
  res.headers.emplace_back("Content-Type", "text/plain; charset=utf-8");
  res.body = "404 Not Found";
  return res;
}

// "/api/" with "health" gives "/api/health"; two empty parts give "/".
std::string JoinPath(std::string_view prefix, std::string_view path) {
  std::string out(prefix);
  while (!out.empty() && out.back() == '/') out.pop_back();
  if (!path.empty() && path.front() != '/') out += '/';
  out += path;
  if (out.empty()) out.push_back('/');
  return out;
}

// Wraps from last to first, so that the first one registered becomes the outermost: {a, b} around
// h gives a(b(h)).
Handler WrapAll(const std::vector<Middleware>& mws, Handler h) {
  for (auto it = mws.rbegin(); it != mws.rend(); ++it) {
    h = [mw = *it, next = std::move(h)](Request& req) { return mw(req, next); };
  }
  return h;
}

}  // namespace

struct Router::Impl {
  std::map<std::string, Node, std::less<>> trees;  // by method
  std::vector<Middleware> middlewares;
  Handler fallback = DefaultFallback;

  // Runs middleware i onwards, then target. The step lives on the stack and the lambda captures
  // only its address, so no allocation happens per request.
  struct Step {
    const Impl* impl;
    size_t index;
    const Handler* target;
  };
  Response Run(size_t index, Request& req, const Handler& target) const {
    if (index == middlewares.size()) return target(req);
    Step step{this, index, &target};
    // next refers to step in this frame, so a middleware may call it only before it returns and
    // must not store it.
    Handler next = [&step](Request& r) { return step.impl->Run(step.index + 1, r, *step.target); };
    return middlewares[index](req, next);
  }
};

Router::Router() : impl_(std::make_unique<Impl>()) {}
Router::~Router() = default;

void Router::Use(Middleware mw) { impl_->middlewares.push_back(std::move(mw)); }

Router::Group Router::MakeGroup(std::string prefix) { return Group(this, std::move(prefix)); }

void Router::Handle(std::string_view method, std::string_view path, Handler h,
                    size_t max_body_bytes) {
  Node* node = &impl_->trees[std::string(method)];
  for (std::string_view seg : SplitPath(path)) {
    if (!seg.empty() && seg.front() == ':') {
      // Routes that share this position share the parameter's name, and the first one registered
      // sets it.
      if (!node->param) {
        node->param = std::make_unique<Node>();
        node->param_name = std::string(seg.substr(1));
      }
      node = node->param.get();
    } else {
      auto it = node->statics.find(seg);
      if (it == node->statics.end()) {
        it = node->statics.emplace(std::string(seg), std::make_unique<Node>()).first;
      }
      node = it->second.get();
    }
  }
  // Registering the same method and path again replaces the handler and its limit.
  node->handler = std::move(h);
  node->max_body_bytes = max_body_bytes;
}

void Router::SetFallback(Handler h) { impl_->fallback = h ? std::move(h) : DefaultFallback; }

Response Router::Serve(Request& req) const {
  const Handler* target = &impl_->fallback;
  if (auto tree = impl_->trees.find(req.method); tree != impl_->trees.end()) {
    std::vector<std::pair<std::string, std::string>> params;
    const Node* found = nullptr;
    if (Match(tree->second, SplitPath(req.path), 0, params, found)) {
      target = &found->handler;
      req.params = std::move(params);
    }
  }
  // The target is fixed before any middleware runs: middleware sees req.params, but changing
  // req.path no longer picks another route.
  return impl_->Run(0, req, *target);
}

size_t Router::BodyLimitFor(std::string_view method, std::string_view path) const {
  const auto tree = impl_->trees.find(method);
  if (tree == impl_->trees.end()) return 0;
  std::vector<std::pair<std::string, std::string>> params;
  const Node* found = nullptr;
  // The same match as in Serve(), so for an equal method and path the limit belongs to the route
  // that will run.
  if (!Match(tree->second, SplitPath(path), 0, params, found)) return 0;
  return found->max_body_bytes;
}

Router::Group& Router::Group::Use(Middleware mw) {
  middlewares_.push_back(std::move(mw));
  return *this;
}

Router::Group Router::Group::MakeGroup(std::string_view prefix) const {
  Group g(router_, JoinPath(prefix_, prefix));
  // A copy: middleware added to the parent later does not reach this group.
  g.middlewares_ = middlewares_;
  return g;
}

Router::Group& Router::Group::Handle(std::string_view method, std::string_view path, Handler h,
                                     size_t max_body_bytes) {
  router_->Handle(method, JoinPath(prefix_, path), WrapAll(middlewares_, std::move(h)),
                  max_body_bytes);
  return *this;
}

}  // namespace norrin::http
