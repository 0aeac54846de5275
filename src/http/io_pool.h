// The threads that read sockets and run handlers, and the monitor that adds one whenever every
// thread has been stuck in a handler for a moment, so a slow handler never stalls the others.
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
  // Starts io_threads threads; the monitor may add up to extra_threads more.
  IoPool(int io_threads, int extra_threads);
  ~IoPool();
  IoPool(const IoPool&) = delete;
  IoPool& operator=(const IoPool&) = delete;

  boost::asio::io_context& Context() { return *ioc_; }
  bool Stopped() const { return ioc_ == nullptr || ioc_->stopped(); }

  // Runs a handler call on the calling io thread, counted for the monitor.
  template <class F>
  auto RunHandler(F&& f) {
    Enter();
    struct Leaving {
      IoPool* pool;
      ~Leaving() { pool->Leave(); }
    } leaving{this};
    return f();
  }

  // Stops the monitor and the threads and destroys what is still queued (pending coroutine
  // frames), while the owner's members still exist. Idempotent.
  void Stop();

 private:
  void Enter();
  void Leave();
  void AddThreadLocked();
  void Monitor();

  std::unique_ptr<boost::asio::io_context> ioc_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
  const int max_threads_;

  // Handler progress, watched by the monitor: how many handlers run now, how many have ended.
  std::atomic<int> in_handler_{0};
  std::atomic<uint64_t> handlers_done_{0};
  std::atomic<bool> monitor_asleep_{false};
  std::mutex mu_;  // guards threads_ and stopping_
  std::condition_variable cv_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
  std::thread monitor_;
};

}  // namespace norrin::http
