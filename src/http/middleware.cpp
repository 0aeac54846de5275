/*
 * Builds wrappers around request handling, each given the request and the next handler, and keeps
 * the mode that the request log reads. The guards either pass a request on or answer 403
 * themselves without calling next, while the log, the cache rule and the cross-origin rule work on
 * the response that comes back. Settings are moved into the returned lambdas and stay fixed from
 * then on; the mode is process-wide and may change between two requests.
 */
#include "http/middleware.h"

#include <arpa/inet.h>

#include <atomic>
#include <chrono>
#include <exception>

#include "core/log.h"
#include "core/strings.h"
#include "http/envelope.h"

namespace norrin::http {
namespace {

enum class ModeKind { kDebug, kRelease, kTest };
// Atomic because requests may read it on several threads while SetMode stores a new value.
std::atomic<ModeKind> g_mode{ModeKind::kRelease};

bool IsAIPath(std::string_view path) {
  return path.starts_with("/api/v1/ai/") || path == "/api/v1/system/ai";
}

bool IsChangingMethod(std::string_view m) {
  return m == "POST" || m == "PUT" || m == "PATCH" || m == "DELETE";
}

// Empty text is refused, which is how "nas:" with a colon but no port fails in the host checks.
bool AllDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Reports presence apart from the value, since a header sent empty must not count as absent:
// OriginGuard refuses an empty Sec-Fetch-Site instead of falling back to Origin.
std::string_view FindHeader(const Request& req, std::string_view name, bool& found) {
  found = req.HasHeader(name);
  return req.Header(name);
}

Response Empty(int status) {
  Response res;
  res.status = status;
  return res;
}

}  // namespace

core::Status ValidateMode(std::string_view mode) {
  if (mode == kModeDebug || mode == kModeRelease || mode == kModeTest) return core::Ok();
  std::string msg = "无效的 HTTP 模式 \"";
  msg += mode;
  msg += "\"，可选值为 debug、release、test";
  return core::Err(core::Error(std::move(msg)));
}

core::Status SetMode(std::string_view mode) {
  // A bad mode returns here and leaves the earlier one in force, so the choice below may treat
  // whatever is not debug or test as release.
  TRY_STATUS(ValidateMode(mode));
  ModeKind kind = mode == kModeDebug  ? ModeKind::kDebug
                  : mode == kModeTest ? ModeKind::kTest
                                      : ModeKind::kRelease;
  g_mode.store(kind);
  if (kind == ModeKind::kDebug) core::Log("[HTTP] 调试模式已开启，请求日志包含查询参数与响应大小");
  return core::Ok();
}

std::string Mode() {
  switch (g_mode.load()) {
    case ModeKind::kDebug:
      return std::string(kModeDebug);
    case ModeKind::kTest:
      return std::string(kModeTest);
    case ModeKind::kRelease:
      break;
  }
  return std::string(kModeRelease);
}

Middleware RequestLog() {
  return [](Request& req, const Handler& next) {
    const auto start = std::chrono::steady_clock::now();
    // The line is written after next returns, so an exception that escapes next leaves no line.
    // Recovery has to sit inside this middleware for such requests to show up as 500.
    Response res = next(req);
    const ModeKind mode = g_mode.load(std::memory_order_relaxed);
    if (mode == ModeKind::kTest) return res;
    // A failure after the client went away (its context was cancelled) is no server fault: it is
    // logged as 499, as common servers do.
    const int status = res.status >= 500 && req.Ctx().Done() ? 499 : res.status;
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    // Both arms must be views: a mixed ternary would build a temporary string and dangle.
    const std::string_view client =
        req.remote_addr.empty() ? std::string_view("-") : std::string_view(req.remote_addr);
    if (mode == ModeKind::kDebug) {
      core::Log("[HTTP] {} | {:9.3f}ms | {} | {} {}{}{} | {} bytes", status, ms, client, req.method,
                req.path, req.query.empty() ? "" : "?", req.query, res.Body().size());
    } else {
      core::Log("[HTTP] {} | {:9.3f}ms | {} | {} {}", status, ms, client, req.method, req.path);
    }
    return res;
  };
}

// The exception's text goes to the log only; the client gets the same fixed envelope for both
// kinds of catch.
Response CallRecovering(const Handler& handler, Request& req) {
  try {
    return handler(req);
  } catch (const std::exception& e) {
    core::Log("[Recovery] 处理 {} {} 时发生异常: {}", req.method, req.path, e.what());
  } catch (...) {
    core::Log("[Recovery] 处理 {} {} 时发生未知异常", req.method, req.path);
  }
  return Envelope(500, 50001, "服务器内部错误");
}

Middleware Recovery() {
  return [](Request& req, const Handler& next) { return CallRecovering(next, req); };
}

Middleware CrossOrigin(std::string allow_origin) {
  return [allow_origin = std::move(allow_origin)](Request& req, const Handler& next) {
    // AI paths return inside this block whatever the method, so the header code below cannot reach
    // them even with allow_origin set.
    if (IsAIPath(req.path)) {
      if (req.method == "OPTIONS") return Empty(403);
      return next(req);
    }
    // A preflight is answered without calling next, but still runs through the header code below,
    // which is what makes the 204 useful to a browser.
    Response res = req.method == "OPTIONS" ? Empty(204) : next(req);
    if (!allow_origin.empty()) {
      res.SetHeader("Access-Control-Allow-Origin", allow_origin);
      res.SetHeader("Access-Control-Allow-Methods", "GET, POST, PUT, PATCH, DELETE, OPTIONS");
      res.SetHeader("Access-Control-Allow-Headers", "Content-Type, Authorization");
    }
    return res;
  };
}

Middleware OriginGuard(std::string allow_origin) {
  // Decided once, when the middleware is built, so the returned lambda has no check left to make.
  if (allow_origin == "*") {
    return [](Request& req, const Handler& next) { return next(req); };
  }
  return [allow_origin = std::move(allow_origin)](Request& req, const Handler& next) {
    if (!IsChangingMethod(req.method)) return next(req);
    bool allowed = true;
    bool has_fetch_site = false;
    const std::string_view fetch_site = FindHeader(req, "Sec-Fetch-Site", has_fetch_site);
    if (has_fetch_site) {
      allowed = fetch_site == "same-origin" || fetch_site == "none";
    } else if (const std::string_view origin = req.Header("Origin"); !origin.empty()) {
      const std::string_view host = req.Host();
      const bool same_origin =
          !host.empty() &&
          ((origin.starts_with("http://") && core::EqualFoldASCII(origin.substr(7), host)) ||
           (origin.starts_with("https://") && core::EqualFoldASCII(origin.substr(8), host)));
      allowed = same_origin || (!allow_origin.empty() && origin == allow_origin);
    }
    if (allowed) return next(req);
    return Envelope(403, 40301, "已拒绝来自其他网页的修改请求");
  };
}

// Judges the text alone and looks nothing up. A leading bracket commits it to the IPv6 branch,
// which never falls through to the IPv4 one.
bool IsAddressHost(std::string_view h) {
  std::string host;
  if (!h.empty() && h.front() == '[') {
    const size_t close = h.find(']');
    if (close == std::string_view::npos) return false;
    const std::string_view rest = h.substr(close + 1);
    // Only nothing or a colon with digits may follow the bracket: "[::1]:8080" leaves ":8080" here
    // and passes.
    if (!rest.empty() && !(rest.front() == ':' && AllDigits(rest.substr(1)))) return false;
    host.assign(h.substr(1, close - 1));
    in6_addr a6{};
    return inet_pton(AF_INET6, host.c_str(), &a6) == 1;
  }
  const size_t colon = h.find(':');
  if (colon != std::string_view::npos) {
    if (!AllDigits(h.substr(colon + 1))) return false;  // also refuses a bare IPv6 literal
    h = h.substr(0, colon);
  }
  if (core::EqualFoldASCII(h, "localhost")) return true;
  // inet_pton wants a NUL-terminated string, which a view cut from a longer header is not.
  host.assign(h);
  in_addr a4{};
  return inet_pton(AF_INET, host.c_str(), &a4) == 1;
}

bool IsAllowedHost(std::string_view h, const std::vector<std::string>& allowed_hosts) {
  if (IsAddressHost(h)) return true;
  for (const std::string& allowed : allowed_hosts) {
    // Comes before the name is parsed, so with "*" even a malformed Host such as "a b" passes.
    if (allowed == "*") return true;
  }
  const size_t colon = h.find(':');
  if (colon != std::string_view::npos) {
    if (!AllDigits(h.substr(colon + 1))) return false;
    h = h.substr(0, colon);
  }
  if (h.ends_with('.')) h.remove_suffix(1);  // the absolute form of the same name
  if (h.empty()) return false;
  // Has to run before the single-label rule below, or "[evil]" and "a b" would pass as names
  // without a dot.
  for (char c : h) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '.' || c == '_';
    if (!ok) return false;
  }
  if (h.find('.') == std::string_view::npos) return true;  // "nas", a compose service name
  const std::string lower = core::ToLowerASCII(h);
  for (std::string_view zone : {".local", ".lan", ".home.arpa", ".internal"}) {
    // The name must be longer than the zone, so a bare ".local" fails, and the zone's leading dot
    // keeps "x.notlan" out.
    if (lower.size() > zone.size() && lower.ends_with(zone)) return true;
  }
  // The port and one trailing dot are gone by now, so an entry has to be a bare name:
  // "inventory.example.com" matches "inventory.example.com:443".
  for (const std::string& allowed : allowed_hosts) {
    if (core::EqualFoldASCII(allowed, lower)) return true;
  }
  return false;
}

Middleware HostGuard(std::vector<std::string> allowed_hosts) {
  return [allowed_hosts = std::move(allowed_hosts)](Request& req, const Handler& next) {
    const std::string_view host = req.Host();
    if (host.empty() || IsAllowedHost(host, allowed_hosts)) return next(req);
    return Envelope(403, 40301,
                    "请使用本机或局域网地址访问；如需通过其他域名访问，请将该域名加入环境变量 "
                    "APP_ALLOWED_HOSTS（逗号分隔）");
  };
}

Middleware NoStoreForAPI() {
  return [](Request& req, const Handler& next) {
    Response res = next(req);
    // Checked after next, because only the finished response shows whether the handler set its own
    // value.
    if (req.path.starts_with("/api/") && res.GetHeader("Cache-Control").empty()) {
      res.headers.emplace_back("Cache-Control", "no-store");
    }
    return res;
  };
}

}  // namespace norrin::http
