// The server proper: accepting on each listener, the registry of live connections and their limit,
// the reaper that enforces their time limits, and the two ways of stopping. Sessions run in
// session.cpp, threads in io_pool.cpp.
#include "http/server.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <cerrno>
#include <condition_variable>
#include <future>
#include <mutex>
#include <unordered_set>
#include <vector>

#include "core/log.h"
#include "http/io_pool.h"
#include "http/middleware.h"
#include "http/session.h"

namespace norrin::http {
namespace {

namespace asio = boost::asio;
namespace ssl = boost::asio::ssl;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;

constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);
// How often the reaper looks at the connections while there are any. Time limits are met to
// within this, and a slow handler's client is watched from the first look after its delay.
constexpr auto kReapEvery = std::chrono::milliseconds(50);
// Longest pause of an acceptor after an error that passes (out of memory, say).
constexpr auto kMaxAcceptPause = std::chrono::milliseconds(50);
// How long stopping waits for an acceptor's strand before closing its socket from outside.
constexpr auto kAcceptorCloseWait = std::chrono::milliseconds(500);
// Connections closed to make room are logged together, at most this often.
constexpr auto kDropLogEvery = std::chrono::seconds(5);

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

// Connections one server holds at once when not configured: the soft open-file limit less what the
// rest of the process may need meanwhile (the database and its journal, the log, the io threads'
// pollers, the other listener, a backup, a catalogue fetch). An eighth of the limit, at least 64
// and at most 1024, but never more than half, so that a low limit still leaves room to serve.
size_t ConnectionCap(size_t configured) {
  if (configured > 0) return configured;
  rlimit lim{};
  if (::getrlimit(RLIMIT_NOFILE, &lim) != 0 || lim.rlim_cur == RLIM_INFINITY) return SIZE_MAX;
  const uint64_t soft = lim.rlim_cur;
  const uint64_t reserve = std::min(std::clamp<uint64_t>(soft / 8, 64, 1024), soft / 2);
  return static_cast<size_t>(std::max<uint64_t>(soft - reserve, 1));
}

struct AcceptorState {
  explicit AcceptorState(Strand s) : strand(s), acceptor(s) {}
  Strand strand;
  tcp::acceptor acceptor;
  int fd = -1;
  std::atomic<bool> closed{false};
};

// One descriptor held back for the moment the process runs out: then it is freed to accept the
// waiting connection and close it at once, so the backlog drains instead of spinning or stalling.
class ReserveFd {
 public:
  ReserveFd() { Open(); }
  ~ReserveFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  void Open() {
    if (fd_ < 0) fd_ = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  }
  bool Held() const { return fd_ >= 0; }
  void Release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

class serverImpl final : public Server, public SessionHost {
 public:
  serverImpl(Handler handler, ServerOptions opts, std::shared_ptr<ssl::context> tls)
      : handler_(std::move(handler)),
        opts_(std::move(opts)),
        tls_(std::move(tls)),
        budget_(opts_.body_budget_bytes),
        cap_(ConnectionCap(opts_.max_connections)),
        pool_(opts_.io_threads, opts_.worker_threads),
        reaper_(std::make_unique<asio::steady_timer>(pool_.Context())) {}

  ~serverImpl() override {
    Close();
    {
      // Give the closed sessions a moment to unwind on their strands.
      std::unique_lock lk(mu_);
      cv_.wait_for(lk, std::chrono::seconds(2), [&] { return conns_.empty(); });
      reaper_.reset();  // before the io context it belongs to
    }
    pool_.Stop();
  }

  void Serve(std::unique_ptr<Listener> listener) override;
  core::Status Shutdown(std::chrono::steady_clock::time_point deadline) override;
  void Close() override;

  // SessionHost
  const ServerOptions& Options() const override { return opts_; }
  BodyBudget& Budget() override { return budget_; }
  bool Closing() const override { return closing_.load(std::memory_order_relaxed); }
  Response Call(Request& req) override {
    return pool_.RunHandler([&] { return CallRecovering(handler_, req); });
  }
  void Unregister(const std::shared_ptr<Conn>& conn) override {
    std::lock_guard lk(mu_);
    conns_.erase(conn);
    cv_.notify_all();
  }

 private:
  asio::awaitable<void> AcceptLoop(std::shared_ptr<AcceptorState> acc);
  void StartSession(tcp::socket socket);
  bool MakeRoomLocked(bool out_of_descriptors);
  void NoteDropLocked(int64_t now, int evicted, int shed);
  void CloseAcceptors();
  void ArmReaperLocked();
  void Reap();

  Handler handler_;
  ServerOptions opts_;
  std::shared_ptr<ssl::context> tls_;
  BodyBudget budget_;
  const size_t cap_;
  IoPool pool_;

