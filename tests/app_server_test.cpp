// The real server program: start-up banners, port fallback, docker binding, the live LAN switch,
// the fatal start-up lines and a clean exit on SIGTERM.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/api.h"
#include "support/temp_dir.h"

namespace norrin::testing {
namespace {

using namespace std::chrono_literals;

// A listening socket that keeps a port busy for the test's lifetime.
class PortBlocker {
 public:
  // Failure is recorded in ok() and not asserted, so each test decides whether a port it could not
  // take matters.
  explicit PortBlocker(const std::string& ip, int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    // Like the server, so a port left in TIME_WAIT by an earlier test can still be blocked.
    int one = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, ip.c_str(), &a.sin_addr);
    // Listening is part of the block: with SO_REUSEADDR on both sockets, Linux lets a second one
    // bind the same address as long as neither is listening.
    ok_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(fd_, 4) == 0;
  }
  ~PortBlocker() { ::close(fd_); }
  bool ok() const { return ok_; }

 private:
  int fd_ = -1;
  bool ok_ = false;
};

// The addresses (hex as in /proc/net/tcp, e.g. "00000000", "0100007F") listening on port.
std::vector<std::string> ListeningAddrs(int port) {
  // Holds one entry per listening IPv4 socket. Comparing the whole vector with a single address
  // therefore also proves that nothing else listens on the port.
  std::vector<std::string> out;
  std::ifstream in("/proc/net/tcp");
  std::string line;
  std::getline(in, line);
  char want_port[8];
  // Same spelling as in the table: port 18080 is looked for as "46A0".
  std::snprintf(want_port, sizeof want_port, "%04X", port);
  while (std::getline(in, line)) {
    std::istringstream ss(line);
    std::string slot, local, remote, state;
    ss >> slot >> local >> remote >> state;
    if (state != "0A") continue;  // LISTEN
    // A local field such as "0100007F:46A0" is split at the colon; the right part is compared and
    // the left part returned.
    auto colon = local.find(':');
    if (local.substr(colon + 1) == want_port) out.push_back(local.substr(0, colon));
  }
  return out;
}

// One run of the server program with its own environment and captured standard error.
class ServerProcess {
 public:
  // Starts the program at once. Its environment is exactly the given map plus PATH, so settings of
  // the surrounding shell cannot leak into a test. All strings are prepared before fork, because
  // the child should do very little between fork and execve.
  explicit ServerProcess(std::map<std::string, std::string> env) {
    int pipe_fds[2];
    EXPECT_EQ(::pipe(pipe_fds), 0);
    std::vector<std::string> env_store;
    for (const auto& [k, v] : env) env_store.push_back(k + "=" + v);
    if (const char* path = std::getenv("PATH")) env_store.push_back(std::string("PATH=") + path);
    std::vector<char*> envp;
    // envp points into the strings of env_store, so that vector must be complete first: a later
    // push_back could move them. The closing null pointer marks the end for execve.
    for (auto& e : env_store) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string bin = NORRIN_SERVER_BIN;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(pipe_fds[1], 2);
      // The child's standard error goes to the pipe, while input and output go to /dev/null and
      // stay out of the test's own streams.
      int devnull = ::open("/dev/null", O_RDWR);
      ::dup2(devnull, 0);
      ::dup2(devnull, 1);
      ::close(pipe_fds[0]);
      // execve returns only on failure. _exit then ends the child without running the test
      // program's exit handlers, and Wait reports 127.
      char* argv[] = {bin.data(), nullptr};
      ::execve(bin.c_str(), argv, envp.data());
      ::_exit(127);
    }
    ::close(pipe_fds[1]);
    // Drains the pipe all the time, so a talkative server cannot block on a full one. The parent
    // has closed its own write end above; otherwise read would not see the end of the stream when
    // the server exits.
    reader_ = std::thread([this, fd = pipe_fds[0]] {
      char buf[4096];
      ssize_t n;
      while ((n = ::read(fd, buf, sizeof buf)) > 0) {
        // log_ is filled by this thread while the test thread reads it.
        std::lock_guard lock(mu_);
        log_.append(buf, static_cast<size_t>(n));
      }
      ::close(fd);
    });
  }

