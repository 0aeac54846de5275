// The middlewares of the main router (request log, recovery, cross-origin rules, the origin and
// host guards that keep foreign web pages away from an API without login) and the HTTP layer's
// diagnostic mode.
#pragma once

#include <string>
#include <string_view>
#include <vector>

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
// Keeps other web pages from changing data through the visitor's browser (this API has no login).
// For POST, PUT, PATCH and DELETE: with "Sec-Fetch-Site" present only "same-origin" and "none"
// pass; otherwise an "Origin" passes when its host equals the request's Host or it equals
// allow_origin; a request with neither (scripts, the command line) passes. Refused with 403 /
// 40301. Off when allow_origin is "*". Behind a proxy that rewrites Host the browser's
// Sec-Fetch-Site still tells a same-origin write apart.
Middleware OriginGuard(std::string allow_origin);
// Refuses a Host that is not an IP literal, "localhost", a single-label name ("nas"), a name under
// .local, .lan, .home.arpa or .internal, or one of allowed_hosts (403 / 40301, naming the variable
// that extends the list); this stops DNS rebinding. "*" in allowed_hosts allows every name; a
// missing Host passes.
Middleware HostGuard(std::vector<std::string> allowed_hosts);
// "Cache-Control: no-store" on every API answer that does not choose its own.
Middleware NoStoreForAPI();

// True when host (the Host header without the port) is an IPv4 literal, a bracketed IPv6 literal
// or "localhost".
bool IsAddressHost(std::string_view host_header);
// True when the Host header names a host the guard above lets through.
bool IsAllowedHost(std::string_view host_header, const std::vector<std::string>& allowed_hosts);

}  // namespace norrin::http
