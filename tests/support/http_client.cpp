/*
 * Speaks HTTP/1.1 over blocking IPv4 sockets. A request is turned into bytes and sent in full; the
 * answer is then parsed out of buffer_, which Fill extends from the socket whenever the parser
 * runs short. Bytes past the end of one answer stay in buffer_, so pipelined answers are read by
 * calling ReadResponse once for each. The connection object owns its descriptor and closes it when
 * destroyed.
 */
#include "support/http_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/strings.h"

namespace norrin::testing {
namespace {

bool HasHeaderIn(const HttpHeaders& headers, std::string_view name) {
  for (const auto& [k, v] : headers) {
    if (core::EqualFoldASCII(k, name)) return true;
  }
  return false;
}

core::Error Failure(std::string what) { return core::Error(std::move(what)); }

}  // namespace

// The first match wins when a name is repeated; headers keeps the others in the order received.
std::string HttpResponse::Header(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    if (core::EqualFoldASCII(k, name)) return v;
  }
  return {};
}

bool HttpResponse::HasHeader(std::string_view name) const { return HasHeaderIn(headers, name); }

// Headers go out in the given order, duplicates included. A Content-Length given by the caller is
// sent as it stands, even if it disagrees with the body, which lets a test send a false length.
std::string SerializeRequest(const HttpRequest& req, uint16_t port) {
  std::string out = req.method + " " + req.target + " HTTP/1.1\r\n";
  if (!HasHeaderIn(req.headers, "Host")) out += "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
  for (const auto& [k, v] : req.headers) out += k + ": " + v + "\r\n";
  // An empty POST or PUT still gets "Content-Length: 0"; an empty GET gets no length at all.
  const bool needs_length = !req.body.empty() || req.method == "POST" || req.method == "PUT";
  if (needs_length && !HasHeaderIn(req.headers, "Content-Length") &&
      !HasHeaderIn(req.headers, "Transfer-Encoding")) {
    out += "Content-Length: " + std::to_string(req.body.size()) + "\r\n";
  }
  out += "\r\n";
  out += req.body;
  return out;
}

core::Result<RawConn> RawConn::Open(std::chrono::milliseconds read_limit) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return core::Err(Failure(std::string("socket: ") + std::strerror(errno)));
  // Takes ownership at once, so the descriptor is closed on whatever way out follows.
  RawConn conn(fd);
  timeval tv{};
  // timeval wants seconds and microseconds apart: 1500 ms becomes 1 s and 500000 us. A limit of 0
  // means no time limit to the socket.
  tv.tv_sec = static_cast<time_t>(read_limit.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((read_limit.count() % 1000) * 1000);
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
  // Sends small writes without waiting to merge them with later ones.
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
  return conn;
}

core::Status RawConn::Connect(uint16_t port, const std::string& host) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  // inet_pton takes only a dotted IPv4 address; a name such as "localhost" is an error here, as
  // nothing is looked up.
  if (::inet_pton(AF_INET, host.c_str(), &addr.sin_addr) != 1) {
    return core::Err(Failure("bad host " + host));
  }
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
    return core::Err(Failure(std::string("connect: ") + std::strerror(errno)));
  }
  return core::Ok();
}

core::Result<RawConn> RawConn::Dial(uint16_t port, std::chrono::milliseconds read_limit,
                                    const std::string& host) {
  auto conn = Open(read_limit);
  if (!conn) return conn;
  TRY_STATUS(conn->Connect(port, host));
  return conn;
}

RawConn& RawConn::operator=(RawConn&& other) noexcept {
  if (this != &other) {
    // Closes the old descriptor before it is overwritten; leaving -1 in other keeps its destructor
    // from closing the one taken over.
    Close();
    fd_ = std::exchange(other.fd_, -1);
    buffer_ = std::move(other.buffer_);
  }
  return *this;
}

RawConn::~RawConn() { Close(); }

void RawConn::Close() {
  if (fd_ >= 0) ::close(fd_);
  // With -1 stored, a second Close or the destructor does nothing.
  fd_ = -1;
}

void RawConn::ShutdownWrite() {
  if (fd_ >= 0) ::shutdown(fd_, SHUT_WR);
}

