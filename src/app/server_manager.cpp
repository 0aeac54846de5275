#include "app/server_manager.h"

#include <utility>

#include "core/log.h"

namespace norrin::app {
namespace {

constexpr int kFallbackFirst = 18080;
constexpr int kFallbackLast = 18099;

}  // namespace

std::vector<int> desktopPortCandidates(int preferred) {
  std::vector<int> ports{preferred};
  for (int p = kFallbackFirst; p <= kFallbackLast; ++p) {
    if (p != preferred) ports.push_back(p);
  }
  return ports;
}

std::string buildBindAddr(bool lan_enabled, int port) {
  return std::string(lan_enabled ? "0.0.0.0:" : "127.0.0.1:") + std::to_string(port);
}

core::Result<BoundListener> listenDesktopWithFallback(bool lan_enabled, int preferred) {
  core::Error first;
  core::Error last;
  for (int port : desktopPortCandidates(preferred)) {
    auto bound = http::Listener::Bind(buildBindAddr(lan_enabled, port));
    if (bound) {
      if (port != preferred) {
        core::Log("端口 {} 无法使用（{}），改用端口 {}", preferred, first.message(), port);
      }
      return BoundListener{std::move(*bound), port};
    }
    if (port == preferred) first = bound.error();
    last = bound.error();
  }
  return core::Err(core::Wrap("未找到可用监听端口", last));
}

ServerManager::ServerManager(Config cfg, http::Handler handler, LanLister lan,
                             http::BodyLimit body_limit)
    : cfg_(std::move(cfg)),
      handler_(std::move(handler)),
      lan_(lan ? std::move(lan) : LanLister(ListLanIPv4)),
      body_limit_(std::move(body_limit)),
      port_(cfg_.default_port) {}

ServerManager::~ServerManager() { Stop(); }

void ServerManager::Stop() {
  {
    std::lock_guard lock(mu_);
    closed_ = true;
    stopped_ = true;
  }
  cv_.notify_all();
  if (worker_.joinable()) worker_.join();
  std::shared_ptr<http::Server> srv;
  {
    std::lock_guard lock(mu_);
    srv = std::move(srv_);
  }
  if (srv) srv->Close();
  // Destroying the server waits for its threads, so for any handler still running.
}

core::Status ServerManager::Start(bool lan_enabled) {
  std::lock_guard lock(mu_);
  if (cfg_.runtime_mode == "docker") {
    auto bound = http::Listener::Bind(cfg_.addr);
    if (!bound)
      return core::Err(core::Wrap("Docker 模式监听 " + cfg_.addr + " 失败", bound.error()));
    port_ = (*bound)->Port();
    lan_enabled_ = true;
    wanted_lan_ = true;
    startServeLocked(std::move(*bound));
    core::Log("Norrin后端已启动 [Docker/NAS 模式]，监听 {}，数据库 {}", cfg_.addr, cfg_.db_path);
    return core::Ok();
  }
  TRY_ASSIGN(BoundListener bound, listenDesktopWithFallback(lan_enabled, cfg_.default_port));
  port_ = bound.port;
  lan_enabled_ = lan_enabled;
  wanted_lan_ = lan_enabled;
  startServeLocked(std::move(bound.listener));
  printDesktopBannerLocked();
  return core::Ok();
}

ServerState ServerManager::CurrentState() {
  std::lock_guard lock(mu_);
  return ServerState{cfg_.runtime_mode, lan_enabled_, port_};
}

// Two requests in opposite directions within the delay: the worker applies the flag asked for
// last (wanted_lan_), not the one that scheduled it, and only one switch is pending at a time. So
// the live binding ends at the most recent request, the same value the most recent request stored.
core::Status ServerManager::ScheduleSwitchLan(bool enabled) {
  std::lock_guard lock(mu_);
  if (cfg_.runtime_mode == "docker") return core::Err(core::kErrDockerLanSwitch);
  if (closed_) return core::Ok();
  wanted_lan_ = enabled;
  if (switch_pending_ || enabled == lan_enabled_) return core::Ok();
  switch_pending_ = true;
  switch_due_ = std::chrono::steady_clock::now() + kLanSwitchDelay;
  if (!worker_.joinable()) worker_ = std::thread([this] { switchWorker(); });
  cv_.notify_all();
  return core::Ok();
}

void ServerManager::switchWorker() {
  std::unique_lock lock(mu_);
  while (true) {
    cv_.wait(lock, [&] { return stopped_ || switch_pending_; });
    if (stopped_) return;
    if (cv_.wait_until(lock, switch_due_, [&] { return stopped_; })) return;
    switchLan(lock);
  }
}

void ServerManager::switchLan(std::unique_lock<std::mutex>& lock) {
  switch_pending_ = false;
  const bool enabled = wanted_lan_;
  if (closed_ || enabled == lan_enabled_) return;

  if (std::shared_ptr<http::Server> old = std::move(srv_)) {
    // Outside the lock: handlers on the old server may ask for the state meanwhile. The outcome
    // is ignored on purpose: after the limit the switch goes on regardless.
    lock.unlock();
    (void)old->Shutdown(std::chrono::steady_clock::now() + kLanSwitchShutdown);
    old.reset();  // its threads end here, unless a Shutdown running now still holds it
    lock.lock();
    if (closed_) return;
  }

  const std::string new_addr = buildBindAddr(enabled, port_);
  auto bound = http::Listener::Bind(new_addr);
  if (bound) {
    lan_enabled_ = enabled;
    startServeLocked(std::move(*bound));
    printDesktopBannerLocked();
    return;
  }
  core::Log("切换监听地址 {} 失败: {}，尝试恢复原监听", new_addr, bound.error().message());
  const std::string old_addr = buildBindAddr(lan_enabled_, port_);
  auto restored = http::Listener::Bind(old_addr);
  if (restored) {
    startServeLocked(std::move(*restored));
    return;
  }
  // Neither address could be bound: nothing serves until the process restarts, so say so.
  core::Log("恢复原监听 {} 失败: {}，请重启程序", old_addr, restored.error().message());
}

core::Status ServerManager::Shutdown(const core::Context& ctx) {
  std::shared_ptr<http::Server> srv;
  {
    std::lock_guard lock(mu_);
    closed_ = true;
    srv = srv_;
  }
  if (srv == nullptr) return core::Ok();
  auto deadline = ctx.HasDeadline() ? ctx.Deadline() : std::chrono::steady_clock::time_point::max();
  return srv->Shutdown(deadline);
}

void ServerManager::startServeLocked(std::unique_ptr<http::Listener> listener) {
  http::ServerOptions opts;
  opts.header_timeout = kHeaderReadTimeout;
  opts.idle_timeout = kKeepAliveIdleTimeout;
  opts.body_limit = body_limit_;
  opts.on_serve_error = [](const core::Error& err) {
    core::Log("HTTP 服务异常退出: {}", err.message());
  };
  listener_addr_ = listener->Address();
  srv_ = http::Server::Create(handler_, opts);
  srv_->Serve(std::move(listener));
}

void ServerManager::printDesktopBannerLocked() {
  core::Log("Norrin已启动 [本地便携模式]，数据库: {}", cfg_.db_path);
  core::Log("本机访问地址: http://127.0.0.1:{}", port_);
  if (!lan_enabled_) {
    core::Log("局域网访问当前已关闭（可在网页「系统设置」中一键开启供手机访问）");
    return;
  }
  auto addrs = lan_();
  if (addrs.empty()) {
    core::Log("已开启局域网监听 (0.0.0.0:{})，请确保已连接局域网", port_);
    return;
  }
  for (const auto& a : addrs) core::Log("局域网/手机访问地址: http://{}:{}", a, port_);
}

}  // namespace norrin::app
