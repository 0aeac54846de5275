// The socket side of the HTTP layer. Beast and Asio stay inside this file: handlers only see
// Request and Response. Each connection is one coroutine on its own strand. Handlers run right on
// the io thread that read the request (a hand-off to another thread costs two wake-ups per
// request); a monitor adds an io thread whenever every thread has been stuck in a handler for a
// moment, so a slow handler never stalls other connections.
#include "http/server.h"

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <unordered_set>
#include <vector>

#include "core/log.h"
#include "http/envelope.h"
#include "http/middleware.h"

namespace norrin::http {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
namespace ssl = boost::asio::ssl;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;
using Strand = asio::strand<asio::io_context::executor_type>;

constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);
// Generous like common servers: cookies and long URLs fit, a flood of headers does not.
constexpr uint32_t kHeaderLimit = 1u << 20;
// After an error answer the rest of the request is read and dropped for a moment, so that closing
// does not reset the connection before the client has read the answer.
constexpr auto kLingerTime = std::chrono::milliseconds(500);
constexpr size_t kLingerBytes = 4u << 20;
// How often the monitor looks at running handlers while there are any.
constexpr auto kStallCheck = std::chrono::milliseconds(2);

std::string LowerFirst(std::string s) {
  if (!s.empty() && s[0] >= 'A' && s[0] <= 'Z') s[0] = static_cast<char>(s[0] - 'A' + 'a');
  return s;
}

