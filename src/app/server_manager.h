// Owns the main listener: picks the port at start, prints the banner with the addresses to use,
// and in desktop mode re-binds between loopback and all interfaces on the same port while the
// server runs.
#pragma once

#include <chrono>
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

struct ServerState {
  std::string runtime_mode;
  bool lan_enabled = false;
  int port = 0;
};

class ServerManager {
 public:
  ServerManager(Config cfg, http::Handler handler, LanLister lan = nullptr);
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

 private:
  void startServeLocked(std::unique_ptr<http::Listener> listener);
  void printDesktopBannerLocked();
  void switchTask();

  const Config cfg_;
  const http::Handler handler_;
  const LanLister lan_;

  std::mutex mu_;
  std::unique_ptr<http::Server> srv_;
  std::string listener_addr_;  // address of the listener srv_ serves
  int port_;
  bool lan_enabled_ = false;
  bool closed_ = false;
  // The flag most recently asked for, and whether a switch task is waiting to apply it.
  bool wanted_lan_ = false;
  bool switch_pending_ = false;
  // Servers already shut down, kept until the manager goes so that late requests on them stay
  // valid; switch tasks, joined at destruction.
  std::vector<std::unique_ptr<http::Server>> retired_;
  std::vector<std::thread> tasks_;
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
