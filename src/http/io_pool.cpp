#include "http/io_pool.h"

#include <algorithm>
#include <boost/asio/post.hpp>
#include <chrono>

namespace norrin::http {
namespace {

// How often the monitor looks at running handlers while requests come in.
constexpr auto kStallCheck = std::chrono::milliseconds(3);
// After this long without a handler the monitor sleeps until one starts, so an idle server does
// not tick; the first handler after such a spell pays for the wake-up, the ones after it do not.
constexpr auto kQuietSpell = std::chrono::seconds(1);

// The pool and lane the calling thread runs, so a handler is counted on its own lane.
struct ThreadLane {
  const void* pool = nullptr;
  void* lane = nullptr;
};
thread_local ThreadLane t_lane;

}  // namespace

IoPool::Lane::Lane() : ioc(1), work(boost::asio::make_work_guard(ioc)) {}

IoPool::IoPool(int io_threads, int extra_threads)
    : max_threads_(std::max(1, io_threads) + std::max(0, extra_threads)) {
  {
    std::lock_guard lk(mu_);
    for (int i = 0; i < std::max(1, io_threads); ++i) {
      lanes_.push_back(std::make_unique<Lane>());
      AddThreadLocked(*lanes_.back());
    }
  }
  monitor_ = std::thread([this] { Monitor(); });
}

IoPool::~IoPool() { Stop(); }

boost::asio::io_context& IoPool::NextContext() {
  const size_t i = next_lane_.fetch_add(1, std::memory_order_relaxed) % lanes_.size();
  return lanes_[i]->ioc;
}

void IoPool::Stop() {
  {
    std::lock_guard lk(mu_);
    if (stopping_) return;
    stopping_ = true;
  }
  cv_.notify_all();
  monitor_.join();
  stopped_.store(true, std::memory_order_release);
  for (auto& lane : lanes_) {
    lane->work.reset();
    lane->ioc.stop();
  }
  for (auto& t : threads_) t.join();
  // The first lane goes first: its pending accepts hold executors of the other lanes.
  for (auto& lane : lanes_) lane.reset();
}

void IoPool::AddThreadLocked(Lane& lane) {
  ++lane.threads;
  threads_.emplace_back([this, &lane] {
    t_lane = ThreadLane{this, &lane};
    lane.ioc.run();
  });
}

IoPool::Lane* IoPool::Enter() {
  Lane* lane = t_lane.pool == this ? static_cast<Lane*>(t_lane.lane) : nullptr;
  if (lane != nullptr) lane->in_handler.fetch_add(1);
  if (in_handler_.fetch_add(1) == 0 && monitor_asleep_.load()) {
    std::lock_guard lk(mu_);
    cv_.notify_one();
  }
  return lane;
}

void IoPool::Leave(Lane* lane) {
  if (lane != nullptr) {
    lane->handlers_done.fetch_add(1, std::memory_order_relaxed);
    lane->in_handler.fetch_sub(1);
  }
  handlers_done_.fetch_add(1, std::memory_order_relaxed);
  in_handler_.fetch_sub(1);
}

void IoPool::CheckLaneLocked(Lane& lane) {
  const uint64_t done = lane.handlers_done.load();
  const int running = lane.in_handler.load();
  // A handler ran through a whole check and none of the lane's ended meanwhile: the lane's
  // other connections wait unless another thread takes them.
  const bool stalled = running > 0 && lane.stuck_before && done == lane.last_done;
  lane.stuck_before = running > 0;
  lane.last_done = done;
  if (!stalled) {
    lane.nudged = false;
    return;
  }
  if (running >= lane.threads) {
    if (static_cast<int>(threads_.size()) < max_threads_) AddThreadLocked(lane);
  } else if (!lane.nudged) {
    // A thread added earlier sits idle: a lane's threads do not wake each other for work they
    // queue themselves, but work from outside the lane wakes one, and it takes the rest.
    boost::asio::post(lane.ioc, [] {});
    lane.nudged = true;
  }
}

void IoPool::Monitor() {
  std::unique_lock lk(mu_);
  uint64_t last_done = handlers_done_.load();
  auto last_activity = std::chrono::steady_clock::now();
  while (!stopping_) {
    const auto now = std::chrono::steady_clock::now();
    if (in_handler_.load() == 0 && now - last_activity >= kQuietSpell) {
      monitor_asleep_.store(true);
      cv_.wait(lk, [&] { return stopping_ || in_handler_.load() > 0; });
      monitor_asleep_.store(false);
      for (auto& lane : lanes_) {
        lane->stuck_before = false;
        lane->nudged = false;
        lane->last_done = lane->handlers_done.load();
      }
      last_done = handlers_done_.load();
      last_activity = std::chrono::steady_clock::now();
      continue;
    }
    cv_.wait_for(lk, kStallCheck, [&] { return stopping_; });
    if (stopping_) break;
    const uint64_t done = handlers_done_.load();
    if (done != last_done || in_handler_.load() > 0) last_activity = std::chrono::steady_clock::now();
    last_done = done;
    for (auto& lane : lanes_) CheckLaneLocked(*lane);
  }
}

}  // namespace norrin::http
