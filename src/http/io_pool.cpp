#include "http/io_pool.h"

#include <algorithm>
#include <chrono>

namespace norrin::http {
namespace {

// How often the monitor looks at running handlers while requests come in.
constexpr auto kStallCheck = std::chrono::milliseconds(3);
// After this long without a handler the monitor sleeps until one starts, so an idle server does
// not tick; the first handler after such a spell pays for the wake-up, the ones after it do not.
constexpr auto kQuietSpell = std::chrono::seconds(1);

}  // namespace

IoPool::IoPool(int io_threads, int extra_threads)
    : ioc_(std::make_unique<boost::asio::io_context>(std::max(1, io_threads))),
      work_(boost::asio::make_work_guard(*ioc_)),
      max_threads_(std::max(1, io_threads) + std::max(0, extra_threads)) {
  {
    std::lock_guard lk(mu_);
    for (int i = 0; i < std::max(1, io_threads); ++i) AddThreadLocked();
  }
  monitor_ = std::thread([this] { Monitor(); });
}

IoPool::~IoPool() { Stop(); }

void IoPool::Stop() {
  {
    std::lock_guard lk(mu_);
    if (stopping_) return;
    stopping_ = true;
  }
  cv_.notify_all();
  monitor_.join();
  work_.reset();
  ioc_->stop();
  for (auto& t : threads_) t.join();
  ioc_.reset();
}

void IoPool::AddThreadLocked() {
  threads_.emplace_back([this] { ioc_->run(); });
}

void IoPool::Enter() {
  if (in_handler_.fetch_add(1) == 0 && monitor_asleep_.load()) {
    std::lock_guard lk(mu_);
    cv_.notify_one();
  }
}

void IoPool::Leave() {
  handlers_done_.fetch_add(1, std::memory_order_relaxed);
  in_handler_.fetch_sub(1);
}

void IoPool::Monitor() {
  std::unique_lock lk(mu_);
  uint64_t last_done = handlers_done_.load();
  bool all_busy_before = false;
  auto last_activity = std::chrono::steady_clock::now();
  while (!stopping_) {
    const auto now = std::chrono::steady_clock::now();
    if (in_handler_.load() == 0 && now - last_activity >= kQuietSpell) {
      monitor_asleep_.store(true);
      cv_.wait(lk, [&] { return stopping_ || in_handler_.load() > 0; });
      monitor_asleep_.store(false);
      all_busy_before = false;
      last_done = handlers_done_.load();
      last_activity = std::chrono::steady_clock::now();
      continue;
    }
    cv_.wait_for(lk, kStallCheck, [&] { return stopping_; });
    if (stopping_) break;
    const uint64_t done = handlers_done_.load();
    const int running = in_handler_.load();
    if (done != last_done || running > 0) last_activity = std::chrono::steady_clock::now();
    const bool all_busy = running >= static_cast<int>(threads_.size());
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

}  // namespace norrin::http
