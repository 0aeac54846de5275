/*
 * Builds the API's JSON answers and turns service errors into HTTP statuses. Bodies with data are
 * written by a callback into one buffer, which then moves into the response uncopied.
 */
#include "http/envelope.h"

#include <array>

#include "core/strings.h"

namespace norrin::http {
namespace {

Response JSONResponse(int status, std::string body) {
  Response res;
  res.status = status;
  res.headers.emplace_back("Content-Type", std::string(kJSONContentType));
  res.body = std::move(body);
  return res;
}

// The size must match the entries: IsOneOf dereferences each one, and a short list would leave
// null pointers. A new error value belongs in one of these lists, or it is answered with 500.
constexpr std::array<const core::ErrorValue*, 6> kNotFoundValues = {
    &core::kErrSpecNotFound,      &core::kErrBatchNotFound,
    &core::kErrOptionNotFound,    &core::kErrCatalogColorNotFound,
    &core::kErrAccessoryNotFound, &core::kErrAccessoryBatchNotFound,
};

constexpr std::array<const core::ErrorValue*, 6> kConflictValues = {
    &core::kErrBoxConflict, &core::kErrNoSealedSpool,          &core::kErrNoSpoolInStock,
    &core::kErrUndoRefused, &core::kErrNegativeAccessoryStock, &core::kErrDockerLanSwitch,
};

template <size_t N>
bool IsOneOf(const core::Error& err, const std::array<const core::ErrorValue*, N>& values) {
  for (const auto* v : values) {
    if (err.Is(*v)) return true;
  }
  return false;
}

// The envelope with data, written into body after emptying it.
Response EnvelopeInto(std::string body, int status, int code, std::string_view message,
                      const std::function<void(core::JsonWriter&)>& write_data) {
  // Emptying drops an earlier answer's text, which the writer would otherwise add to.
  body.clear();
  core::JsonWriter w(body);
  // The key is left waiting for its value, so write_data must write exactly one value, even if
  // only null or an empty list.
  w.BeginObject().Field("code", code).Field("message", message).Key("data");
  write_data(w);
  w.EndObject();
  return JSONResponse(status, std::move(body));
}

}  // namespace

Response Envelope(int status, int code, std::string_view message) {
  std::string body;
  core::JsonWriter w(body);
  w.BeginObject().Field("code", code).Field("message", message).EndObject();
  return JSONResponse(status, std::move(body));
}

Response EnvelopeWithData(int status, int code, std::string_view message,
                          const std::function<void(core::JsonWriter&)>& write_data) {
  return EnvelopeInto(std::string(), status, code, message, write_data);
}

Response OKWith(const std::function<void(core::JsonWriter&)>& write_data) {
  return EnvelopeInto(std::string(), 200, 0, "ok", write_data);
}

Response OKWith(std::string buffer, const std::function<void(core::JsonWriter&)>& write_data) {
  return EnvelopeInto(std::move(buffer), 200, 0, "ok", write_data);
}

Response WriteServiceError(const Request& /*req*/, const core::Error& err) {
  // Error::Is decides, not the text, so a wrapped error keeps its status and its longer message.
  if (err.Is(core::kErrValidation)) return Envelope(400, 40001, err.message());
  if (IsOneOf(err, kNotFoundValues)) return Envelope(404, 40401, err.message());
  if (IsOneOf(err, kConflictValues)) return Envelope(409, 40901, err.message());
  return Envelope(500, 50001, err.message());
}

tl::expected<int64_t, Response> ParseIDParam(const Request& req, std::string_view name) {
  int64_t id = 0;
  // Two ways to fail: "abc" doesn't parse, while "0" and "-3" parse but are not above zero.
  if (core::ParseInt64(req.Param(name), id) && id > 0) return id;
  return tl::unexpected(BadRequest("无效的 ID 参数"));
}

}  // namespace norrin::http