std::string EndpointText(const tcp::endpoint& ep) {
  const auto addr = ep.address();
  std::string host = addr.to_string();
  if (addr.is_v6()) host = "[" + host + "]";
  return host + ":" + std::to_string(ep.port());
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Splits a request target into the decoded path and the raw query. False on a broken escape.
bool SplitTarget(std::string_view target, std::string& path, std::string& query) {
  // Absolute form ("http://host/path") is allowed by HTTP/1.1; only its path matters here.
  for (std::string_view scheme : {"http://", "https://"}) {
    if (target.starts_with(scheme)) {
      const size_t slash = target.find('/', scheme.size());
      target = slash == std::string_view::npos ? std::string_view("/") : target.substr(slash);
      break;
    }
  }
  const size_t q = target.find('?');
  std::string_view raw_path = target.substr(0, q);
  query.assign(q == std::string_view::npos ? std::string_view() : target.substr(q + 1));
  path.clear();
  path.reserve(raw_path.size());
  for (size_t i = 0; i < raw_path.size(); ++i) {
    if (raw_path[i] != '%') {
      path += raw_path[i];
      continue;
    }
    if (i + 2 >= raw_path.size() || HexValue(raw_path[i + 1]) < 0 || HexValue(raw_path[i + 2]) < 0)
      return false;
    path += static_cast<char>(HexValue(raw_path[i + 1]) * 16 + HexValue(raw_path[i + 2]));
    i += 2;
  }
  return true;
}

bool StatusHasNoBody(int status) {
  return (status >= 100 && status < 200) || status == 204 || status == 304;
}

// What the server knows of one connection. Touched only on the connection's strand, except the
// registry membership, which the server's mutex guards.
struct Conn {
  explicit Conn(Strand s) : strand(std::move(s)) {}
  Strand strand;
  bool alive = true;         // false once the session has ended; close must not run after that
  bool idle = true;          // waiting for the first byte of a request
  bool close_after = false;  // answer the running request, then close
  std::function<void()> close;
  // Context of the running request. Close() cancels it from another thread while the handler
  // holds the strand, hence the lock.
  std::mutex ctx_mu;
  std::shared_ptr<core::Context> ctx;
  void SetContext(std::shared_ptr<core::Context> c) {
    std::lock_guard lk(ctx_mu);
    ctx = std::move(c);
  }
  void CancelContext() {
    std::lock_guard lk(ctx_mu);
    if (ctx) ctx->Cancel();
  }
};

struct AcceptorState {
  explicit AcceptorState(Strand s) : strand(s), acceptor(s) {}
  Strand strand;
  tcp::acceptor acceptor;
};

class serverImpl final : public Server {
 public:
  serverImpl(Handler handler, ServerOptions opts, std::shared_ptr<ssl::context> tls)
      : handler_(std::move(handler)),
        opts_(std::move(opts)),
        tls_(std::move(tls)),
        ioc_(std::make_unique<asio::io_context>(std::max(1, opts_.io_threads))),
        work_(asio::make_work_guard(*ioc_)),
        max_threads_(std::max(1, opts_.io_threads) + std::max(0, opts_.worker_threads)) {
    {
      std::lock_guard lk(monitor_mu_);
      for (int i = 0; i < std::max(1, opts_.io_threads); ++i) AddThreadLocked();
    }
    monitor_ = std::thread([this] { Monitor(); });
  }

  ~serverImpl() override {
    Close();
    {
      // Give the closed sessions a moment to unwind on their strands.
      std::unique_lock lk(mu_);
      cv_.wait_for(lk, std::chrono::seconds(2), [&] { return conns_.empty(); });
    }
    {
      std::lock_guard lk(monitor_mu_);
      stopping_ = true;
    }
    monitor_cv_.notify_all();
    monitor_.join();
    work_.reset();
    ioc_->stop();
    for (auto& t : threads_) t.join();
    // Destroy pending coroutine frames while every other member still exists.
    ioc_.reset();
  }

  void Serve(std::unique_ptr<Listener> listener) override;
  core::Status Shutdown(std::chrono::steady_clock::time_point deadline) override;
  void Close() override;

  template <class Stream>
  asio::awaitable<void> RunSession(std::shared_ptr<Conn> conn, Stream stream);

 private:
  asio::awaitable<void> AcceptLoop(std::shared_ptr<AcceptorState> acc);
  void StartSession(tcp::socket socket);
  void Unregister(const std::shared_ptr<Conn>& conn);
  void CloseAcceptors();

  template <class Stream>
  asio::awaitable<Response> Handle(Conn& conn, Stream& stream, Request& req);
  Response RunHandler(Request& req);
  void AddThreadLocked();
  void Monitor();

  Handler handler_;
  ServerOptions opts_;
  std::shared_ptr<ssl::context> tls_;
  std::unique_ptr<asio::io_context> ioc_;
  asio::executor_work_guard<asio::io_context::executor_type> work_;

  // Handler progress, watched by the monitor: how many handlers run now, how many have ended.
  std::atomic<int> in_handler_{0};
  std::atomic<uint64_t> handlers_done_{0};
  std::atomic<bool> monitor_idle_{false};
  const int max_threads_;
  std::mutex monitor_mu_;  // guards threads_ and stopping_
  std::condition_variable monitor_cv_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
  std::thread monitor_;

  std::atomic<bool> closing_{false};
  std::mutex mu_;
  std::condition_variable cv_;
  std::unordered_set<std::shared_ptr<Conn>> conns_;
  std::vector<std::shared_ptr<AcceptorState>> acceptors_;
};

class listenerImpl final : public Listener {
 public:
  listenerImpl(int fd, tcp::endpoint ep) : fd_(fd), ep_(ep) {}
  ~listenerImpl() override {
    if (fd_ >= 0) ::close(fd_);
  }
  uint16_t Port() const override { return ep_.port(); }
  std::string Address() const override { return EndpointText(ep_); }
  tcp::endpoint Endpoint() const { return ep_; }
  int Release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
  tcp::endpoint ep_;
};

// --- serving -------------------------------------------------------------------------------

void serverImpl::Serve(std::unique_ptr<Listener> listener) {
  auto* impl = dynamic_cast<listenerImpl*>(listener.get());
  if (impl == nullptr || closing_) return;
  auto acc = std::make_shared<AcceptorState>(asio::make_strand(*ioc_));
  error_code ec;
  const tcp::endpoint ep = impl->Endpoint();
  const int fd = impl->Release();
  acc->acceptor.assign(ep.protocol(), fd, ec);
  if (ec) {
    ::close(fd);
    if (opts_.on_serve_error) opts_.on_serve_error(core::Error(LowerFirst(ec.message())));
    return;
  }
  {
    std::lock_guard lk(mu_);
    acceptors_.push_back(acc);
  }
  asio::co_spawn(acc->strand, AcceptLoop(acc), asio::detached);
}

asio::awaitable<void> serverImpl::AcceptLoop(std::shared_ptr<AcceptorState> acc) {
  auto backoff = std::chrono::milliseconds(0);
  while (true) {
    auto [ec, socket] = co_await acc->acceptor.async_accept(asio::make_strand(*ioc_), kTuple);
    if (closing_ || ec == asio::error::operation_aborted) co_return;
    if (ec) {
      // Running out of descriptors or memory passes; wait a little and go on, as servers do.
      const int v = ec.value();
      if (v == EMFILE || v == ENFILE || v == ENOBUFS || v == ENOMEM || v == ECONNABORTED ||
          v == EINTR || v == EAGAIN) {
        backoff = backoff.count() == 0 ? std::chrono::milliseconds(5)
                                       : std::min(backoff * 2, std::chrono::milliseconds(1000));
        asio::steady_timer timer(acc->strand, backoff);
        co_await timer.async_wait(kTuple);
        continue;
      }
      if (opts_.on_serve_error) {
        opts_.on_serve_error(core::Error("accept tcp " +
                                         EndpointText(acc->acceptor.local_endpoint(ec)) + ": " +
                                         LowerFirst(ec.message())));
      }
      co_return;
    }
    backoff = std::chrono::milliseconds(0);
    StartSession(std::move(socket));
  }
}

void serverImpl::StartSession(tcp::socket socket) {
  error_code ec;
  socket.set_option(tcp::no_delay(true), ec);
  auto strand =
      Strand(socket.get_executor().target<Strand>() ? *socket.get_executor().target<Strand>()
                                                    : asio::make_strand(*ioc_));
  auto conn = std::make_shared<Conn>(strand);
  {
    std::lock_guard lk(mu_);
    if (closing_) return;  // the socket closes as it goes out of scope
    conns_.insert(conn);
  }
  beast::tcp_stream tcp_stream(std::move(socket));
  if (tls_) {
    ssl::stream<beast::tcp_stream> stream(std::move(tcp_stream), *tls_);
    asio::co_spawn(strand, RunSession(conn, std::move(stream)), asio::detached);
  } else {
    asio::co_spawn(strand, RunSession(conn, std::move(tcp_stream)), asio::detached);
  }
}

void serverImpl::Unregister(const std::shared_ptr<Conn>& conn) {
  std::lock_guard lk(mu_);
  conns_.erase(conn);
  cv_.notify_all();
}

template <class Stream>
constexpr bool kIsTLS = !std::is_same_v<Stream, beast::tcp_stream>;

void serverImpl::AddThreadLocked() {
  threads_.emplace_back([this] { ioc_->run(); });
}

Response serverImpl::RunHandler(Request& req) {
  // Only the first handler after a quiet spell pays for waking the monitor.
  if (in_handler_.fetch_add(1) == 0 && monitor_idle_.load()) {
    std::lock_guard lk(monitor_mu_);
    monitor_cv_.notify_one();
  }
  Response res = CallRecovering(handler_, req);
  handlers_done_.fetch_add(1, std::memory_order_relaxed);
  in_handler_.fetch_sub(1);
  return res;
}

void serverImpl::Monitor() {
  std::unique_lock lk(monitor_mu_);
  uint64_t last_done = 0;
  bool all_busy_before = false;
  while (!stopping_) {
    if (in_handler_.load() == 0) {
      // Nothing runs: sleep until a handler starts instead of ticking.
      monitor_idle_.store(true);
      monitor_cv_.wait(lk, [&] { return stopping_ || in_handler_.load() > 0; });
      monitor_idle_.store(false);
      all_busy_before = false;
      last_done = handlers_done_.load();
      continue;
    }
    monitor_cv_.wait_for(lk, kStallCheck, [&] { return stopping_; });
    if (stopping_) break;
    const uint64_t done = handlers_done_.load();
    const bool all_busy = in_handler_.load() >= static_cast<int>(threads_.size());
    // Every thread sat in the same handler through a whole check: give the other connections a
    // fresh thread.
    if (all_busy && all_busy_before && done == last_done &&
        static_cast<int>(threads_.size()) < max_threads_) {
      AddThreadLocked();
    }
    all_busy_before = all_busy;
    last_done = done;
  }
}

template <class Stream>
asio::awaitable<Response> serverImpl::Handle(Conn& conn, Stream& stream, Request& req) {
  // Watch for a vanished client only once the handler has taken a moment. The watch runs off the
  // connection's strand, which the handler holds while it runs, so its state takes a lock.
  struct Watch {
    std::mutex mu;
    bool done = false;
    bool waiting = false;
  };
  std::shared_ptr<Watch> watch;
  auto& lowest = beast::get_lowest_layer(stream);
  if (opts_.client_watch_delay.count() >= 0) {
    watch = std::make_shared<Watch>();
    std::shared_ptr<core::Context> ctx = req.ctx;
    // The timer is left to expire instead of being cancelled: a cancel costs a round trip on every
    // request, an expiry after the handler is done costs nothing on the answer's path.
    auto timer = std::make_shared<asio::steady_timer>(*ioc_, opts_.client_watch_delay);
    auto on_ready = [watch, ctx, &lowest](const error_code& wec) {
      std::lock_guard wlk(watch->mu);
      watch->waiting = false;
      if (watch->done || wec == asio::error::operation_aborted) return;
      if (wec) {
        ctx->Cancel();
        return;
      }
      char byte;
      const ssize_t n = ::recv(lowest.socket().native_handle(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
      // 0 is an orderly close; data is a pipelined request, so the client is still there.
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
        ctx->Cancel();
      }
    };
    timer->async_wait(
        [watch, &lowest, timer, on_ready, ex = ioc_->get_executor()](const error_code& ec) {
          std::lock_guard lk(watch->mu);
          if (ec || watch->done) return;
          watch->waiting = true;
          // Completes on the plain io context: the strand is busy with the handler.
          lowest.socket().async_wait(tcp::socket::wait_read, asio::bind_executor(ex, on_ready));
        });
  }
  Response res = RunHandler(req);
  if (watch) {
    bool waiting = false;
    {
      std::lock_guard lk(watch->mu);
      watch->done = true;
      waiting = watch->waiting;
      if (waiting) {
        error_code ec;
        lowest.socket().cancel(ec);
      }
    }
    // Let the cancelled wait finish before the socket is read again.
    while (waiting) {
      asio::steady_timer tick(conn.strand, std::chrono::milliseconds(0));
      co_await tick.async_wait(kTuple);
      std::lock_guard lk(watch->mu);
      waiting = watch->waiting;
    }
  }
  co_return res;
}

template <class Stream>
asio::awaitable<void> WriteResponse(Stream& stream, const Response& res, unsigned version,
                                    bool head, bool keep_alive, error_code& out_ec) {
  bhttp::response<bhttp::span_body<const char>> msg;
  msg.version(version);
  msg.result(static_cast<unsigned>(res.status));
  for (const auto& [name, value] : res.headers) msg.insert(name, value);
  const std::string_view body = StatusHasNoBody(res.status) ? std::string_view() : res.Body();
  msg.body() = boost::span<const char>(body.data(), body.size());
  if (!StatusHasNoBody(res.status)) msg.content_length(body.size());
  msg.keep_alive(keep_alive);
  if (head) {
    bhttp::response_serializer<bhttp::span_body<const char>> sr(msg);
    auto [ec, n] = co_await bhttp::async_write_header(stream, sr, kTuple);
    out_ec = ec;
  } else {
    auto [ec, n] = co_await bhttp::async_write(stream, msg, kTuple);
    out_ec = ec;
  }
}

// Sends an error answer before closing, then drains what the client still sends for a moment.
template <class Stream>
asio::awaitable<void> AnswerAndLinger(Stream& stream, beast::flat_buffer& buffer, Response res) {
  error_code ec;
  co_await WriteResponse(stream, res, 11, false, false, ec);
  if (ec) co_return;
  auto& lowest = beast::get_lowest_layer(stream);
  if constexpr (!kIsTLS<Stream>) {
    lowest.socket().shutdown(tcp::socket::shutdown_send, ec);
  }
  lowest.expires_after(kLingerTime);
  size_t drained = 0;
  while (drained < kLingerBytes) {
    buffer.clear();
    auto [rec, n] = co_await stream.async_read_some(buffer.prepare(64 * 1024), kTuple);
    if (rec) break;
    drained += n;
  }
  lowest.expires_never();
}

bool IsQuietReadError(const error_code& ec) {
  return ec == bhttp::error::end_of_stream || ec == asio::error::eof ||
         ec == asio::error::operation_aborted || ec == asio::error::connection_reset ||
         ec == asio::error::bad_descriptor || ec == beast::error::timeout ||
         ec == ssl::error::stream_truncated || ec == bhttp::error::partial_message;
}

// The answer to a request that could not be read, or none when the client simply went away.
std::optional<Response> ReadFailureAnswer(const error_code& ec) {
  if (ec == bhttp::error::body_limit) return Envelope(413, 41301, "请求体过大");
  if (ec == bhttp::error::header_limit) return Envelope(431, 43101, "请求头过大");
  if (IsQuietReadError(ec)) return std::nullopt;
  return Envelope(400, 40001, "请求格式错误");
}

template <class Stream>
asio::awaitable<void> serverImpl::RunSession(std::shared_ptr<Conn> conn, Stream stream) {
  auto& lowest = beast::get_lowest_layer(stream);
  conn->close = [&lowest] {
    error_code ec;
    lowest.socket().shutdown(tcp::socket::shutdown_both, ec);
    lowest.close();
  };
  error_code peer_ec;
  const auto peer = lowest.socket().remote_endpoint(peer_ec);
  const std::string remote_addr = peer_ec ? std::string() : peer.address().to_string();
  beast::flat_buffer buffer;
  bool handshake_ok = true;

  if constexpr (kIsTLS<Stream>) {
    lowest.expires_after(opts_.header_timeout);
    auto [ec] = co_await stream.async_handshake(ssl::stream_base::server, kTuple);
    lowest.expires_never();
    handshake_ok = !ec;
  }

  while (handshake_ok) {
    conn->idle = true;
    if (closing_ || conn->close_after) break;
    if (buffer.size() == 0) {
      // Waiting for a request's first byte: no limit, or the idle limit of the listener.
      if (opts_.idle_timeout.count() > 0) {
        lowest.expires_after(opts_.idle_timeout);
      } else {
        lowest.expires_never();
      }
      auto [ec, n] = co_await stream.async_read_some(buffer.prepare(8192), kTuple);
      if (ec) break;
      buffer.commit(n);
    }
    conn->idle = false;

    bhttp::request_parser<bhttp::string_body> parser;
    parser.header_limit(kHeaderLimit);
    parser.body_limit(opts_.max_body_bytes);
    lowest.expires_after(opts_.header_timeout);
    auto [hec, hn] = co_await bhttp::async_read_header(stream, buffer, parser, kTuple);
    lowest.expires_never();
    if (hec) {
      std::optional<Response> answer = ReadFailureAnswer(hec);
      if (answer) co_await AnswerAndLinger(stream, buffer, std::move(*answer));
      break;
    }

    if (!parser.is_done()) {
      const auto& fields = parser.get();
      if (beast::iequals(fields[bhttp::field::expect], "100-continue")) {
        static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
        auto [cec, cn] = co_await asio::async_write(
            stream, asio::buffer(kContinue.data(), kContinue.size()), kTuple);
        if (cec) break;
      }
      auto [bec, bn] = co_await bhttp::async_read(stream, buffer, parser, kTuple);
      if (bec) {
        std::optional<Response> answer = ReadFailureAnswer(bec);
        if (answer) co_await AnswerAndLinger(stream, buffer, std::move(*answer));
        break;
      }
    }

    auto& msg = parser.get();
    Request req;
    req.method = std::string(msg.method_string());
    req.target = std::string(msg.target());
    if (!SplitTarget(req.target, req.path, req.query)) {
      co_await AnswerAndLinger(stream, buffer, Envelope(400, 40001, "请求格式错误"));
      break;
    }
    req.headers.reserve(std::distance(msg.begin(), msg.end()));
    for (const auto& field : msg) {
      req.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    }
    req.body = std::move(msg.body());
    req.tls = kIsTLS<Stream>;
    req.remote_addr = remote_addr;
    const bool head = msg.method() == bhttp::verb::head;
    const bool client_keep_alive = msg.keep_alive();
    const unsigned version = msg.version();

    conn->SetContext(req.ctx);
    Response res = co_await Handle(*conn, stream, req);
    conn->SetContext(nullptr);
    if (!conn->alive) break;

    const bool keep_alive = client_keep_alive && !closing_ && !conn->close_after;
    error_code wec;
    co_await WriteResponse(stream, res, version, head, keep_alive, wec);
    if (wec || !keep_alive) break;
  }

  if constexpr (kIsTLS<Stream>) {
    if (handshake_ok && lowest.socket().is_open()) {
      lowest.expires_after(std::chrono::seconds(1));
      co_await stream.async_shutdown(kTuple);
    }
  }
  conn->close();
  conn->alive = false;
  conn->close = nullptr;
  Unregister(conn);
}

// --- stopping -----------------------------------------------------------------------------

void serverImpl::CloseAcceptors() {
  std::vector<std::shared_ptr<AcceptorState>> accs;
  {
    std::lock_guard lk(mu_);
    accs.swap(acceptors_);
  }
  // Wait until the sockets are closed, so the port can be bound again as soon as this returns.
  for (auto& acc : accs) {
    std::promise<void> closed;
    auto done = closed.get_future();
    asio::post(acc->strand, [acc, &closed] {
      error_code ec;
      acc->acceptor.close(ec);
      closed.set_value();
    });
    if (ioc_->stopped()) {
      error_code ec;
      acc->acceptor.close(ec);
    } else {
      done.wait();
    }
  }
}

core::Status serverImpl::Shutdown(std::chrono::steady_clock::time_point deadline) {
  closing_ = true;
  CloseAcceptors();
  std::vector<std::shared_ptr<Conn>> conns;
  {
    std::lock_guard lk(mu_);
    conns.assign(conns_.begin(), conns_.end());
  }
  for (auto& conn : conns) {
    asio::post(conn->strand, [conn] {
      if (!conn->alive) return;
      if (conn->idle) {
        conn->close();
      } else {
        conn->close_after = true;
      }
    });
  }
  std::unique_lock lk(mu_);
  const auto none_left = [&] { return conns_.empty(); };
  if (deadline == std::chrono::steady_clock::time_point::max()) {
    cv_.wait(lk, none_left);
    return core::Ok();
  }
  if (cv_.wait_until(lk, deadline, none_left)) return core::Ok();
  const size_t left = conns_.size();
  lk.unlock();
  Close();
  return core::Err(
      core::Error("等待请求完成超时，仍有 " + std::to_string(left) + " 个连接被强制关闭"));
}

void serverImpl::Close() {
  closing_ = true;
  CloseAcceptors();
  std::vector<std::shared_ptr<Conn>> conns;
  {
    std::lock_guard lk(mu_);
    conns.assign(conns_.begin(), conns_.end());
  }
  for (auto& conn : conns) {
    // The running request's work stops as soon as it looks at its context; the handler holds
    // the strand, so the cancel cannot wait for it.
    conn->CancelContext();
    asio::post(conn->strand, [conn] {
      if (conn->alive && conn->close) conn->close();
    });
  }
}

}  // namespace

// --- construction ---------------------------------------------------------------------------

std::unique_ptr<Server> Server::Create(Handler handler, ServerOptions opts) {
  return std::make_unique<serverImpl>(std::move(handler), std::move(opts), nullptr);
}

core::Result<std::unique_ptr<Server>> Server::CreateTLS(Handler handler, const TlsConfig& tls,
                                                        ServerOptions opts) {
  auto ctx = std::make_shared<ssl::context>(ssl::context::tls_server);
  SSL_CTX_set_min_proto_version(ctx->native_handle(), TLS1_3_VERSION);
  error_code ec;
  ctx->use_certificate_chain(asio::buffer(tls.certificate_pem), ec);
  if (ec) return core::Err(core::Error("加载 TLS 证书失败: " + LowerFirst(ec.message())));
  ctx->use_private_key(asio::buffer(tls.private_key_pem), ssl::context::pem, ec);
  if (ec) return core::Err(core::Error("加载 TLS 私钥失败: " + LowerFirst(ec.message())));
  if (SSL_CTX_check_private_key(ctx->native_handle()) != 1) {
    return core::Err(core::Error("加载 TLS 私钥失败: 私钥与证书不匹配"));
  }
  return std::unique_ptr<Server>(
      std::make_unique<serverImpl>(std::move(handler), std::move(opts), std::move(ctx)));
}

core::Result<std::unique_ptr<Listener>> Listener::Bind(const std::string& addr_in) {
  const std::string addr = addr_in.empty() ? ":0" : addr_in;
  const std::string prefix = "listen tcp " + addr + ": ";
  const size_t colon = addr.rfind(':');
  if (colon == std::string::npos) {
    return core::Err(core::Error(prefix + "address " + addr + ": missing port in address"));
  }
  std::string host = addr.substr(0, colon);
  const std::string port_text = addr.substr(colon + 1);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  unsigned long port = 0;
  bool port_ok = !port_text.empty() && port_text.size() <= 5;
  for (char c : port_text) port_ok = port_ok && c >= '0' && c <= '9';
  if (port_ok) port = std::stoul(port_text);
  if (!port_ok || port > 65535) {
    return core::Err(core::Error(prefix + "address " + addr + ": invalid port"));
  }

  asio::io_context ioc;
  error_code ec;
  asio::ip::address ip;
  if (host.empty()) {
    ip = asio::ip::address_v4::any();
  } else {
    ip = asio::ip::make_address(host, ec);
    if (ec) {
      tcp::resolver resolver(ioc);
      auto results = resolver.resolve(tcp::v4(), host, port_text, ec);
      if (ec || results.empty()) {
        return core::Err(core::Error(prefix + "lookup " + host + ": no such host"));
      }
      ip = results.begin()->endpoint().address();
    }
  }
  const tcp::endpoint ep(ip, static_cast<uint16_t>(port));
  tcp::acceptor acceptor(ioc);
  acceptor.open(ep.protocol(), ec);
  if (ec) return core::Err(core::Error(prefix + "socket: " + LowerFirst(ec.message())));
  // Before bind, or re-binding the same port right after a LAN switch fails.
  acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
  if (ec) return core::Err(core::Error(prefix + "setsockopt: " + LowerFirst(ec.message())));
  acceptor.bind(ep, ec);
  if (ec) return core::Err(core::Error(prefix + "bind: " + LowerFirst(ec.message())));
  acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return core::Err(core::Error(prefix + "listen: " + LowerFirst(ec.message())));
  const tcp::endpoint local = acceptor.local_endpoint(ec);
  if (ec) return core::Err(core::Error(prefix + "getsockname: " + LowerFirst(ec.message())));
  const int fd = ::dup(acceptor.native_handle());
  if (fd < 0) return core::Err(core::Error(prefix + "dup: " + LowerFirst(std::strerror(errno))));
  return std::unique_ptr<Listener>(std::make_unique<listenerImpl>(fd, local));
}

}  // namespace norrin::http
