// What a user meets when starting the real server program: --help and --version, one server per
// database, a data folder that cannot be used, the browser opener, and standard error that is
// closed, gone or full.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include "support/api.h"
#include "support/http_client.h"
#include "support/server_process.h"
#include "support/temp_dir.h"

namespace norrin::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Base settings that the tests overlay with their own keys. A port of 8123 gives APP_ADDR ":8123".
// The lock file that the tests read lies beside the database, as norrin.db.lock in dir.
std::map<std::string, std::string> DesktopEnv(const TempDir& dir, int port) {
  return {{"APP_DB_PATH", dir.File("norrin.db")},
          {"APP_NO_BROWSER", "1"},
          {"APP_RUNTIME_MODE", "desktop"},
          {"APP_ADDR", ":" + std::to_string(port)},
          {"APP_HTTP_MODE", "test"}};
}

// A file that does not exist reads as an empty string, because nothing can be copied from a stream
// that failed to open. The browser check in the second-start test relies on this.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Polls the health check until it answers 200, the server has exited or limit passes.
bool WaitHealthy(int port, std::chrono::milliseconds limit = 10s) {
  // The sleep sits in the loop step, so it follows each failed try and a healthy answer returns at
  // once. Any status but 200 counts as not ready yet.
  for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;
       std::this_thread::sleep_for(20ms)) {
    if (Fetch("127.0.0.1", port, "GET", "/api/v1/health").status == 200) return true;
  }
  return false;
}

// An executable shell script named name in dir.
void WriteScript(const fs::path& dir, const std::string& name, const std::string& body) {
  const fs::path path = dir / name;
  // The unnamed stream closes at the end of this statement. That flushes the script and drops the
  // write handle before a server runs it; Linux refuses to execute a file that is still open for
  // writing.
  std::ofstream(path) << "#!/bin/sh\n" << body;
  fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
}

// Putting dir first makes a script there win over an installed program of the same name. The rest
// of the path stays, since the scripts call tools such as touch.
std::string PathWith(const fs::path& dir) {
  const char* path = std::getenv("PATH");
  return dir.string() + ":" + (path ? path : "/usr/bin:/bin");
}

TEST(ServerArgs, HelpAndVersionPrintAndExitWithoutStarting) {
  struct Case {
    std::vector<std::string> args;
    std::string want;
  } cases[] = {
      {{"--help"}, "APP_DB_PATH"},
      {{"--help"}, "APP_ALLOWED_HOSTS"},
      {{"-h"}, "用法: server [--help | --version]"},
      {{"--version"}, "Norrin server "},
      {{"ignored", "--version"}, "Norrin server "},
  };
  // The last case puts the flag second, so an unknown argument before it must not hide it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    TempDir dir;
    ServerRun run;
    // The environment is complete enough to start a server, so an empty folder afterwards shows
    // that the option was handled before the database was opened.
    run.env = DesktopEnv(dir, FreePort());
    run.args = c.args;
    ServerProcess server(run);
    EXPECT_EQ(server.Wait(), 0) << server.Log();
    EXPECT_NE(server.Stdout().find(c.want), std::string::npos) << server.Stdout();
    EXPECT_EQ(server.Log(), "");
    EXPECT_TRUE(fs::is_empty(dir.path())) << "nothing may be created";
  }
}