  // Cleans up after a test that failed early or never waited. The process has to be killed before
  // the reader is joined, because the reader ends when the pipe closes. The exited_ check keeps
  // the signal from hitting a process id that was already released.
  ~ServerProcess() {
    if (!exited_) {
      ::kill(pid_, SIGKILL);
      Wait(5s);
    }
    // Wait joins the reader when it sees the exit, so there may be nothing left to join here.
    if (reader_.joinable()) reader_.join();
  }

  // Returns a copy, so callers can search it without holding the lock.
  std::string Log() {
    std::lock_guard lock(mu_);
    return log_;
  }

  // Waits until the log holds text count times.
  bool WaitForLog(const std::string& text, std::chrono::milliseconds limit = 10s, int count = 1) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      if (Count(text) >= count) return true;
      // exited_ is set by Wait, which also reads the log to its end; after that no further text
      // can arrive and waiting is pointless.
      if (exited_) break;
      std::this_thread::sleep_for(10ms);
    }
    // A last look, for text that came in during the final sleep.
    return Count(text) >= count;
  }

  // The search resumes one character after each hit, so overlapping hits count too: "aa" is found
  // twice in "aaa". Given "\n", it counts finished log lines.
  int Count(const std::string& text) {
    std::string log = Log();
    int n = 0;
    for (size_t pos = log.find(text); pos != std::string::npos; pos = log.find(text, pos + 1)) ++n;
    return n;
  }

  // The port of the first "本机访问地址" banner line, 0 when there is none yet.
  int BannerPort() {
    std::smatch m;
    // The match results point into the searched string, so the copy needs a name and must live
    // until the port is converted.
    std::string log = Log();
    static const std::regex re("本机访问地址: http://127\\.0\\.0\\.1:(\\d+)");
    return std::regex_search(log, m, re) ? std::stoi(m[1]) : 0;
  }

  void Signal(int sig) { ::kill(pid_, sig); }

  // The exit status, or -1 when the process did not end within limit.
  int Wait(std::chrono::milliseconds limit = 10s) {
    // Polls with WNOHANG because a blocking waitpid could not keep the limit. On a timeout the
    // process goes on running and the destructor ends it.
    auto end = std::chrono::steady_clock::now() + limit;
    while (!exited_) {
      int status = 0;
      pid_t r = ::waitpid(pid_, &status, WNOHANG);
      if (r == pid_) {
        // A child can be reaped only once, so the status is stored and later calls return it
        // without asking again.
        exited_ = true;
        // Death by a signal is reported as 128 plus its number, as shells do: SIGKILL gives 137,
        // which cannot be mistaken for a regular exit with 0 or 1.
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        break;
      }
      if (std::chrono::steady_clock::now() >= end) return -1;
      std::this_thread::sleep_for(10ms);
    }
    // Once the reader has finished, log_ holds everything the server wrote, so checks made after
    // Wait see the complete log.
    if (reader_.joinable()) reader_.join();
    return status_;
  }

 private:
  pid_t pid_ = -1;
  std::thread reader_;
  std::mutex mu_;
  std::string log_;
  // Touched by the test thread alone, not by the reader, so it needs no lock.
  bool exited_ = false;
  int status_ = -1;
};

// The database lies in dir, so two runs given the same dir share their stored settings. APP_ADDR
// has no host part; tests that need one overwrite the entry.
std::map<std::string, std::string> BaseEnv(const TempDir& dir, const std::string& mode, int port) {
  return {{"APP_DB_PATH", dir.File("norrin.db")},
          {"APP_NO_BROWSER", "1"},
          {"APP_RUNTIME_MODE", mode},
          {"APP_ADDR", ":" + std::to_string(port)},
          {"APP_HTTP_MODE", "test"}};
}

