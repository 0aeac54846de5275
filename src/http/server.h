// The HTTP/1.1 server: io threads for sockets and handlers (more when handlers stall them),
// header-read and idle limits, keep-alive, graceful shutdown with a deadline and immediate close;
// TLS-ready.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/result.h"
#include "http/request.h"

namespace norrin::http {

struct ServerOptions {
  std::chrono::milliseconds header_timeout{10000};
  // 0 = no idle limit (the main listener); the AI listener uses 30 s.
  std::chrono::milliseconds idle_timeout{0};
  size_t max_body_bytes = 32u << 20;
  // A handler running longer than this gets its client watched: a client that goes away cancels
  // the request's context. Watching from the start costs trivial routes noticeably, so it waits;
  // negative turns watching off.
  std::chrono::milliseconds client_watch_delay{5};
  // Threads that read sockets and run handlers. When every one has been stuck in a handler for
  // a moment, another is added, up to io_threads + worker_threads in all.
  int io_threads = 2;
  int worker_threads = 8;
  // Called once, on a server thread, when serving a listener ends with an unexpected error (not
  // after Shutdown or Close). The listener manager logs it.
  std::function<void(const core::Error&)> on_serve_error;
};

// Certificate and key (PEM) of a TLS listener; the server then speaks TLS 1.3 only.
struct TlsConfig {
  std::string certificate_pem;
  std::string private_key_pem;
};

// A bound, listening TCP socket not yet served.
class Listener {
 public:
  // Binds "host:port" ("" or ":8080" means all interfaces); SO_REUSEADDR is set before bind.
  static core::Result<std::unique_ptr<Listener>> Bind(const std::string& addr);
  virtual ~Listener() = default;
  virtual uint16_t Port() const = 0;
  virtual std::string Address() const = 0;  // "127.0.0.1:8080"
};

class Server {
 public:
  static std::unique_ptr<Server> Create(Handler handler, ServerOptions opts = {});
  // The same server speaking TLS on every connection; fails when the certificate or key is
  // unusable.
  static core::Result<std::unique_ptr<Server>> CreateTLS(Handler handler, const TlsConfig& tls,
                                                         ServerOptions opts = {});
  virtual ~Server() = default;
  // Starts serving the listener on the server's own threads; returns at once.
  virtual void Serve(std::unique_ptr<Listener> listener) = 0;
  // Stops accepting, closes idle connections now, lets running requests finish until the
  // deadline, then closes everything. Error when the deadline passed first.
  virtual core::Status Shutdown(std::chrono::steady_clock::time_point deadline) = 0;
  // Closes the listener and every connection at once.
  virtual void Close() = 0;
};

}  // namespace norrin::http