TEST(ServerInstance, SecondStartOnTheSameDatabaseDoesNotServeIt) {
  TempDir dir;
  // The opener script and its record live apart from the database folder.
  TempDir bin;
  const int port = FreePort();
  const std::string address = "http://127.0.0.1:" + std::to_string(port);
  const std::string db = dir.File("norrin.db");
  ServerProcess first(DesktopEnv(dir, port));
  // The lock file is read only after this line is logged, because before that the server may not
  // have written its address yet.
  ASSERT_TRUE(first.WaitForLog("局域网访问当前已关闭")) << first.Log();
  EXPECT_EQ(ReadFile(db + ".lock"), address + "\n");

  // A browser opener that records what it was asked to open.
  WriteScript(bin.path(), "xdg-open", "echo \"$1\" >> \"" + bin.File("opened") + "\"\n");
  struct Case {
    const char* name;
    // Entries here replace those of DesktopEnv, so an empty APP_NO_BROWSER undoes the "1" set
    // there.
    std::map<std::string, std::string> env;
    int want_status;
    std::string want_line;
    bool opens_browser;
  } cases[] = {
      {"desktop", {}, 0, "Norrin 已在运行: " + address + "（数据库 " + db + "），请在浏览器中打开该地址",
       false},
      {"desktop with a browser",
       {{"APP_NO_BROWSER", ""}, {"DISPLAY", ":0"}, {"PATH", PathWith(bin.path())}},
       0,
       "Norrin 已在运行: " + address + "（数据库 " + db + "），已在浏览器中打开",
       true},
      {"docker",
       {{"APP_RUNTIME_MODE", "docker"}, {"APP_ADDR", "127.0.0.1:" + std::to_string(FreePort())}},
       1,
       "数据库 " + db + " 已由另一个 Norrin 实例使用（" + address + "），本实例退出",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ec;
    // Clears the record of the previous case. The script appends, so a leftover line would make
    // the comparison below fail.
    fs::remove(bin.File("opened"), ec);
    // A port of its own rules out a port clash as the reason for the exit. It also means that the
    // address in the message can only be that of the first server.
    auto env = DesktopEnv(dir, FreePort());
    for (const auto& [k, v] : c.env) env[k] = v;
    ServerProcess second(env);
    // A desktop start that finds a running instance counts as success and exits with 0, while
    // docker mode reports a failure with 1.
    EXPECT_EQ(second.Wait(), c.want_status) << second.Log();
    EXPECT_EQ(second.Count("\n"), 1) << "exactly one line:\n" << second.Log();
    EXPECT_NE(second.Log().find(c.want_line), std::string::npos) << second.Log();
    EXPECT_EQ(second.Count("本机访问地址"), 0);
    // The whole content is compared, so opening the address twice fails as well. Without an opener
    // call the file is missing and reads as empty.
    EXPECT_EQ(ReadFile(bin.File("opened")), c.opens_browser ? address + "\n" : "");
  }
  // The refused starts must leave the first server working.
  EXPECT_EQ(Fetch("127.0.0.1", port, "GET", "/api/v1/health").status, 200);

  // Stopping the first releases the database.
  first.Signal(SIGTERM);
  // The next server reuses both port and database, so the first must have exited completely before
  // it starts.
  ASSERT_EQ(first.Wait(), 0) << first.Log();
  ServerProcess next(DesktopEnv(dir, port));
  EXPECT_TRUE(next.WaitForLog("本机访问地址: " + address)) << next.Log();
}

TEST(ServerInstance, LockFileLeftByAKilledServerDoesNotBlockTheNextStart) {
  TempDir dir;
  const int port = FreePort();
  {
    ServerProcess killed(DesktopEnv(dir, port));
    ASSERT_TRUE(killed.WaitForLog("局域网访问当前已关闭")) << killed.Log();
    killed.Signal(SIGKILL);
    // Death by a signal is reported the way a shell does it, as 128 plus the signal number: 128 +
    // 9 = 137 here.
    ASSERT_EQ(killed.Wait(), 128 + SIGKILL);
  }
  // Without a leftover file the rest of the test would prove nothing.
  ASSERT_TRUE(fs::exists(dir.File("norrin.db.lock")));
  // A different port makes the new lock content distinguishable from the old.
  const int next_port = FreePort();
  ServerProcess next(DesktopEnv(dir, next_port));
  EXPECT_TRUE(next.WaitForLog("本机访问地址: http://127.0.0.1:" + std::to_string(next_port)))
      << next.Log();
  // Comparing the whole file also catches remains of the old address after the new one.
  EXPECT_EQ(ReadFile(dir.File("norrin.db.lock")),
            "http://127.0.0.1:" + std::to_string(next_port) + "\n");
}

TEST(ServerStart, UnusableDataFolderNamesThePathAndTheReason) {
  // Permissions mean nothing to root, so as root the program runs as nobody.
  const uid_t uid = ::geteuid() == 0 ? 65534 : 0;
  struct Case {
    const char* name;
    // Both functions take the folder as a parameter because each case gets a new one, whose path
    // is known only at run time.
    std::function<std::string(const TempDir&)> setup;  // gives the database path
    std::function<std::string(const TempDir&)> want;
  } cases[] = {
      {"path below a file",
       [](const TempDir& d) {
         // With a plain file in the middle of the path, the data folder below it cannot be
         // created, whatever the permissions are.
         std::ofstream(d.File("file")) << "x";
         return d.File("file") + "/data/norrin.db";
       },
       [](const TempDir& d) {
         return "初始化数据库失败: 创建数据目录 " + d.File("file") + "/data 失败: " + d.File("file") +
                " 不是目录";
       }},
      {"read-only folder",
       [](const TempDir& d) {
         fs::create_directory(d.File("data"));
         // Read and execute let the program enter the folder but not create a database in it.
         fs::permissions(d.File("data"), fs::perms::owner_read | fs::perms::owner_exec |
                                             fs::perms::others_read | fs::perms::others_exec);
         return d.File("data") + "/norrin.db";
       },
       [](const TempDir& d) {
         return "初始化数据库失败: 数据目录 " + d.File("data") + " 不可写: Permission denied";
       }},
      {"read-only database file",
       [](const TempDir& d) {
         fs::create_directory(d.File("data"));
         // The folder itself is writable, so only the mode of the database file can cause the
         // failure.
         fs::permissions(d.File("data"), fs::perms::all);
         std::ofstream(d.File("data/norrin.db")) << "";
         fs::permissions(d.File("data/norrin.db"), fs::perms::owner_read | fs::perms::others_read);
         return d.File("data/norrin.db");
       },
       [](const TempDir& d) {
         return "初始化数据库失败: 数据库文件 " + d.File("data/norrin.db") +
                " 不可读写: Permission denied";
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    // Opens the temporary folder to other users, so that nobody can reach the data folder and the
    // case fails for the intended reason.
    fs::permissions(dir.path(), fs::perms::all);
    auto env = DesktopEnv(dir, FreePort());
    env["APP_DB_PATH"] = c.setup(dir);
    ServerRun run;
    run.env = env;
    run.uid = uid;
    ServerProcess server(run);
    EXPECT_EQ(server.Wait(), 1) << server.Log();
    EXPECT_NE(server.Log().find(c.want(dir)), std::string::npos) << server.Log();
    EXPECT_EQ(server.Count("\n"), 1) << server.Log();
  }
}

TEST(ServerBrowser, OpenerOutputOnlyInDebugModeAndTheAddressToOpenByHand) {
  TempDir bin;
  // An opener as found on a machine without a browser: noise on both streams, exit status 3.
  WriteScript(bin.path(), "xdg-open",
              "touch \"" + bin.File("ran") +
                  "\"\necho 'xdg-open noise: no method available' >&2\necho 'more noise'\nexit 3\n");
  struct Case {
    const char* name;
    std::string http_mode;
    std::string display;
    std::string want_reason;
    bool noise;
    bool runs_opener;
  } cases[] = {
      {"release", "release", ":0", "xdg-open 退出状态 3", false, true},
      {"debug", "debug", ":0", "xdg-open 退出状态 3", true, true},
      {"no graphical session", "release", "", "没有图形界面", false, false},
  };
  // The script leaves the file "ran" as proof that it was started, which separates a failing
  // opener from one that was skipped for lack of a display.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ec;
    fs::remove(bin.File("ran"), ec);
    TempDir dir;
    const int port = FreePort();
    auto env = DesktopEnv(dir, port);
    env["APP_NO_BROWSER"] = "";
    env["APP_HTTP_MODE"] = c.http_mode;
    env["DISPLAY"] = c.display;
    env["PATH"] = PathWith(bin.path());
    ServerProcess server(env);
    // The text ends at the opening bracket, so appending want_reason checks that the reason
    // follows the address directly.
    const std::string hint =
        "自动打开浏览器失败，请手动访问 http://127.0.0.1:" + std::to_string(port) + " (";
    ASSERT_TRUE(server.WaitForLog(hint)) << server.Log();
    EXPECT_NE(server.Log().find(hint + c.want_reason), std::string::npos) << server.Log();
    // The script prints the word once on each stream, hence 2 in debug mode. In the other modes
    // its output must not reach the log.
    EXPECT_EQ(server.Count("noise"), c.noise ? 2 : 0) << server.Log();
    EXPECT_EQ(fs::exists(bin.File("ran")), c.runs_opener);
  }
}

TEST(ServerLog, BrokenStandardErrorNeverStopsTheServer) {
  const ServerRun::Stderr modes[] = {ServerRun::Stderr::kClosed, ServerRun::Stderr::kReaderGone,
                                     ServerRun::Stderr::kNeverRead};
  for (auto mode : modes) {
    SCOPED_TRACE(static_cast<int>(mode));
    TempDir dir;
    const int port = FreePort();
    auto env = DesktopEnv(dir, port);
    env["APP_HTTP_MODE"] = "release";  // one log line per request
    ServerRun run;
    run.env = env;
    run.stderr_mode = mode;
    ServerProcess server(run);
    // Readiness is polled over HTTP because in these modes the log cannot be relied on to announce
    // it.
    ASSERT_TRUE(WaitHealthy(port));
    // Far more log than a one-page pipe holds, on one connection; every answer must come.
    auto conn = RawConn::Dial(static_cast<uint16_t>(port), 5s);
    ASSERT_TRUE(conn);
    // A server that blocks on writing its log would stop answering here, and the read would fail.
    for (int i = 0; i < 300; ++i) {
      HttpRequest req;
      req.target = "/api/v1/health?n=" + std::to_string(i);
      ASSERT_TRUE(conn->Send(req, static_cast<uint16_t>(port)));
      auto got = conn->ReadResponse();
      ASSERT_TRUE(got) << "request " << i;
      ASSERT_EQ(got->status, 200) << "request " << i;
    }
    // No log line landed in a file the server opened in place of a closed standard error.
    EXPECT_EQ(ReadFile(dir.File("norrin.db.lock")),
              "http://127.0.0.1:" + std::to_string(port) + "\n");
    server.Signal(SIGTERM);
    EXPECT_EQ(server.Wait(), 0);
  }
}

// The container image's health check, run against a server in docker mode as the engine would
// run it: with the image's APP_ADDR and nothing else.
TEST(ContainerHealthCheck, SucceedsOnlyWhileTheServerAnswersHealthy) {
  TempDir dir;
  const int port = FreePort();
  const std::string p = std::to_string(port);
  auto env = DesktopEnv(dir, port);
  env["APP_RUNTIME_MODE"] = "docker";
  env["APP_ADDR"] = "127.0.0.1:" + p;
  ServerProcess server(env);
  ASSERT_TRUE(WaitHealthy(port)) << server.Log();

  auto check = [](const std::string& addr) {
    ServerRun run;
    // The two string literals are joined at compile time, so NORRIN_SOURCE_DIR has to be defined
    // as a quoted string.
    run.program = NORRIN_SOURCE_DIR "/scripts/container/healthcheck";
    run.env["APP_ADDR"] = addr;
    ServerProcess hc(run);
    const int status = hc.Wait();
    return std::make_pair(status, hc.Log());
  };
  struct Case {
    std::string addr;
    bool healthy;
  } cases[] = {
      {"127.0.0.1:" + p, true},
      {":" + p, true},
      {"0.0.0.0:" + p, true},
      {":" + std::to_string(FreePort()), false},  // nobody listens there
      {"127.0.0.1", false},  // no port
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.addr);
    auto [status, log] = check(c.addr);
    // Only zero or nonzero matters, so the script is free to choose its failure codes.
    EXPECT_EQ(status == 0, c.healthy) << status << " " << log;
    if (!c.healthy) {
      EXPECT_NE(log, "") << "a failing check says why";
    }
  }

  server.Signal(SIGTERM);
  // Waiting for the exit ensures that the port is closed before the last check runs.
  ASSERT_EQ(server.Wait(), 0);
  EXPECT_NE(check("127.0.0.1:" + p).first, 0) << "healthy after the server stopped";
}

}  // namespace
}  // namespace norrin::testing
