// A tiny blocking HTTP/1.1 client for tests that talk to a real listener: whole requests and
// answers, plus a raw connection for slow, malformed or pipelined input.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.h"

namespace norrin::testing {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
  std::string method = "GET";
  std::string target = "/";
  // "Host" defaults to "127.0.0.1:<port>"; give it here to send another one.
  HttpHeaders headers;
  std::string body;
};

struct HttpResponse {
  int status = 0;
  HttpHeaders headers;
  std::string body;
  // Case-insensitive; empty when absent.
  std::string Header(std::string_view name) const;
  bool HasHeader(std::string_view name) const;
};

// The one HTTP client of the tests: this file's connection for raw and whole exchanges, and the
// API helper's Fetch (support/api.h) on top of it.

// The request as bytes: Host added unless given, Content-Length added for a body or a POST/PUT.
std::string SerializeRequest(const HttpRequest& req, uint16_t port);

// A client socket with a receive time limit, so a broken server cannot hang a test.
class RawConn {
 public:
  static core::Result<RawConn> Dial(uint16_t port,
                                    std::chrono::milliseconds read_limit = std::chrono::seconds(10),
                                    const std::string& host = "127.0.0.1");
  // Dial in two steps, for tests that need the socket before they connect it.
  static core::Result<RawConn> Open(std::chrono::milliseconds read_limit = std::chrono::seconds(10));
  core::Status Connect(uint16_t port, const std::string& host = "127.0.0.1");
  RawConn(RawConn&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  RawConn& operator=(RawConn&& other) noexcept;
  RawConn(const RawConn&) = delete;
  RawConn& operator=(const RawConn&) = delete;
  ~RawConn();

  bool Send(std::string_view bytes);
  bool Send(const HttpRequest& req, uint16_t port) { return Send(SerializeRequest(req, port)); }
  // Reads one answer (Content-Length or chunked body; none after HEAD, 1xx, 204 and 304).
  core::Result<HttpResponse> ReadResponse(bool head_request = false);
  // True when the server closes the connection within the limit (any data sent before is dropped).
  bool WaitClosed(std::chrono::milliseconds limit);
  // Half-closes the sending side, as a client that is done writing.
  void ShutdownWrite();
  void Close();
  int fd() const { return fd_; }

 private:
  explicit RawConn(int fd) : fd_(fd) {}
  bool Fill();  // reads more bytes into buffer_; false on close, error or time limit

  int fd_ = -1;
  std::string buffer_;
};

// One request on a fresh connection.
core::Result<HttpResponse> Fetch(uint16_t port, const HttpRequest& req);

}  // namespace norrin::testing