// The kernel may take only part of the bytes, so the loop drops what was sent and goes on with the
// rest. False can therefore come after some bytes have already left.
bool RawConn::Send(std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error return; otherwise SIGPIPE
    // would end the test program.
    const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

bool RawConn::Fill() {
  char chunk[16384];
  while (true) {
    const ssize_t n = ::recv(fd_, chunk, sizeof(chunk), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    buffer_.append(chunk, static_cast<size_t>(n));
    return true;
  }
}

core::Result<HttpResponse> RawConn::ReadResponse(bool head_request) {
  size_t end;
  // Searches again from the start after each read, so a blank line split between two reads is
  // still found.
  while ((end = buffer_.find("\r\n\r\n")) == std::string::npos) {
    if (!Fill()) return core::Err(Failure("connection closed before the answer's header"));
  }
  const std::string head = buffer_.substr(0, end);
  buffer_.erase(0, end + 4);

  HttpResponse res;
  size_t line_end = head.find("\r\n");
  const std::string status_line = head.substr(0, line_end);
  // "HTTP/1.1 200" is 12 characters: the version takes 0 to 7, a space 8, and the code 9 to 11.
  if (!status_line.starts_with("HTTP/1.") || status_line.size() < 12) {
    return core::Err(Failure("bad status line: " + status_line));
  }
  int64_t status = 0;
  if (!core::ParseInt64(status_line.substr(9, 3), status)) {
    return core::Err(Failure("bad status line: " + status_line));
  }
  res.status = static_cast<int>(status);
  while (line_end != std::string::npos) {
    const size_t start = line_end + 2;
    line_end = head.find("\r\n", start);
    const std::string line =
        head.substr(start, line_end == std::string::npos ? std::string::npos : line_end - start);
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    res.headers.emplace_back(line.substr(0, colon), core::Trimmed(line.substr(colon + 1)));
  }

  // These answers have no body whatever their headers say; waiting for a HEAD answer's
  // Content-Length would run into the time limit. After a 1xx, the final answer is left for the
  // next call.
  if (head_request || res.status < 200 || res.status == 204 || res.status == 304) return res;
  if (core::EqualFoldASCII(res.Header("Transfer-Encoding"), "chunked")) {
    while (true) {
      size_t crlf;
      while ((crlf = buffer_.find("\r\n")) == std::string::npos) {
        if (!Fill()) return core::Err(Failure("connection closed inside a chunk"));
      }
      // The size is hexadecimal, and parsing stops at the first other character. For
      // "5\r\nhello\r\n", crlf is 1 and size is 5, so 1 + 2 + 5 + 2 = 10 bytes are needed and the
      // data starts at index 3.
      const size_t size = std::stoul(buffer_.substr(0, crlf), nullptr, 16);
      while (buffer_.size() < crlf + 2 + size + 2) {
        if (!Fill()) return core::Err(Failure("connection closed inside a chunk"));
      }
      res.body += buffer_.substr(crlf + 2, size);
      buffer_.erase(0, crlf + 2 + size + 2);
      if (size == 0) return res;
    }
  }
  if (res.HasHeader("Content-Length")) {
    int64_t length = 0;
    if (!core::ParseInt64(res.Header("Content-Length"), length) || length < 0) {
      return core::Err(Failure("bad Content-Length"));
    }
    while (buffer_.size() < static_cast<size_t>(length)) {
      if (!Fill()) return core::Err(Failure("connection closed inside the body"));
    }
    res.body = buffer_.substr(0, static_cast<size_t>(length));
    buffer_.erase(0, static_cast<size_t>(length));
    return res;
  }
  // With neither length nor chunks, the body is what arrives until Fill gives up.
  while (Fill()) {
  }
  res.body = std::move(buffer_);
  // A moved-from string has an unspecified value, so it is emptied explicitly.
  buffer_.clear();
  return res;
}

bool RawConn::WaitClosed(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  char chunk[4096];
  while (true) {
    // Recomputed each round, so a server that keeps sending cannot stretch the limit.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd_, POLLIN, 0};
    const int r = ::poll(&p, 1, static_cast<int>(left.count()));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    const ssize_t n = ::recv(fd_, chunk, sizeof(chunk), MSG_DONTWAIT);
    if (n == 0) return true;
    // Errors such as a connection reset count as closed; the excluded ones only mean nothing could
    // be read just now.
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return true;
  }
}

core::Result<HttpResponse> Fetch(uint16_t port, const HttpRequest& req) {
  TRY_ASSIGN(RawConn conn, RawConn::Dial(port));
  if (!conn.Send(req, port)) return core::Err(Failure("send failed"));
  // conn is closed on return, so no connection is reused between calls.
  return conn.ReadResponse(req.method == "HEAD");
}

}  // namespace norrin::testing