TEST(ServerStart, DesktopFallsBackWhenPreferredPortIsTaken) {
  TempDir dir;
  int preferred = FreePort();
  PortBlocker blocker("127.0.0.1", preferred);
  ASSERT_TRUE(blocker.ok());

  ServerProcess server(BaseEnv(dir, "desktop", preferred));
  // With every fallback port busy (other servers on this machine) the server stops before the
  // banner; that says nothing about the fallback itself.
  const bool started = server.WaitForLog("局域网访问当前已关闭");
  // Only this one message leads to a skip. Any other failure to start reaches the assertion below
  // with the log attached.
  if (!started && server.Log().find("未找到可用监听端口") != std::string::npos) {
    GTEST_SKIP() << "18080..18099 are all busy on this machine";
  }
  ASSERT_TRUE(started) << server.Log();
  int port = server.BannerPort();
  EXPECT_GE(port, 18080);
  EXPECT_LE(port, 18099);
  // Every candidate before the chosen one was busy (checked now, so only the ones still busy).
  EXPECT_NE(port, preferred);
  // The move is said, with the reason, before the banner.
  EXPECT_EQ(server.Count("端口 " + std::to_string(preferred) + " 无法使用（"), 1) << server.Log();
  EXPECT_EQ(server.Count("），改用端口 " + std::to_string(port) + "\n"), 1) << server.Log();
  EXPECT_LT(server.Log().find("改用端口"), server.Log().find("本机访问地址")) << server.Log();

  // The API has to report the port really bound, not the one asked for, and null LAN addresses
  // while LAN access is off.
  auto info = Fetch("127.0.0.1", port, "GET", "/api/v1/system/runtime");
  ASSERT_EQ(info.status, 200) << info.body;
  EXPECT_EQ(info.Data().at("port").as_int64(), port);
  EXPECT_EQ(info.Data().at("runtime_mode").as_string(), "desktop");
  EXPECT_FALSE(info.Data().at("lan_access_enabled").as_bool());
  EXPECT_TRUE(info.Data().at("lan_urls").is_null());
  EXPECT_EQ(info.Data().at("local_url").as_string(), "http://127.0.0.1:" + std::to_string(port));
  EXPECT_EQ(std::string(info.Data().at("data_dir").as_string()), dir.path().string());
  EXPECT_EQ(ListeningAddrs(port), std::vector<std::string>{"0100007F"});
}

TEST(ServerStart, DockerBindsTheConfiguredAddressExactly) {
  TempDir dir;
  int port = FreePort();
  auto env = BaseEnv(dir, "docker", port);
  env["APP_ADDR"] = "127.0.0.1:" + std::to_string(port);
  ServerProcess server(env);
  ASSERT_TRUE(server.WaitForLog("Norrin后端已启动 [Docker/NAS 模式]，监听 127.0.0.1:" +
                                std::to_string(port) + "，数据库 " + dir.File("norrin.db")))
      << server.Log();
  EXPECT_EQ(ListeningAddrs(port), std::vector<std::string>{"0100007F"});

  auto info = Fetch("127.0.0.1", port, "GET", "/api/v1/system/runtime");
  ASSERT_EQ(info.status, 200) << info.body;
  EXPECT_EQ(info.Data().at("runtime_mode").as_string(), "docker");
  // The flag is reported as on in docker mode even though this run is bound to loopback.
  EXPECT_TRUE(info.Data().at("lan_access_enabled").as_bool());
  EXPECT_TRUE(info.Data().at("lan_urls").is_null());
  EXPECT_EQ(info.Data().at("port").as_int64(), port);

  // The manager's refusal must reach the client as a conflict, with status 409 and code 40901, and
  // without a data field.
  auto put = Fetch("127.0.0.1", port, "PUT", "/api/v1/system/lan-access", R"({"enabled":false})");
  EXPECT_EQ(put.status, 409);
  EXPECT_EQ(put.Code(), 40901);
  EXPECT_EQ(put.Message(), "Docker / NAS 容器模式下请通过容器端口映射管理网络访问");
  EXPECT_FALSE(put.HasData());
}

