/*
 * Decides per request whether an answer goes out in gzip, and keeps its headers in step with that
 * choice. Fresh answers are compressed after their handler has run; cached ones pick a ready-made
 * form instead.
 */
#include "http/encoding.h"

#include "core/compress.h"
#include "core/strings.h"
#include "http/envelope.h"

namespace norrin::http {

bool Accepts(const Request& req, std::string_view coding) {
  return core::CodingWeight(req.Header("Accept-Encoding"), coding) > 0;
}

void VaryOnEncoding(Response& res) {
  for (auto& [name, value] : res.headers) {
    if (!core::EqualFoldASCII(name, "Vary")) continue;
    // "Origin" becomes "Origin, Accept-Encoding"; a field already naming it, in any case, stays.
    if (core::ToLowerASCII(value).find("accept-encoding") == std::string::npos) {
      value += ", Accept-Encoding";
    }
    return;
  }
  res.headers.emplace_back("Vary", "Accept-Encoding");
}

void CompressAnswer(const Request& req, Response& res) {
  if (res.status == 204 || res.status == 304 || (res.status >= 100 && res.status < 200)) return;
  if (!res.GetHeader("Content-Encoding").empty()) return;
  const std::string_view body = res.Body();
  if (body.size() < kCompressMinBytes) return;
  // Set even when gzip is refused, or a shared cache could hand one client's coding to another.
  VaryOnEncoding(res);
  if (!Accepts(req, "gzip")) return;
  // Compress before clearing the other two: body may be a view into either.
  res.body = core::Gzip(body);
  res.static_body = {};
  res.shared_body = nullptr;
  res.SetHeader("Content-Encoding", "gzip");
  if (const std::string_view etag = res.GetHeader("ETag"); etag.starts_with('"')) {
    res.SetHeader("ETag", "W/" + std::string(etag));
  }
}

Middleware CompressAPI() {
  return [](Request& req, const Handler& next) {
    Response res = next(req);
    if (req.path.starts_with("/api/")) CompressAnswer(req, res);
    return res;
  };
}

Response CachedAnswer(const Request& req, const std::shared_ptr<const core::SharedAnswer>& answer) {
  core::SharedReply r = core::ChooseReply(*answer, req.Header("If-None-Match"),
                                          req.Header("Accept-Encoding"), kJSONContentType);
  Response res;
  res.status = r.status;
  res.headers = std::move(r.headers);
  // Points at the body but shares ownership of the whole answer, keeping it alive while sent.
  if (r.body != nullptr) res.shared_body = std::shared_ptr<const std::string>(answer, r.body);
  return res;
}

}  // namespace norrin::http
