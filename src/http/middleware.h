// The middlewares of the main router (request log, recovery, cross-origin rules, the origin and
// host guards that keep foreign web pages away from an API without login) and the HTTP layer's
// diagnostic mode.
#pragma once

#include <string>
#include <string_view>

#include "core/result.h"
#include "http/router.h"

namespace norrin::http {

// Diagnostic modes of the HTTP layer:
//   "release" (the default): one log line per request: status, duration, client, method, path.
//   "debug":   the same line with the query text and the answer's size, and a warning at start-up
//              that debug output is on.
//   "test":    no request lines, so test output stays readable; recovered exceptions are still
//              logged in every mode.
inline constexpr std::string_view kModeDebug = "debug";
inline constexpr std::string_view kModeRelease = "release";
inline constexpr std::string_view kModeTest = "test";

// Ok for the three accepted modes; otherwise an error naming the bad value and the accepted ones.
core::Status ValidateMode(std::string_view mode);
// Validates and sets the process-wide mode.
core::Status SetMode(std::string_view mode);
std::string Mode();

// One log line per request (see the modes above).
Middleware RequestLog();
// An exception escaping a handler is logged and answered with HTTP 500, code 50001.
Middleware Recovery();
// Calls handler the way Recovery does; the server uses it too, so that a handler served without
// the middleware chain cannot end the process either.
Response CallRecovering(const Handler& handler, Request& req);
// Cross-origin headers. The AI paths ("/api/v1/ai/..." and "/api/v1/system/ai") never get them and
// their preflight is refused with 403. Elsewhere an OPTIONS preflight ends with 204, and the
// Access-Control-* headers are added only when allow_origin is set: empty means same-origin only.
Middleware CrossOrigin(std::string allow_origin);
// Refuses a changing request (POST, PUT, PATCH, DELETE) whose Origin is neither this server's own
// origin nor allow_origin, with 403 / 40301. Off when allow_origin is "*"; requests without an
// Origin (scripts, the command line) pass.
Middleware OriginGuard(std::string allow_origin);
// In "desktop" mode, refuses a Host that is not an IP address literal or "localhost" (403 / 40301),
// which stops DNS rebinding; a missing Host passes. Other modes do not check.
Middleware HostGuard(std::string runtime_mode);

// True when host (the Host header without the port) is an IPv4 literal, a bracketed IPv6 literal
// or "localhost". Exposed for the guard's tests.
bool IsAddressHost(std::string_view host_header);

}  // namespace norrin::http