TEST(ServerLan, SwitchRebindsSamePortAndIsRemembered) {
  // Both runs below share this directory and port; the stored setting passes from the first to the
  // second through the database.
  TempDir dir;
  int port = FreePort();
  const std::string p = std::to_string(port);
  {
    ServerProcess server(BaseEnv(dir, "desktop", port));
    ASSERT_TRUE(server.WaitForLog("局域网访问当前已关闭")) << server.Log();
    ASSERT_EQ(server.BannerPort(), port);

    // The answer leaves before the rebind, so it reports the flag asked for and not yet the state
    // of the socket.
    auto on = Fetch("127.0.0.1", port, "PUT", "/api/v1/system/lan-access", R"({"enabled":true})");
    ASSERT_EQ(on.status, 200) << on.body;
    EXPECT_TRUE(on.Data().at("lan_access_enabled").as_bool());
    EXPECT_EQ(on.Data().at("port").as_int64(), port);

    // The second banner follows the rebind on all interfaces; its last line names the LAN
    // addresses, or says the server listens on 0.0.0.0 when the machine has none.
    ASSERT_TRUE(server.WaitForLog("本机访问地址: http://127.0.0.1:" + p, 5s, 2)) << server.Log();
    const std::string no_lan = "已开启局域网监听 (0.0.0.0:" + p + ")，请确保已连接局域网";
    bool lan_line = false;
    // The LAN line comes after the local one and may arrive in a later read of the pipe, so it is
    // polled for separately.
    for (auto end = std::chrono::steady_clock::now() + 5s;
         !lan_line && std::chrono::steady_clock::now() < end; std::this_thread::sleep_for(10ms)) {
      lan_line = server.Count("局域网/手机访问地址: http://") > 0 || server.Count(no_lan) == 1;
    }
    EXPECT_TRUE(lan_line) << server.Log();
    EXPECT_EQ(ListeningAddrs(port), std::vector<std::string>{"00000000"});
    auto info = Fetch("127.0.0.1", port, "GET", "/api/v1/system/runtime");
    ASSERT_EQ(info.status, 200) << info.body;
    EXPECT_TRUE(info.Data().at("lan_access_enabled").as_bool());

    server.Signal(SIGTERM);
    // The first server must be gone before the next block starts another one on the same port and
    // database.
    EXPECT_EQ(server.Wait(), 0) << server.Log();
  }
  {
    // The stored setting brings LAN access back at the next start.
    ServerProcess server(BaseEnv(dir, "desktop", port));
    ASSERT_TRUE(server.WaitForLog("本机访问地址: http://127.0.0.1:" + p)) << server.Log();
    ASSERT_TRUE(server.WaitForLog("http://127.0.0.1:" + p, 2s)) << server.Log();
    EXPECT_EQ(server.Count("局域网访问当前已关闭"), 0) << server.Log();
    EXPECT_EQ(ListeningAddrs(port), std::vector<std::string>{"00000000"});

    // An empty object switches off.
    auto off = Fetch("127.0.0.1", port, "PUT", "/api/v1/system/lan-access", "{}");
    ASSERT_EQ(off.status, 200) << off.body;
    EXPECT_FALSE(off.Data().at("lan_access_enabled").as_bool());
    // The line was absent until now, as checked above, so its first appearance must come from this
    // switch.
    ASSERT_TRUE(server.WaitForLog("局域网访问当前已关闭", 5s)) << server.Log();
    EXPECT_EQ(ListeningAddrs(port), std::vector<std::string>{"0100007F"});
    auto info = Fetch("127.0.0.1", port, "GET", "/api/v1/system/runtime");
    EXPECT_FALSE(info.Data().at("lan_access_enabled").as_bool());
    EXPECT_TRUE(info.Data().at("lan_urls").is_null());
  }
}

// A valid database whose filament table lacks the columns the schema's index needs.
void WriteBrokenSchemaDB(const std::string& path) {
  // The file opens as a normal database, so the failure comes from the migration and not from the
  // earlier open step. An ASSERT here leaves only this helper, not the test that called it.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE filament_specs (x INTEGER)", nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
}

