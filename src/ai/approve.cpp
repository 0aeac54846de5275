#include "ai/approve.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "core/strings.h"

extern char** environ;

namespace norrin::ai {
namespace {

constexpr const char* kTitle = "Norrin · AI 接入";
constexpr const char* kAllow = "允许";
constexpr const char* kRefuse = "拒绝";

#if defined(__APPLE__)
// The message reaches the script as its first argument, never as script text.
constexpr const char* kDialogScript =
    "on run argv\n"
    "set r to display dialog (item 1 of argv) with title \"Norrin · AI 接入\" with icon caution "
    "buttons {\"拒绝\", \"允许\"} default button \"拒绝\" cancel button \"拒绝\" giving up after 90\n"
    "if gave up of r then return \"timeout\"\n"
    "return button returned of r\n"
    "end run";
#endif

bool HasDisplay() {
  for (const char* var : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* v = std::getenv(var);
    if (v && *v) return true;
  }
  return false;
}

// Runs argv in a process group of its own with standard input and error on /dev/null; fills out
// with what it prints (bounded). False when it cannot start, fails, is killed, or ctx ends first.
bool Run(const std::vector<std::string>& argv, const ApprovalContext& ctx, std::string& out) {
  int pipe_fds[2];
#if defined(__APPLE__)
  // No pipe2 there. A program another thread starts in between may inherit the ends, which does
  // no harm: the answer is the dialog's exit status, not the end of its output.
  if (::pipe(pipe_fds) != 0) return false;
  ::fcntl(pipe_fds[0], F_SETFD, FD_CLOEXEC);
  ::fcntl(pipe_fds[1], F_SETFD, FD_CLOEXEC);
#else
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return false;
#endif
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK);
  posix_spawnattr_setpgroup(&attr, 0);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);  // the server blocks SIGINT/SIGTERM in its threads

  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, args[0], &actions, &attr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  ::close(pipe_fds[1]);
  if (rc != 0) {
    ::close(pipe_fds[0]);
    return false;
  }
  ::fcntl(pipe_fds[0], F_SETFL, O_NONBLOCK);

  bool killed = false;
  bool exited = false;
  int status = 0;
  for (;;) {
    char buf[512];
    ssize_t n;
    while ((n = ::read(pipe_fds[0], buf, sizeof buf)) > 0) {
      if (out.size() < 4096) out.append(buf, static_cast<size_t>(n));
    }
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) {
      exited = true;
      break;
    }
    if (r < 0 && errno != EINTR) break;
    if (!killed && ctx.Done()) {
      ::kill(-pid, SIGKILL);
      killed = true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Children of the dialog that outlived it go with it.
  ::kill(-pid, SIGKILL);
  ::close(pipe_fds[0]);
  return exited && !killed && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

std::string FindOnPath(const std::string& name, const std::string& path_env) {
  size_t start = 0;
  while (start <= path_env.size()) {
    size_t end = path_env.find(':', start);
    if (end == std::string::npos) end = path_env.size();
    const std::string dir = path_env.substr(start, end - start);
    start = end + 1;
    // A relative folder would run whatever lies in the server's working directory.
    if (dir.empty() || dir[0] != '/') continue;
    const std::string candidate = dir + "/" + name;
    struct stat st {};
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        ::access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
  }
  return {};
}

std::vector<std::string> ApprovalCommand(const std::string& message) {
#if defined(__APPLE__)
  return {"/usr/bin/osascript", "-e", kDialogScript, "--", message};
#else
  if (!HasDisplay()) return {};
  const char* path = std::getenv("PATH");
  std::string zenity = FindOnPath("zenity", path ? path : "");
  if (zenity.empty()) return {};
  return {zenity,        "--question",     "--title",        kTitle,
          "--text",      message,          "--ok-label",     kAllow,
          "--cancel-label", kRefuse,       "--default-cancel", "--no-markup",
          "--timeout",   "90",             "--icon-name=dialog-warning"};
#endif
}

bool ApproveAI(const ApprovalContext& ctx, const std::string& message) {
  const std::vector<std::string> cmd = ApprovalCommand(message);
  if (cmd.empty() || ctx.Done()) return false;
  std::string out;
  const bool ok = Run(cmd, ctx, out);
#if defined(__APPLE__)
  return ok && core::TrimSpace(out) == kAllow;
#else
  (void)kRefuse;
  return ok;  // zenity answers with its exit status: 0 is the allow button
#endif
}

}  // namespace norrin::ai
