// The real server program on an old database whose backup cannot be written: it must not start
// and must leave the database as it was.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/context.h"
#include "db/database.h"
#include "db/migrate.h"
#include "support/temp_dir.h"
#include "support/test_db.h"

namespace norrin::testing {
namespace {

using namespace std::chrono_literals;

// Forks the server binary on a scripted version 3 database and judges it by its exit status, its
// log and the tables left behind. RunServer polls the child against a deadline and returns a
// RunResult. The test first fills the backup names the server could pick, so the run has to end by
// itself with status 1. The database is opened for checking after the child has been reaped, when
// that process can no longer write to it.
struct RunResult {
  int status = -1;  // exit status; -1 when it had to be killed
  std::string log;
};

// Runs the server with env until it exits (at most limit), stderr captured in a file.
RunResult RunServer(const TempDir& dir, const std::vector<std::string>& env,
                    std::chrono::milliseconds limit) {
  const std::string log_path = dir.File("server.log");
  std::string bin = NORRIN_SERVER_BIN;
  // execve takes mutable char pointers, so envp points into this copy; it must not be resized once
  // the pointers are collected.
  std::vector<std::string> env_store = env;
  std::vector<char*> envp;
  for (auto& e : env_store) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = ::fork();
  if (pid == 0) {
    int log_fd = ::open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int devnull = ::open("/dev/null", O_RDWR);
    ::dup2(devnull, 0);
    ::dup2(devnull, 1);
    ::dup2(log_fd, 2);
    // The child replaces itself here. If execve fails it leaves through _exit with 127, so it
    // never returns into the test code as a second test process.
    char* argv[] = {bin.data(), nullptr};
    ::execve(bin.c_str(), argv, envp.data());
    ::_exit(127);
  }
  RunResult out;
  const auto end = std::chrono::steady_clock::now() + limit;
  int status = 0;
  bool exited = false;
  while (std::chrono::steady_clock::now() < end) {
    // WNOHANG keeps the wait from blocking, so the deadline is looked at again about every 10 ms.
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      exited = true;
      break;
    }
    std::this_thread::sleep_for(10ms);
  }
  // A child past the deadline is killed and then reaped, so no zombie stays. Its status keeps -1,
  // as does that of a child ended by a signal, where WIFEXITED is false.
  if (!exited) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
  } else if (WIFEXITED(status)) {
    out.status = WEXITSTATUS(status);
  }
  std::ifstream in(log_path);
  std::stringstream ss;
  ss << in.rdbuf();
  out.log = ss.str();
  return out;
}

TEST(DbMigrateStart, TakenBackupNameStopsTheServerAndKeepsTheDatabase) {
  TempDir dir;
  const std::string path = dir.File("norrin.db");
  OpenScriptedTestDB(path,
                     "CREATE TABLE filament_specs (id INTEGER PRIMARY KEY AUTOINCREMENT, "
                     "brand TEXT NOT NULL, material TEXT NOT NULL, color_name TEXT NOT NULL);"
                     "INSERT INTO filament_specs (brand, material, color_name) "
                     "VALUES ('B', 'PLA', '黑');"
                     "CREATE TABLE app_settings (key TEXT PRIMARY KEY, value TEXT NOT NULL, "
                     "updated_at TEXT NOT NULL DEFAULT '');"
                     "INSERT INTO app_settings (key, value) VALUES ('schema_version', '3');");
  // Occupy every name the server could pick during the next half minute.
  const auto now = std::chrono::system_clock::now();
  // The 31 names run from now to now + 30 s, longer than the 20 s limit of the run, so a slow
  // start cannot reach a free one.
  for (int s = 0; s <= 30; ++s) {
    std::ofstream(db::BackupPath(path, 3, now + std::chrono::seconds(s))) << "taken";
  }

  RunResult run = RunServer(dir,
                            {"APP_DB_PATH=" + path, "APP_NO_BROWSER=1", "APP_RUNTIME_MODE=docker",
                             "APP_ADDR=127.0.0.1:0", "APP_HTTP_MODE=test"},
                            20s);
  EXPECT_EQ(run.status, 1) << run.log;
  EXPECT_NE(run.log.find("升级前自动备份数据库(" + path + ".bak-v3-"), std::string::npos)
      << run.log;

  auto db = OpenTestDB(path);
  EXPECT_EQ(QueryText(*db, "SELECT value FROM app_settings WHERE key = 'schema_version'"), "3");
  EXPECT_EQ(QueryText(*db, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'accessory_items'"), "0");
  EXPECT_EQ(QueryText(*db, "SELECT COUNT(*) FROM filament_specs"), "1");
}

}  // namespace
}  // namespace norrin::testing
