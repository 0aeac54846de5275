#include "http/encoding.h"

#include <charconv>

#include "core/compress.h"
#include "core/strings.h"

namespace norrin::http {
namespace {

// "q=0.5" (the name without case); false when it is another parameter or a malformed weight.
bool ParseWeight(std::string_view param, double& q, bool& malformed) {
  param = core::TrimSpace(param);
  if (param.size() < 2 || (param[0] != 'q' && param[0] != 'Q') || param[1] != '=') return false;
  const std::string_view v = core::TrimSpace(param.substr(2));
  double parsed = -1;
  const auto r = std::from_chars(v.data(), v.data() + v.size(), parsed);
  if (v.empty() || r.ec != std::errc() || r.ptr != v.data() + v.size() || parsed < 0 ||
      parsed > 1) {
    malformed = true;
    return true;
  }
  q = parsed;
  return true;
}

}  // namespace

double CodingWeight(std::string_view header, std::string_view coding) {
  double own = -1;
  double star = -1;
  while (!header.empty()) {
    const size_t comma = header.find(',');
    std::string_view item = header.substr(0, comma);
    header = comma == std::string_view::npos ? std::string_view() : header.substr(comma + 1);
    const size_t semi = item.find(';');
    const std::string_view name = core::TrimSpace(item.substr(0, semi));
    if (name.empty()) continue;
    double q = 1;
    bool malformed = false;
    for (std::string_view params = semi == std::string_view::npos ? "" : item.substr(semi + 1);
         !params.empty();) {
      const size_t next = params.find(';');
      if (ParseWeight(params.substr(0, next), q, malformed)) break;
      params = next == std::string_view::npos ? std::string_view() : params.substr(next + 1);
    }
    if (malformed) continue;
    if (core::EqualFoldASCII(name, coding)) {
      own = q;
    } else if (name == "*") {
      star = q;
    }
  }
  if (own >= 0) return own;
  return star >= 0 ? star : 0;
}

bool Accepts(const Request& req, std::string_view coding) {
  return CodingWeight(req.Header("Accept-Encoding"), coding) > 0;
}

void VaryOnEncoding(Response& res) {
  for (auto& [name, value] : res.headers) {
    if (!core::EqualFoldASCII(name, "Vary")) continue;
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
  VaryOnEncoding(res);
  if (!Accepts(req, "gzip")) return;
  res.body = core::Gzip(body);
  res.static_body = {};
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

}  // namespace norrin::http
