#include "support/api.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/json/parse.hpp>
#include <cctype>
#include <cerrno>
#include <cstring>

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

void ParseBody(ApiResult& out) {
  boost::system::error_code ec;
  auto parsed = boost::json::parse(out.body, ec);
  if (!ec) out.json = std::move(parsed);
}

ApiResult Failed(std::string why) {
  ApiResult r;
  r.body = std::move(why);
  return r;
}

// Unchunks a chunked transfer-encoded body; empty on malformed input.
std::string Unchunk(std::string_view in) {
  std::string out;
  size_t pos = 0;
  while (pos < in.size()) {
    size_t eol = in.find("\r\n", pos);
    if (eol == std::string_view::npos) return out;
    size_t len = std::strtoul(std::string(in.substr(pos, eol - pos)).c_str(), nullptr, 16);
    if (len == 0) return out;
    out.append(in.substr(eol + 2, len));
    pos = eol + 2 + len + 2;
  }
  return out;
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
  ParseBody(out);
  return out;
}

ApiResult Fetch(const std::string& host, int port, const std::string& method,
                const std::string& target, const std::string& body, http::Headers headers) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return Failed(std::strerror(errno));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  if (inet_pton(AF_INET, host.c_str(), &addr.sin_addr) != 1) {
    ::close(fd);
    return Failed("bad host " + host);
  }
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    std::string why = std::strerror(errno);
    ::close(fd);
    return Failed("connect: " + why);
  }
  std::string req = method + " " + target + " HTTP/1.1\r\nHost: " + host + ":" +
                    std::to_string(port) + "\r\nConnection: close\r\n";
  for (const auto& [k, v] : headers) req += k + ": " + v + "\r\n";
  if (!body.empty() || method == "PUT" || method == "POST") {
    req +=
        "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
  }
  req += "\r\n" + body;
  for (size_t sent = 0; sent < req.size();) {
    ssize_t n = ::send(fd, req.data() + sent, req.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) {
      ::close(fd);
      return Failed("send failed");
    }
    sent += static_cast<size_t>(n);
  }
  std::string raw;
  char buf[8192];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 15000) <= 0) break;  // a stuck server fails the test instead of hanging
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    raw.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);

  size_t head_end = raw.find("\r\n\r\n");
  if (head_end == std::string::npos || raw.compare(0, 9, "HTTP/1.1 ") != 0) {
    return Failed("no HTTP answer: " + raw);
  }
  ApiResult out;
  out.status = std::atoi(raw.c_str() + 9);
  size_t line = raw.find("\r\n") + 2;
  while (line < head_end) {
    size_t eol = raw.find("\r\n", line);
    std::string h = raw.substr(line, eol - line);
    auto colon = h.find(':');
    if (colon != std::string::npos) {
      out.headers.emplace_back(h.substr(0, colon),
                               std::string(core::TrimSpace(h.substr(colon + 1))));
    }
    line = eol + 2;
  }
  out.body = raw.substr(head_end + 4);
  if (core::ToLowerASCII(out.Header("Transfer-Encoding")) == "chunked")
    out.body = Unchunk(out.body);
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
