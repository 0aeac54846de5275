// Owns the main listener: picks the port at start, prints the banner with the addresses to use,
// and in desktop mode re-binds between loopback and all interfaces on the same port while the
// server runs.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/config.h"
#include "app/lan.h"
#include "core/context.h"
#include "core/result.h"
#include "http/request.h"
#include "http/server.h"

namespace norrin::app {

// How long a switch waits after the request, so its answer leaves over the old listener first.
inline constexpr std::chrono::milliseconds kLanSwitchDelay{120};
// How long requests on the old listener may run on during a switch.
inline constexpr std::chrono::seconds kLanSwitchShutdown{2};
inline constexpr std::chrono::seconds kHeaderReadTimeout{10};
// A kept-alive connection with no request for this long is closed.
inline constexpr std::chrono::seconds kKeepAliveIdleTimeout{75};

struct ServerState {
  std::string runtime_mode;
  bool lan_enabled = false;
  int port = 0;
};

class ServerManager {
 public:
  ServerManager(Config cfg, http::Handler handler, LanLister lan = nullptr,
                http::BodyLimit body_limit = nullptr);
  ~ServerManager();
  ServerManager(const ServerManager&) = delete;
  ServerManager& operator=(const ServerManager&) = delete;

  // Binds and starts serving; lan_enabled is ignored in docker mode (always on there).
  core::Status Start(bool lan_enabled);
  ServerState CurrentState();
  // Arranges a switch of the bind address kLanSwitchDelay from now and returns at once.
  core::Status ScheduleSwitchLan(bool enabled);
  // Marks the manager closed (no switch afterwards) and shuts the server down gracefully until
  // ctx's deadline; the error tells that the deadline passed first.
  core::Status Shutdown(const core::Context& ctx);
  // Closes what still serves and waits until no handler of this manager runs any more, so that
  // what the handlers use may be destroyed afterwards. The destructor does the same.
  void Stop();

 private:
  void startServeLocked(std::unique_ptr<http::Listener> listener);
  void printDesktopBannerLocked();
  void switchWorker();
  void switchLan(std::unique_lock<std::mutex>& lock);

  const Config cfg_;
  const http::Handler handler_;
  const LanLister lan_;
  const http::BodyLimit body_limit_;

  std::mutex mu_;
  std::condition_variable cv_;
  // Shared with a Shutdown running outside the lock while the worker may retire the server.
  std::shared_ptr<http::Server> srv_;
  std::string listener_addr_;  // address of the listener srv_ serves
  int port_;
  bool lan_enabled_ = false;
  bool closed_ = false;
  bool stopped_ = false;
  // The flag most recently asked for, and when the pending switch is due.
  bool wanted_lan_ = false;
  bool switch_pending_ = false;
  std::chrono::steady_clock::time_point switch_due_;
  // The one switch worker, started with the first switch and joined by Stop.
  std::thread worker_;
};

struct BoundListener {
  std::unique_ptr<http::Listener> listener;
  int port = 0;
};

// The preferred port, then 18080..18099 without repeating the preferred one.
std::vector<int> desktopPortCandidates(int preferred);
// Binds the first free candidate on buildBindAddr(lan_enabled, candidate).
core::Result<BoundListener> listenDesktopWithFallback(bool lan_enabled, int preferred);
// "0.0.0.0:port" with LAN access on, "127.0.0.1:port" otherwise.
std::string buildBindAddr(bool lan_enabled, int port);

}  // namespace norrin::app
