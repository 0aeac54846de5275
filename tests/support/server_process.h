// One run of the real server program with its own environment, arguments and standard streams,
// for tests of what a user sees at start-up and shutdown.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace norrin::testing {

struct ServerRun {
  std::string program;  // empty: the server built with the tests (a copy elsewhere otherwise)
  std::map<std::string, std::string> env;  // PATH is added from the test's own environment
  std::vector<std::string> args;
  enum class Stderr {
    kCaptured,    // read by the test: Log()
    kClosed,      // descriptor 2 closed before the program starts
    kReaderGone,  // a pipe whose reading end is already closed
    kNeverRead,   // a one-page pipe nobody reads
  } stderr_mode = Stderr::kCaptured;
  uid_t uid = 0;  // 0: the test's own user
  rlim_t open_files = 0;  // soft and hard limit of open files, as `prlimit --nofile`; 0: inherited
};

class ServerProcess {
 public:
  explicit ServerProcess(const ServerRun& run);
  // The common case: the program with env and captured standard error.
  explicit ServerProcess(std::map<std::string, std::string> env)
      : ServerProcess(WithEnv(std::move(env))) {}
  ~ServerProcess();
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  std::string Log();
  std::string Stdout();
  // Waits until the log holds text count times.
  bool WaitForLog(const std::string& text,
                  std::chrono::milliseconds limit = std::chrono::seconds(10), int count = 1);
  int Count(const std::string& text);
  // The port of the first "本机访问地址" banner line, 0 when there is none yet.
  int BannerPort();
  void Signal(int sig);
  // The exit status (128 + signal when killed), or -1 when the process did not end within limit.
  int Wait(std::chrono::milliseconds limit = std::chrono::seconds(10));

 private:
  static ServerRun WithEnv(std::map<std::string, std::string> env) {
    ServerRun run;
    run.env = std::move(env);
    return run;
  }
  void Read(int fd, std::string& into);

  pid_t pid_ = -1;
  std::vector<std::thread> readers_;
  std::mutex mu_;
  std::string log_;
  std::string stdout_;
  bool exited_ = false;
  int status_ = -1;
  int unread_fd_ = -1;  // kNeverRead: the reading end, held open and never read
};

}  // namespace norrin::testing
