#include "support/api.h"

#include <boost/json/parse.hpp>
#include <cctype>

#include "core/strings.h"

namespace norrin::testing {
namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string PercentDecode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size()) {
      int hi = HexDigit(s[i + 1]);
      int lo = HexDigit(s[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(s[i]);
  }
  return out;
}

const boost::json::value kNull;

}  // namespace

std::string ApiResult::Header(std::string_view name) const {
  std::string want = core::ToLowerASCII(name);
  for (const auto& [k, v] : headers) {
    if (core::ToLowerASCII(k) == want) return v;
  }
  return "";
}

bool ApiResult::HasHeader(std::string_view name) const {
  std::string want = core::ToLowerASCII(name);
  for (const auto& [k, v] : headers) {
    if (core::ToLowerASCII(k) == want) return true;
  }
  return false;
}

int64_t ApiResult::Code() const {
  if (!json.is_object()) return 0;
  const auto* v = json.as_object().if_contains("code");
  return v && v->is_int64() ? v->as_int64() : 0;
}

std::string ApiResult::Message() const {
  if (!json.is_object()) return "";
  const auto* v = json.as_object().if_contains("message");
  return v && v->is_string() ? std::string(v->as_string()) : "";
}

bool ApiResult::HasData() const {
  return json.is_object() && json.as_object().contains("data");
}

const boost::json::value& ApiResult::Data() const {
  if (!json.is_object()) return kNull;
  const auto* v = json.as_object().if_contains("data");
  return v ? *v : kNull;
}

ApiResult Call(const http::Router& router, std::string method, std::string target,
               std::string body, http::Headers headers) {
  http::Request req;
  req.method = std::move(method);
  req.target = target;
  auto q = target.find('?');
  req.path = PercentDecode(std::string_view(target).substr(0, q));
  if (q != std::string::npos) req.query = target.substr(q + 1);
  req.headers = std::move(headers);
  req.body = std::move(body);
  req.remote_addr = "127.0.0.1";

  http::Response resp = router.Serve(req);
  ApiResult out;
  out.status = resp.status;
  out.headers = std::move(resp.headers);
  out.body = std::string(resp.Body());
  boost::system::error_code ec;
  auto parsed = boost::json::parse(out.body, ec);
  if (!ec) out.json = std::move(parsed);
  return out;
}

}  // namespace norrin::testing