  std::atomic<bool> closing_{false};
  std::mutex mu_;  // guards conns_, acceptors_ and the reaper's flags
  std::condition_variable cv_;
  std::unordered_set<std::shared_ptr<Conn>> conns_;
  std::vector<std::shared_ptr<AcceptorState>> acceptors_;
  std::unique_ptr<asio::steady_timer> reaper_;
  bool reaper_armed_ = false;
  bool reaping_stopped_ = false;  // after Close
  // Connections closed to make room, and new ones closed for want of any, not yet logged.
  int evicted_unlogged_ = 0;
  int shed_unlogged_ = 0;
  int64_t last_drop_log_ = 0;
};

// --- serving -------------------------------------------------------------------------------

void serverImpl::Serve(std::unique_ptr<Listener> listener) {
  if (!listener || closing_) return;
  auto acc = std::make_shared<AcceptorState>(asio::make_strand(pool_.Context()));
  error_code ec;
  const int fd = listener->Release();
  acc->acceptor.assign(listener->IsV6() ? tcp::v6() : tcp::v4(), fd, ec);
  if (ec) {
    ::close(fd);
    if (opts_.on_serve_error) opts_.on_serve_error(core::Error(LowerFirst(ec.message())));
    return;
  }
  acc->fd = fd;
  {
    std::lock_guard lk(mu_);
    acceptors_.push_back(acc);
  }
  asio::co_spawn(acc->strand, AcceptLoop(acc), asio::detached);
}

asio::awaitable<void> serverImpl::AcceptLoop(std::shared_ptr<AcceptorState> acc) {
  ReserveFd reserve;
  auto pause = std::chrono::milliseconds(0);
  while (true) {
    auto [ec, socket] =
        co_await acc->acceptor.async_accept(asio::make_strand(pool_.NextContext()), kTuple);
    if (closing_ || acc->closed || ec == asio::error::operation_aborted) co_return;
    if (ec) {
      const int v = ec.value();
      if (v == EMFILE || v == ENFILE) {
        // Out of descriptors below the connection limit (the process's other work, or another
        // server in it, holds them): close a connection that can go and take the waiting one
        // once its descriptor is free.
        bool making_room = false;
        {
          std::lock_guard lk(mu_);
          making_room = MakeRoomLocked(/*out_of_descriptors=*/true);
        }
        if (!making_room) {
          // Nothing can go: take the waiting connection with the held-back descriptor and close
          // it, so the acceptor goes on and clients learn at once instead of hanging in the
          // backlog. Without a held-back descriptor (it could not be reopened) the accept fails
          // again at once; back off then instead of spinning.
          const bool had_reserve = reserve.Held();
          reserve.Release();
          const int shed = ::accept(acc->fd, nullptr, nullptr);
          if (shed >= 0) ::close(shed);
          reserve.Open();
          if (shed >= 0) {
            std::lock_guard lk(mu_);
            NoteDropLocked(SteadyNanos(), 0, 1);
          }
          if (had_reserve && shed >= 0) continue;
        }
      }
      if (v == EMFILE || v == ENFILE || v == ENOBUFS || v == ENOMEM || v == ECONNABORTED || v == EINTR || v == EAGAIN ||
          v == EPROTO || v == EPERM) {
        pause = pause.count() == 0 ? std::chrono::milliseconds(1)
                                   : std::min(pause * 2, kMaxAcceptPause);
        asio::steady_timer timer(acc->strand, pause);
        co_await timer.async_wait(kTuple);
        continue;
      }
      if (opts_.on_serve_error) {
        error_code lec;
        opts_.on_serve_error(core::Error("accept tcp " +
                                         EndpointText(acc->acceptor.local_endpoint(lec)) + ": " +
                                         LowerFirst(ec.message())));
      }
      co_return;
    }
    pause = std::chrono::milliseconds(0);
    StartSession(std::move(socket));
  }
}

void serverImpl::StartSession(tcp::socket socket) {
  error_code ec;
  socket.set_option(tcp::no_delay(true), ec);
  const Strand* given = socket.get_executor().target<Strand>();
  Strand strand = given ? *given : asio::make_strand(pool_.NextContext());
  auto conn = std::make_shared<Conn>(strand);
  {
    std::lock_guard lk(mu_);
    if (closing_) return;  // the socket closes as it goes out of scope
    // At the limit the newcomer is served and the connection that deserves it least goes: a
    // crowd of slow clients then push each other out, not everyone after them. The newcomer
    // is closed only when none can go.
    if (conns_.size() >= cap_ && !MakeRoomLocked(/*out_of_descriptors=*/false)) {
      NoteDropLocked(SteadyNanos(), 0, 1);
      return;
    }
    conns_.insert(conn);
    ArmReaperLocked();
  }
  asio::co_spawn(strand, RunSession(*this, conn, std::move(socket), tls_.get()), asio::detached);
}

// --- the connection limit ------------------------------------------------------------------

// Makes room for a newcomer by closing, on its strand, the connection that deserves it least: the
// kept-alive one idle longest, else the one whose request has been arriving (or whose answer
// leaving) longest, counting a connection that never sent a whole request from its accept. One in
// its handler is never chosen, nor closed if it reaches its handler before the close runs.
// Connections chosen already do not count towards the limit; out of descriptors, one still being
// closed is the room. True when there is room or will be at once.
bool serverImpl::MakeRoomLocked(bool out_of_descriptors) {
  size_t pending = 0;
  std::shared_ptr<Conn> victim;
  uint64_t victim_state = 0;
  bool victim_idle = false;
  int64_t victim_since = 0;
  for (const auto& conn : conns_) {
    if (conn->evicting) {
      ++pending;
      continue;
    }
    const uint64_t state = conn->state.load(std::memory_order_acquire);
    const Conn::Step step = Conn::StepOf(state);
    if (step == Conn::Step::kHandling) continue;
    const bool idle = step == Conn::Step::kIdle;
    const int64_t since = conn->since.load(std::memory_order_relaxed);
    if (victim && (victim_idle && !idle)) continue;
    if (victim && victim_idle == idle && since >= victim_since) continue;
    victim = conn;
    victim_state = state;
    victim_idle = idle;
    victim_since = since;
  }
  if (out_of_descriptors ? pending > 0 : conns_.size() - pending < cap_) return true;
  if (!victim) return false;
  victim->evicting = true;
  NoteDropLocked(SteadyNanos(), 1, 0);
  asio::post(victim->strand, [this, victim, victim_state] {
    if (victim->alive && victim->close &&
        victim->state.load(std::memory_order_acquire) == victim_state) {
      victim->close();
      return;
    }
    // It moved on (into its handler, say): it stays, and counts again.
    std::lock_guard lk(mu_);
    victim->evicting = false;
  });
  return true;
}

void serverImpl::NoteDropLocked(int64_t now, int evicted, int shed) {
  evicted_unlogged_ += evicted;
  shed_unlogged_ += shed;
  if (evicted_unlogged_ + shed_unlogged_ == 0) return;
  if (last_drop_log_ != 0 &&
      now - last_drop_log_ < std::chrono::nanoseconds(kDropLogEvery).count()) {
    return;
  }
  last_drop_log_ = now;
  core::Log(
      "连接数或打开文件数已达上限：为接纳新连接关闭了 {} 个空闲或迟迟未完成的连接，"
      "拒绝了 {} 个新连接",
      evicted_unlogged_, shed_unlogged_);
  evicted_unlogged_ = 0;
  shed_unlogged_ = 0;
}

// --- time limits ----------------------------------------------------------------------------

void serverImpl::ArmReaperLocked() {
  if (reaper_armed_ || !reaper_ || reaping_stopped_) return;
  reaper_armed_ = true;
  reaper_->expires_after(kReapEvery);
  reaper_->async_wait([this](const error_code& ec) {
    if (ec) return;
    Reap();
  });
}

// One timer for every connection: per-request timers cost system calls on every request.
void serverImpl::Reap() {
  const int64_t now = SteadyNanos();
  const int64_t watch_after = std::chrono::nanoseconds(opts_.client_watch_delay).count();
  std::lock_guard lk(mu_);
  reaper_armed_ = false;
  NoteDropLocked(now, 0, 0);  // what the last log line left out
  for (const auto& conn : conns_) {
    const int64_t deadline = conn->deadline.load(std::memory_order_relaxed);
    if (deadline != 0 && now >= deadline) {
      conn->deadline.store(0, std::memory_order_relaxed);
      asio::post(conn->strand, [conn, deadline] {
        // The session may have moved on meanwhile; it sets a new deadline when it does.
        const int64_t current = conn->deadline.load(std::memory_order_relaxed);
        if (conn->alive && conn->close && (current == 0 || current == deadline)) conn->close();
      });
    }
    const int64_t since = conn->handler_since.load(std::memory_order_relaxed);
    if (watch_after >= 0 && since != 0 && now - since >= watch_after) conn->MaybeWatch();
  }
  if (!conns_.empty() && !reaping_stopped_) ArmReaperLocked();
}

// --- stopping -----------------------------------------------------------------------------

void serverImpl::CloseAcceptors() {
  std::vector<std::shared_ptr<AcceptorState>> accs;
  {
    std::lock_guard lk(mu_);
    accs.swap(acceptors_);
  }
  for (auto& acc : accs) {
    acc->closed = true;
    // Stop listening at once, even while every io thread is busy: new connections are refused
    // from here on, and the port can be bound again.
    ::shutdown(acc->fd, SHUT_RDWR);
    auto closed = std::make_shared<std::promise<void>>();
    auto done = closed->get_future();
    asio::post(acc->strand, [acc, closed] {
      error_code ec;
      acc->acceptor.close(ec);
      closed->set_value();
    });
    if (pool_.Stopped()) continue;
    // The socket is closed on its strand; waiting for that is bounded, since the strand may
    // sit behind stuck handlers.
    done.wait_for(kAcceptorCloseWait);
  }
  // No one is turned away after this: what the last log line left out, now.
  std::lock_guard lk(mu_);
  last_drop_log_ = 0;
  NoteDropLocked(SteadyNanos(), 0, 0);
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
      if (conn->AwaitingRequest()) {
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
    reaping_stopped_ = true;
    if (reaper_) reaper_->cancel();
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
  // No session tickets: the clients start afresh each time (and the certificate changes at every
  // start), while making the tickets, and on the client's side the copy of the session with the
  // certificate that each one brings, were a large part of a handshake.
  SSL_CTX_set_num_tickets(ctx->native_handle(), 0);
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

}  // namespace norrin::http
