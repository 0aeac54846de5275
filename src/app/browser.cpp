#include "app/browser.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "core/log.h"

extern char** environ;

namespace norrin::app {
namespace {

#ifdef __APPLE__
constexpr const char* kOpener = "open";
#else
constexpr const char* kOpener = "xdg-open";
#endif

// Without a graphical session xdg-open falls back to text browsers, which would take over the
// terminal the server logs to; a server on a headless machine is better off saying so.
core::Status CheckGraphicalSession() {
#ifndef __APPLE__
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if ((x11 == nullptr || *x11 == '\0') && (wayland == nullptr || *wayland == '\0')) {
    return core::Err(core::Error("没有图形界面（DISPLAY 与 WAYLAND_DISPLAY 均未设置）"));
  }
#endif
  return core::Ok();
}

core::Status TryOpen(const std::string& url, const BrowserOptions& opts,
                     std::chrono::milliseconds limit) {
  TRY_STATUS(CheckGraphicalSession());
  return runDetachedProgram(kOpener, {url}, opts.show_output, limit);
}

void LogFailure(const std::string& url, const core::Error& err) {
  core::Log("自动打开浏览器失败，请手动访问 {} ({})", url, err.message());
}

}  // namespace

core::Status runDetachedProgram(const std::string& program, const std::vector<std::string>& args,
                                bool show_output, std::chrono::milliseconds limit) {
  std::vector<std::string> argv_store;
  argv_store.reserve(args.size() + 1);
  argv_store.push_back(program);
  argv_store.insert(argv_store.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_store) argv.push_back(a.data());
  argv.push_back(nullptr);

  // The server blocks SIGINT and SIGTERM to take them itself and ignores SIGPIPE; the child
  // must inherit neither.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
  if (show_output) {
    // Both of its streams into the log.
    posix_spawn_file_actions_adddup2(&files, 2, 1);
  } else {
    posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&files, 1, 2);
  }
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, program.c_str(), &files, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&files);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    return core::Err(core::Error("exec: \"" + program + "\": " + std::strerror(rc)));
  }
  const auto end = std::chrono::steady_clock::now() + limit;
  int status = 0;
  auto pause = std::chrono::milliseconds(10);
  for (;;) {
    const pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) break;
    if (r < 0 && errno != EINTR) return core::Ok();
    if (std::chrono::steady_clock::now() >= end) {
      // Still running: the opener is waiting for the browser it started, which is fine.
      std::thread([pid] {
        int st = 0;
        while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
        }
      }).detach();
      return core::Ok();
    }
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds(250));
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return core::Ok();
  if (WIFEXITED(status)) {
    return core::Err(
        core::Error(program + " 退出状态 " + std::to_string(WEXITSTATUS(status))));
  }
  return core::Err(core::Error(program + " 被信号 " + std::to_string(WTERMSIG(status)) + " 终止"));
}

void OpenBrowser(const std::string& url, BrowserOptions opts) {
  std::thread([url, opts] {
    // Openers that hand the page to a running browser return at once; one that starts the
    // browser may wait for it to close, which says nothing about failure.
    if (auto st = TryOpen(url, opts, std::chrono::seconds(30)); !st) LogFailure(url, st.error());
  }).detach();
}

core::Status OpenBrowserAndWait(const std::string& url, BrowserOptions opts,
                                std::chrono::milliseconds limit) {
  return TryOpen(url, opts, limit);
}

}  // namespace norrin::app
