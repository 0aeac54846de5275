// One connection's life, like the Beast examples' do_session: read a request, hand it to the
// handler, write the answer, until either side closes or a time limit passes.
#pragma once

#include <atomic>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/strand.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "core/context.h"
#include "http/parser.h"
#include "http/request.h"
#include "http/server.h"

namespace boost::asio::ssl {
class context;
}

namespace norrin::http {

using Strand = boost::asio::strand<boost::asio::io_context::executor_type>;

// Steady clock in nanoseconds, the unit of the deadlines below.
int64_t SteadyNanos();

// What the server knows of one connection. The flags are touched only on the connection's strand;
// the deadline is read by the server's reaper from any thread, and the watch state is under mu.
struct Conn {
  // Where the session is. The server reads it from any thread to pick a connection to close when
  // it must take a new one at its limit: never one in its handler.
  enum class Step : uint8_t {
    kFresh,      // accepted, no request read yet: a request in progress since the accept
    kIdle,       // kept alive, waiting for the first byte of the next request
    kReading,    // from that byte until the request is read
    kHandling,   // in its handler
    kAnswering,  // writing the answer
  };

  explicit Conn(Strand s) : strand(std::move(s)) {}
  Strand strand;
  bool alive = true;         // false once the session has ended; close must not run after that
  bool close_after = false;  // answer the running request, then close
  std::function<void()> close;
  // When the reaper closes the connection (steady nanoseconds); 0 = no limit now.
  std::atomic<int64_t> deadline{0};
  // When the running handler started; 0 = none runs.
  std::atomic<int64_t> handler_since{0};

  // The running request and the watch for its client vanishing. The handler holds the strand,
  // so the reaper starts the watch off it, hence the lock.
  std::mutex mu;
  std::shared_ptr<core::Context> ctx;
  bool in_handler = false;
  bool watch_started = false;
  bool watching = false;  // a wait on the socket is pending
  std::function<void()> start_watch;

  // The step and a count of steps taken, in one word: a close chosen from a reading of it is void
  // once the session has moved on, so a request that reached its handler since is not cut off.
  std::atomic<uint64_t> state{static_cast<uint64_t>(Step::kFresh)};
  // When the connection fell idle, or when its current request began (the accept, for the first).
  std::atomic<int64_t> since{SteadyNanos()};
  // Chosen to be closed; guarded by the server's lock.
  bool evicting = false;

  static Step StepOf(uint64_t word) { return static_cast<Step>(word & 7); }
  Step CurrentStep() const { return StepOf(state.load(std::memory_order_acquire)); }
  // No request under way: closing loses nothing.
  bool AwaitingRequest() const {
    const Step step = CurrentStep();
    return step == Step::kFresh || step == Step::kIdle;
  }
  // Called on the strand only. A fresh connection stays fresh until its first request arrives,
  // and that request counts from the accept.
  void Enter(Step step) {
    const uint64_t word = state.load(std::memory_order_relaxed);
    const bool fresh = StepOf(word) == Step::kFresh;
    if (fresh && step == Step::kIdle) return;
    if (step == Step::kIdle || (step == Step::kReading && !fresh)) {
      since.store(SteadyNanos(), std::memory_order_relaxed);
    }
    state.store(((word >> 3) + 1) << 3 | static_cast<uint64_t>(step), std::memory_order_release);
  }

  void CancelContext() {
    std::lock_guard lk(mu);
    if (ctx) ctx->Cancel();
  }
  // Called by the reaper once the handler has run for a while.
  void MaybeWatch() {
    std::lock_guard lk(mu);
    if (!in_handler || watch_started || !start_watch) return;
    watch_started = true;
    watching = true;
    start_watch();
  }
};

// What a session needs from its server.
class SessionHost {
 public:
  virtual ~SessionHost() = default;
  virtual const ServerOptions& Options() const = 0;
  virtual BodyBudget& Budget() = 0;
  virtual bool Closing() const = 0;
  virtual Response Call(Request& req) = 0;
  virtual void Unregister(const std::shared_ptr<Conn>& conn) = 0;
};

// Serves one accepted connection until it ends; tls is null for plain HTTP.
boost::asio::awaitable<void> RunSession(SessionHost& host, std::shared_ptr<Conn> conn,
                                        boost::asio::ip::tcp::socket socket,
                                        boost::asio::ssl::context* tls);

}  // namespace norrin::http