TEST(ServerStart, FatalFailuresExitWithStatusOne) {
  // setup may change the environment, place files in the directory and hand over blockers that
  // have to stay alive while the server runs.
  struct Case {
    const char* name;
    std::function<void(const TempDir&, std::map<std::string, std::string>&,
                       std::vector<std::unique_ptr<PortBlocker>>&)>
        setup;
    std::vector<std::string> want;  // texts of the one fatal line
  } cases[] = {
      {"unopenable database path",
       [](const TempDir& d, auto& env, auto&) {
         // "file" is a regular file, so no directory can be created beneath it and the path cannot
         // be opened.
         std::ofstream(d.File("file")) << "x";
         env["APP_DB_PATH"] = d.File("file") + "/sub/norrin.db";
       },
       {"初始化数据库失败: "}},
      {"failing migration",
       [](const TempDir& d, auto&, auto&) { WriteBrokenSchemaDB(d.File("norrin.db")); },
       {"执行数据库迁移失败: "}},
      {"bad HTTP mode",
       [](const TempDir&, auto& env, auto&) { env["APP_HTTP_MODE"] = "verbose"; },
       {"verbose", "debug", "release", "test"}},
      {"docker address taken",
       [](const TempDir&, auto& env, auto& blockers) {
         // Docker mode has no fallback, so a single busy port is enough to stop the start.
         int port = FreePort();
         blockers.push_back(std::make_unique<PortBlocker>("127.0.0.1", port));
         env["APP_RUNTIME_MODE"] = "docker";
         env["APP_ADDR"] = "127.0.0.1:" + std::to_string(port);
       },
       {"启动 HTTP 服务失败: Docker 模式监听 127.0.0.1:", " 失败: "}},
      {"no free desktop port",
       [](const TempDir&, auto& env, auto& blockers) {
         int port = FreePort();
         blockers.push_back(std::make_unique<PortBlocker>("127.0.0.1", port));
         // Together with the preferred port, all twenty fallback ports are taken. ok() is not
         // checked here: a port another program already listens on is just as busy.
         for (int p = 18080; p <= 18099; ++p) {
           blockers.push_back(std::make_unique<PortBlocker>("127.0.0.1", p));
         }
         env["APP_ADDR"] = ":" + std::to_string(port);
       },
       {"启动 HTTP 服务失败: 未找到可用监听端口: "}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    auto env = BaseEnv(dir, "desktop", FreePort());
    // Pointers, because a PortBlocker closes its socket when destroyed; copies made while the
    // vector grows would free the ports too early.
    std::vector<std::unique_ptr<PortBlocker>> blockers;
    c.setup(dir, env, blockers);
    ServerProcess server(env);
    EXPECT_EQ(server.Wait(), 1) << server.Log();
    std::string log = server.Log();
    for (const auto& text : c.want) EXPECT_NE(log.find(text), std::string::npos) << log;
    // Wait has read the log to its end, so one newline means that the fatal line was printed once
    // and nothing came before or after it.
    EXPECT_EQ(server.Count("\n"), 1) << "exactly one log line:\n" << log;
    EXPECT_EQ(server.Count("本机访问地址"), 0);
  }
}

TEST(ServerStop, SigtermShutsDownCleanly) {
  TempDir dir;
  int port = FreePort();
  ServerProcess server(BaseEnv(dir, "desktop", port));
  ASSERT_TRUE(server.WaitForLog("局域网访问当前已关闭")) << server.Log();
  auto health = Fetch("127.0.0.1", port, "GET", "/api/v1/health");
  EXPECT_EQ(health.status, 200) << health.body;

  server.Signal(SIGTERM);
  // Status 0 means that the program handled the signal and returned normally; being killed by
  // SIGTERM would give 128 + 15 = 143.
  EXPECT_EQ(server.Wait(), 0) << server.Log();
  EXPECT_EQ(server.Count("服务已安全刷盘并退出"), 1) << server.Log();
  // With no request running, the shutdown must finish without reaching its time limit.
  EXPECT_EQ(server.Count("HTTP 服务优雅关闭超时"), 0) << server.Log();
  EXPECT_TRUE(ListeningAddrs(port).empty());
}

TEST(ServerStop, SecondSignalDoesNotCutShutdownShort) {
  TempDir dir;
  int port = FreePort();
  ServerProcess server(BaseEnv(dir, "desktop", port));
  ASSERT_TRUE(server.WaitForLog("局域网访问当前已关闭")) << server.Log();
  // Two equal signals sent in quick succession may be merged into one by the kernel. The expected
  // result is the same either way: one complete shutdown and status 0, where death by SIGINT would
  // give 130.
  server.Signal(SIGINT);
  server.Signal(SIGINT);
  EXPECT_EQ(server.Wait(), 0) << server.Log();
  EXPECT_EQ(server.Count("服务已安全刷盘并退出"), 1) << server.Log();
}

}  // namespace
}  // namespace norrin::testing
