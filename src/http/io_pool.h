// The threads that read sockets and run handlers, and the monitor that adds one whenever a
// handler has held up its connections for a moment, so a slow handler never stalls the others.
//
// Each io thread runs an io context of its own (a lane) and a connection stays on one lane for
// its life: a request is read, handled and answered on one thread without handing work to
// another, which in a shared context costs futex wake-ups and reactor interrupts on every
// request.
#pragma once

#include <atomic>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace norrin::http {

class IoPool {
 public:
  // Starts io_threads lanes of one thread each; the monitor may add up to extra_threads more.
  IoPool(int io_threads, int extra_threads);
  ~IoPool();
  IoPool(const IoPool&) = delete;
  IoPool& operator=(const IoPool&) = delete;

  // The first lane's context: acceptors and the server's own timers.
  boost::asio::io_context& Context() { return lanes_.front()->ioc; }
  // The context for a new connection: the lanes in turn.
  boost::asio::io_context& NextContext();
  bool Stopped() const { return stopped_.load(std::memory_order_acquire); }

  // Runs a handler call on the calling io thread, counted for the monitor.
  template <class F>
  auto RunHandler(F&& f) {
    Lane* lane = Enter();
    struct Leaving {
      IoPool* pool;
      Lane* lane;
      ~Leaving() { pool->Leave(lane); }
    } leaving{this, lane};
    return f();
  }

  // Stops the monitor and the threads and destroys what is still queued (pending coroutine
  // frames), while the owner's members still exist. Idempotent.
  void Stop();

 private:
  struct Lane {
    Lane();
    // Concurrency hint 1: work a lane's thread queues for itself stays on that thread, without
    // taking the lock or waking another. A thread added for a stall still shares the queue.
    boost::asio::io_context ioc;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work;
    std::atomic<int> in_handler{0};
    std::atomic<uint64_t> handlers_done{0};
    int threads = 0;  // under mu_
    // The monitor's own view, touched by it alone.
    uint64_t last_done = 0;
    bool stuck_before = false;
    bool nudged = false;
  };

  Lane* Enter();
  void Leave(Lane* lane);
  void AddThreadLocked(Lane& lane);
  // One look at a lane: a handler that has held it through two looks gets it another thread,
  // or wakes one of its idle threads.
  void CheckLaneLocked(Lane& lane);
  void Monitor();

  std::vector<std::unique_ptr<Lane>> lanes_;
  std::atomic<size_t> next_lane_{0};
  const int max_threads_;
  std::atomic<bool> stopped_{false};

  // Handler progress over all lanes: whether the monitor may sleep.
  std::atomic<int> in_handler_{0};
  std::atomic<uint64_t> handlers_done_{0};
  std::atomic<bool> monitor_asleep_{false};
  std::mutex mu_;  // guards threads_, the lanes' thread counts and stopping_
  std::condition_variable cv_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
  std::thread monitor_;
};

}  // namespace norrin::http
