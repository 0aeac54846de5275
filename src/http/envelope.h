// The JSON envelope of every API answer ({"code","message","data"}), the one mapping of service
// errors to HTTP statuses, and the shared path-id parser.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/error.h"
#include "core/json_writer.h"
#include "core/result.h"
#include "http/request.h"

namespace norrin::http {

inline constexpr std::string_view kJSONContentType = "application/json; charset=utf-8";

// {"code":code,"message":message} with the given HTTP status and no data.
Response Envelope(int status, int code, std::string_view message);
// 200 {"code":0,"message":"ok","data":...}; data written by a callback.
Response OKWith(const std::function<void(core::JsonWriter&)>& write_data);
// The same, written into buffer (emptied first), whose storage the body then keeps.
Response OKWith(std::string buffer, const std::function<void(core::JsonWriter&)>& write_data);
template <class T>
Response OK(const T& data) {
  return OKWith([&](core::JsonWriter& w) { WriteJson(w, data); });
}
// {"code":code,"message":message,"data":...} with any status (the health check's 503).
Response EnvelopeWithData(int status, int code, std::string_view message,
                          const std::function<void(core::JsonWriter&)>& write_data);
// 400, code 40001, the handler's own message.
inline Response BadRequest(std::string_view message) { return Envelope(400, 40001, message); }

// Maps a service error: validation 400/40001, not-found 404/40401, conflict 409/40901,
// anything else 500/50001; the message is the error's full text, no data.
Response WriteServiceError(const Request& req, const core::Error& err);

// The common end of a handler: the service's failure through the mapping, or 200 with its result.
template <class T>
Response Answer(const Request& req, const core::Result<T>& result) {
  if (!result) return WriteServiceError(req, result.error());
  return OK(*result);
}

// Reads path parameter name as a positive int64 (leading sign accepted). On failure the result
// holds the 400 answer "无效的 ID 参数" to send back.
tl::expected<int64_t, Response> ParseIDParam(const Request& req, std::string_view name);

}  // namespace norrin::http
