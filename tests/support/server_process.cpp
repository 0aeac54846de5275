/*
 * Starts the server as a child process, collects its output and reports how it ended. The
 * constructor forks, and one reader thread per captured pipe appends to log_ or stdout_ under mu_,
 * while callers poll copies of that text. Wait reaps the child and joins the readers, so after it
 * returns an exit status the texts are complete. The destructor kills a child that has not been
 * reaped.
 */
#include "support/server_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <regex>

#ifndef NORRIN_SERVER_BIN
#error "NORRIN_SERVER_BIN names the server program"
#endif

namespace norrin::testing {

using namespace std::chrono_literals;

ServerProcess::ServerProcess(const ServerRun& run) {
  int err_pipe[2] = {-1, -1};
  int out_pipe[2] = {-1, -1};
  ::pipe(out_pipe);
  if (run.stderr_mode != ServerRun::Stderr::kClosed) ::pipe(err_pipe);
  if (run.stderr_mode == ServerRun::Stderr::kNeverRead) ::fcntl(err_pipe[1], F_SETPIPE_SZ, 4096);

  std::vector<std::string> env_store;
  for (const auto& [k, v] : run.env) env_store.push_back(k + "=" + v);
  if (run.env.count("PATH") == 0) {
    if (const char* path = std::getenv("PATH")) env_store.push_back(std::string("PATH=") + path);
  }
  std::vector<char*> envp;
  // Pointers are taken only once env_store is full, since growing it could move the strings. Both
  // arrays are built before the fork because the child of a threaded process should not allocate
  // memory.
  for (auto& e : env_store) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> arg_store{run.program.empty() ? std::string(NORRIN_SERVER_BIN)
                                                         : run.program};
  arg_store.insert(arg_store.end(), run.args.begin(), run.args.end());
  std::vector<char*> argv;
  for (auto& a : arg_store) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_ = ::fork();
  if (pid_ == 0) {
    const int devnull = ::open("/dev/null", O_RDWR);
    ::dup2(devnull, 0);
    ::dup2(out_pipe[1], 1);
    if (run.stderr_mode == ServerRun::Stderr::kClosed) {
      ::close(2);
    } else {
      ::dup2(err_pipe[1], 2);
    }
    // Only the standard descriptors go to the program.
    for (int fd = 3; fd < 1024; ++fd) ::close(fd);
    // The group changes first: after setuid the process may no longer have the right to change it.
    // Status 126 marks a failed set-up step, 127 a failed execve.
    if (run.uid != 0 && (::setgid(run.uid) != 0 || ::setuid(run.uid) != 0)) ::_exit(126);
    if (run.open_files != 0) {
      const rlimit lim{run.open_files, run.open_files};
      if (::setrlimit(RLIMIT_NOFILE, &lim) != 0) ::_exit(126);
    }
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(out_pipe[1]);
  // The parent's copy of the writing end is closed by now; with it open, the reader would never
  // see the end of the output.
  readers_.emplace_back([this, fd = out_pipe[0]] { Read(fd, stdout_); });
  if (run.stderr_mode == ServerRun::Stderr::kClosed) return;
  ::close(err_pipe[1]);
  switch (run.stderr_mode) {
    case ServerRun::Stderr::kCaptured:
      readers_.emplace_back([this, fd = err_pipe[0]] { Read(fd, log_); });
      break;
    case ServerRun::Stderr::kReaderGone:
      ::close(err_pipe[0]);
      break;
    default:
      // Kept open so that a full pipe makes the program's writes block; without a reader they
      // would fail instead.
      unread_fd_ = err_pipe[0];
      break;
  }
}

ServerProcess::~ServerProcess() {
  if (!exited_) {
    ::kill(pid_, SIGKILL);
    Wait(5s);
  }
  // The threads use this object's members, so they must end before those are destroyed.
  for (auto& r : readers_) {
    if (r.joinable()) r.join();
  }
  if (unread_fd_ >= 0) ::close(unread_fd_);
}

void ServerProcess::Read(int fd, std::string& into) {
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) {
    // The lock covers only the append, so Log() and Stdout() are not held up by a blocked read.
    std::lock_guard lock(mu_);
    into.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
}

std::string ServerProcess::Log() {
  std::lock_guard lock(mu_);
  return log_;
}

std::string ServerProcess::Stdout() {
  std::lock_guard lock(mu_);
  return stdout_;
}

bool ServerProcess::WaitForLog(const std::string& text, std::chrono::milliseconds limit,
                               int count) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (Count(text) >= count) return true;
    if (exited_) break;
    std::this_thread::sleep_for(10ms);
  }
  // Counts once more, for text that came during the last sleep.
  return Count(text) >= count;
}

int ServerProcess::Count(const std::string& text) {
  std::string log = Log();
  int n = 0;
  // Moves on by one character, so overlapping matches count: "aa" occurs twice in "aaa".
  for (size_t pos = log.find(text); pos != std::string::npos; pos = log.find(text, pos + 1)) ++n;
  return n;
}

int ServerProcess::BannerPort() {
  std::smatch m;
  // The match refers into this string, so it needs a named copy that outlives m.
  std::string log = Log();
  static const std::regex re("本机访问地址: http://127\\.0\\.0\\.1:(\\d+)");
  return std::regex_search(log, m, re) ? std::stoi(m[1]) : 0;
}

void ServerProcess::Signal(int sig) { ::kill(pid_, sig); }

int ServerProcess::Wait(std::chrono::milliseconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  // Once the child is reaped, later calls skip waitpid and return the stored status.
  while (!exited_) {
    int status = 0;
    pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      exited_ = true;
      // An exit with 3 gives 3; a kill by SIGKILL (9) gives 128 + 9 = 137.
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      break;
    }
    if (std::chrono::steady_clock::now() >= end) return -1;
    std::this_thread::sleep_for(10ms);
  }
  for (auto& r : readers_) {
    if (r.joinable()) r.join();
  }
  return status_;
}

}  // namespace norrin::testing
