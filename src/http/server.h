// The HTTP/1.1 server: io threads for sockets and handlers (more when handlers stall them), time
// limits for headers, bodies and idle connections, a bound on the body bytes held at once,
// keep-alive, a connection limit that sheds the least deserving connection, graceful shutdown with
// a deadline and immediate close; TLS-ready.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/result.h"
#include "http/listener.h"
#include "http/request.h"

namespace norrin::http {

// The largest body a route takes, known from the request's method and path before its body is
// read; 0 means the server's own cap.
using BodyLimit = std::function<size_t(std::string_view method, std::string_view path)>;

struct ServerOptions {
  // From a request's first byte to the end of its header.
  std::chrono::milliseconds header_timeout{10000};
  // Longest wait for the next byte of a body.
  std::chrono::milliseconds body_timeout{30000};
  // Longest wait for the next request on a kept-alive connection; 0 = none.
  std::chrono::milliseconds idle_timeout{0};
  size_t max_body_bytes = 32u << 20;
  // Body bytes all connections may hold at once; a large body beyond it gets 503.
  size_t body_budget_bytes = 64u << 20;
  // Per-route limits below max_body_bytes; a longer body is cut at limit + 1 bytes (and the
  // connection closed after the answer), so the route refuses it the way it refuses any long
  // body, while no more than that is read.
  BodyLimit body_limit;
  // A handler running longer than this gets its client watched: a client that goes away cancels
  // the request's context. Watching from the start costs trivial routes noticeably, so it waits;
  // negative turns watching off.
  std::chrono::milliseconds client_watch_delay{5};
  // Threads that read sockets and run handlers, each with the connections given to it. When a
  // thread's connections have waited a moment behind a stuck handler, another thread is added
  // for them, up to io_threads + worker_threads in all.
  int io_threads = 2;
  int worker_threads = 8;
  // Connections held at once; 0 = the open-file limit at creation less a reserve for the rest of
  // the process. A new connection at the limit closes the one that deserves it least (an idle
  // one, else the request that has been arriving longest; never one in its handler) and is
  // served; when there is none, the new one is closed.
  size_t max_connections = 0;
  // Called once, on a server thread, when serving a listener ends with an unexpected error (not
  // after Shutdown or Close). The listener manager logs it.
  std::function<void(const core::Error&)> on_serve_error;
};

// Certificate and key (PEM) of a TLS listener; the server then speaks TLS 1.3 only.
struct TlsConfig {
  std::string certificate_pem;
  std::string private_key_pem;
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
  // deadline, then closes everything. Error when the deadline passed first. The port is free
  // again when this returns.
  virtual core::Status Shutdown(std::chrono::steady_clock::time_point deadline) = 0;
  // Closes the listener and every connection at once.
  virtual void Close() = 0;
};

}  // namespace norrin::http
