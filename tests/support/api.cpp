/*
 * Lets tests call the API in two ways, in-process through a router or over a real TCP connection,
 * and finds ports for servers to listen on. Call and Fetch both fill an ApiResult and pass its
 * body through ParseBody, so the accessors read either kind of answer alike. Failures come back as
 * values: a failed exchange has status 0 with the reason as its body, and a body that is not JSON
 * leaves json null. Port claims are shared between test processes through lock files in the
 * temporary folder.
 */
#include "support/api.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/file.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/json/parse.hpp>
#include <filesystem>
#include <fstream>
#include <random>

#include "core/strings.h"
#include "http/target.h"
#include "support/http_client.h"

namespace norrin::testing {
namespace {

// Lives as long as the program, so Data can return a reference to it when there is no data.
const boost::json::value kNull;

void ParseBody(ApiResult& out) {
  boost::system::error_code ec;
  auto parsed = boost::json::parse(out.body, ec);
  if (!ec) out.json = std::move(parsed);
}

}  // namespace

// With repeated headers the first one wins.
std::string ApiResult::Header(std::string_view name) const {
  std::string want = core::ToLowerASCII(name);
  for (const auto& [k, v] : headers) {
    if (core::ToLowerASCII(k) == want) return v;
  }
  return "";
}

// Tells a header with an empty value from a missing one, which Header cannot.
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
  // A code that is a string or a fraction also gives 0, so 0 alone does not prove that a code was
  // sent.
  return v && v->is_int64() ? v->as_int64() : 0;
}

std::string ApiResult::Message() const {
  if (!json.is_object()) return "";
  const auto* v = json.as_object().if_contains("message");
  return v && v->is_string() ? std::string(v->as_string()) : "";
}

// True also for "data": null, which Data cannot tell from a missing member.
bool ApiResult::HasData() const { return json.is_object() && json.as_object().contains("data"); }

// The reference points into this result, so the ApiResult must outlive it.
const boost::json::value& ApiResult::Data() const {
  if (!json.is_object()) return kNull;
  const auto* v = json.as_object().if_contains("data");
  return v ? *v : kNull;
}

ApiResult Call(const http::Router& router, std::string method, std::string target, std::string body,
               http::Headers headers) {
  http::Request req;
  req.method = std::move(method);
  // Copied, not moved, because raw_path below is a view into target.
  req.target = target;
  auto q = target.find('?');
  const std::string_view raw_path = std::string_view(target).substr(0, q);
  // For "/a%20b?x=1" the path becomes "/a b" and the query "x=1". A path that fails to decode is
  // passed on raw.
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
      // Index 0 is Host because the list above starts with it; keep it first.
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
  // A HEAD answer may announce a length but has no body, so the reader must be told not to wait
  // for one.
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

namespace {

// The kernel's range for port 0 and outgoing connections: a port taken from it can be handed to
// another process (an AI listener, a client socket) between our check and the server's bind.
std::pair<int, int> EphemeralRange() {
  std::ifstream in("/proc/sys/net/ipv4/ip_local_port_range");
  int low = 32768, high = 60999;
  // The constants are repeated because a failed read may already have overwritten low or high.
  if (!(in >> low >> high) || low > high) return {32768, 60999};
  return {low, high};
}

// host is in host byte order. The socket is closed again at once, so the result holds only for
// that moment.
bool CanBind(int port, uint32_t host) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(host);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

int FreePort() {
  // Ports outside the kernel's ephemeral range and the desktop fallback ports, each claimed by a
  // lock file held until this test process ends, so parallel tests never pick the same one.
  const auto [eph_low, eph_high] = EphemeralRange();
  // With the usual lower bound of 32768 this gives 20000 to 32767. If fewer than about 2000 ports
  // remain there, the ports above the kernel's range are used instead.
  int first = 20000, last = eph_low - 1;
  if (last - first < 2000) first = eph_high + 1, last = 65535;
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "norrin-test-ports";
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  static std::mt19937 rng(static_cast<uint32_t>(::getpid()) * 2654435761u ^
                          static_cast<uint32_t>(std::random_device{}()));
  const int span = last - first + 1;
  const int start = static_cast<int>(rng() % static_cast<uint32_t>(span));
  // Visits each port of the span once from a random start, wrapping at the end: after 32767 comes
  // 20000.
  for (int i = 0; i < span; ++i) {
    const int port = first + (start + i) % span;
    if (port >= 18080 && port <= 18099) continue;
    const std::string lock = (dir / (std::to_string(port) + ".lock")).string();
    // A folder left by another user cannot be written: go on without the claim.
    int fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    // The lock belongs to the open descriptor, not to the file's existence, so a file left by an
    // ended process blocks nobody. A second call in this process opens the file anew and is
    // refused too, so it gets a different port.
    if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      ::close(fd);
      continue;
    }
    if (CanBind(port, INADDR_ANY) && CanBind(port, INADDR_LOOPBACK)) return port;  // fd stays open
    if (fd >= 0) ::close(fd);
  }
  // No port could be had; callers must not take 0 for a usable one.
  return 0;
}

}  // namespace norrin::testing
