#include "support/api.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/json/parse.hpp>

#include "core/strings.h"
#include "http/target.h"
#include "support/http_client.h"

namespace norrin::testing {
namespace {

const boost::json::value kNull;

void ParseBody(ApiResult& out) {
  boost::system::error_code ec;
  auto parsed = boost::json::parse(out.body, ec);
  if (!ec) out.json = std::move(parsed);
}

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

bool ApiResult::HasData() const { return json.is_object() && json.as_object().contains("data"); }

const boost::json::value& ApiResult::Data() const {
  if (!json.is_object()) return kNull;
  const auto* v = json.as_object().if_contains("data");
  return v ? *v : kNull;
}

ApiResult Call(const http::Router& router, std::string method, std::string target, std::string body,
               http::Headers headers) {
  http::Request req;
  req.method = std::move(method);
  req.target = target;
  auto q = target.find('?');
  const std::string_view raw_path = std::string_view(target).substr(0, q);
  if (!http::PercentDecode(raw_path, req.path, http::Escapes::kStrict)) req.path = raw_path;
  if (q != std::string::npos) req.query = target.substr(q + 1);
  req.headers = std::move(headers);
  req.body = std::move(body);
  req.remote_addr = "127.0.0.1";

  http::Response resp = router.Serve(req);
  ApiResult out;
  out.status = resp.status;
  out.headers = std::move(resp.headers);
  out.body = std::string(resp.Body());
  ParseBody(out);
  return out;
}

ApiResult Fetch(const std::string& host, int port, const std::string& method,
                const std::string& target, const std::string& body, http::Headers headers) {
  HttpRequest req{
      method, target, {{"Host", host + ":" + std::to_string(port)}, {"Connection", "close"}}, body};
  for (auto& h : headers) {
    // A Host given by the caller replaces the default: two Host fields are refused.
    if (core::EqualFoldASCII(h.first, "Host")) {
      req.headers[0].second = std::move(h.second);
      continue;
    }
    req.headers.push_back(std::move(h));
  }
  if (!body.empty() || method == "PUT" || method == "POST") {
    req.headers.emplace_back("Content-Type", "application/json");
  }
  ApiResult out;
  auto conn = RawConn::Dial(static_cast<uint16_t>(port), std::chrono::seconds(15), host);
  if (!conn) {
    out.body = conn.error().message();
    return out;
  }
  if (!conn->Send(req, static_cast<uint16_t>(port))) {
    out.body = "send failed";
    return out;
  }
  auto res = conn->ReadResponse(method == "HEAD");
  if (!res) {
    out.body = res.error().message();
    return out;
  }
  out.status = res->status;
  out.headers = std::move(res->headers);
  out.body = std::move(res->body);
  ParseBody(out);
  return out;
}

int FreePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
  }
  ::close(fd);
  return port;
}

}  // namespace norrin::testing
