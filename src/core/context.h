// A request's cancellation flag and deadline, passed down to long work (database, dialogs, fetches)
// so that a client that goes away, or a passed deadline, stops it.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>

namespace norrin::core {

class Context {
 public:
  using Clock = std::chrono::steady_clock;

  Context() = default;
  explicit Context(Clock::time_point deadline) : deadline_(deadline), has_deadline_(true) {}

  // A context that is never cancelled, for work without a request.
  static const Context& Background() {
    static const Context ctx;
    return ctx;
  }

  void Cancel() { cancelled_.store(true, std::memory_order_relaxed); }
  bool Done() const {
    return cancelled_.load(std::memory_order_relaxed) ||
           (has_deadline_ && Clock::now() >= deadline_);
  }
  bool HasDeadline() const { return has_deadline_; }
  Clock::time_point Deadline() const { return deadline_; }

 private:
  std::atomic<bool> cancelled_{false};
  Clock::time_point deadline_{};
  bool has_deadline_ = false;
};

}  // namespace norrin::core
