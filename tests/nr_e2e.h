// End-to-end harness for nr: the real server program in desktop mode with its own database,
// configuration folder and a stub approval dialog first on PATH, and nr run as a process beside
// it (both live in the build's bin folder, so they agree on the profile's name).
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/json/parse.hpp>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/api.h"
#include "support/server_process.h"
#include "support/temp_dir.h"

namespace norrin::testing {

using namespace std::chrono_literals;

inline std::string BinDir() { return std::filesystem::path(NORRIN_SERVER_BIN).parent_path(); }
inline std::string NrBin() { return BinDir() + "/nr"; }

struct NrResult {
  int status = -1;
  std::string out;
  std::string err;
  // stdout parsed (or stderr when the run failed); null when it is not one JSON value.
  boost::json::value json;
  // The message of a failed run ("" when the run succeeded or printed no error object).
  std::string Error() const {
    if (status == 0 || !json.is_object() || !json.as_object().contains("error")) return "";
    return std::string(json.at("error").as_string());
  }
};

// Reads everything from fd until EOF.
inline std::string Drain(int fd) {
  std::string out;
  char buf[65536];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  return out;
}

// A started program: its process and the parent's ends of its three standard streams.
struct Child {
  pid_t pid = -1;
  int in = -1, out = -1, err = -1;
};

// Starts a program with the given environment (only these variables) and pipes on its standard
// streams; close_stdin: its standard input is closed instead.
inline Child Spawn(const std::string& bin, const std::vector<std::string>& args,
                   const std::map<std::string, std::string>& env, bool close_stdin = false,
                   const std::string& cwd = "") {
  int in[2], out[2], err[2];
  EXPECT_EQ(::pipe(in), 0);
  EXPECT_EQ(::pipe(out), 0);
  EXPECT_EQ(::pipe(err), 0);
  std::vector<std::string> env_store;
  for (const auto& [k, v] : env) env_store.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& e : env_store) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> argv_store{bin};
  argv_store.insert(argv_store.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_store) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    // Only the standard descriptors go to the program (pipes of a parallel run would keep
    // that run's streams open).
    for (int fd = 3; fd < 1024; ++fd) ::close(fd);
    if (close_stdin) ::close(0);
    if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(126);
    ::execve(bin.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  return Child{pid, in[1], out[0], err[0]};
}

// Runs a program with the given environment (only these variables) and standard input, in the
// folder cwd when it is not empty. stdin_text nullptr: standard input is closed.
inline NrResult RunProgram(const std::string& bin, const std::vector<std::string>& args,
                           const std::map<std::string, std::string>& env,
                           const std::string* stdin_text, const std::string& cwd = "") {
  const Child child = Spawn(bin, args, env, stdin_text == nullptr, cwd);
  std::thread feeder([&] {
    if (stdin_text != nullptr) {
      size_t done = 0;
      while (done < stdin_text->size()) {
        ssize_t n = ::write(child.in, stdin_text->data() + done, stdin_text->size() - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
      }
    }
    ::close(child.in);
  });
  NrResult r;
  std::thread err_reader([&] { r.err = Drain(child.err); });
  r.out = Drain(child.out);
  err_reader.join();
  feeder.join();
  ::close(child.out);
  ::close(child.err);
  int status = 0;
  ::waitpid(child.pid, &status, 0);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  boost::system::error_code ec;
  r.json = boost::json::parse(r.status == 0 ? r.out : r.err, ec);
  if (ec) r.json = nullptr;
  return r;
}

inline void WriteFile(const std::string& path, const std::string& content, mode_t mode = 0644) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
  ::chmod(path.c_str(), mode);
}

inline std::string ReadFileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// One desktop server with its own folder: database, configuration folder (XDG_CONFIG_HOME) and a
// stub zenity that approves unless the file "deny" exists in the folder.
class Desk {
 public:
  explicit Desk(std::string mode = "stock") { Start(mode); }
  Desk(const Desk&) = delete;
  Desk& operator=(const Desk&) = delete;

  const TempDir& dir() const { return dir_; }
  std::string Config() const { return dir_.File("config"); }
  int port() const { return port_; }
  std::string Log() { return server_ ? server_->Log() : std::string(); }

  std::map<std::string, std::string> Env() const {
    const char* path = std::getenv("PATH");
    return {{"XDG_CONFIG_HOME", Config()},
            {"HOME", dir_.File("home")},
            {"PATH", dir_.File("bin") + ":" + (path ? path : "/usr/bin:/bin")}};
  }

  NrResult Nr(const std::vector<std::string>& args, const std::string* stdin_text = nullptr) {
    return RunProgram(NrBin(), args, Env(), stdin_text);
  }
  NrResult Nr(const std::vector<std::string>& args, const std::string& stdin_text) {
    return RunProgram(NrBin(), args, Env(), &stdin_text);
  }
  // nr run in the folder cwd, with standard input closed.
  NrResult NrIn(const std::string& cwd, const std::vector<std::string>& args) {
    return RunProgram(NrBin(), args, Env(), nullptr, cwd);
  }

  // Starts (or restarts) the server on the same folder and database; waits until the AI channel
  // can be switched on and, when mode is not "off", switches AI access to it.
  void Start(const std::string& mode) {
    ::mkdir(dir_.File("bin").c_str(), 0755);
    ::mkdir(dir_.File("home").c_str(), 0755);
    WriteFile(dir_.File("bin") + "/zenity",
              "#!/bin/sh\n[ -e \"" + dir_.File("deny") + "\" ] && exit 1\nexit 0\n", 0755);
    std::map<std::string, std::string> env = Env();
    env["APP_RUNTIME_MODE"] = "desktop";
    env["APP_NO_BROWSER"] = "1";
    env["APP_DB_PATH"] = dir_.File("norrin.db");
    env["APP_ADDR"] = "127.0.0.1:" + std::to_string(FreePort());
    env["APP_HTTP_MODE"] = "test";
    env["DISPLAY"] = ":0";
    server_.reset();
    server_ = std::make_unique<ServerProcess>(env);
    ASSERT_TRUE(server_->WaitForLog("局域网访问当前已关闭", 15s)) << Log();
    port_ = server_->BannerPort();
    ASSERT_NE(port_, 0) << Log();
    // The AI listener comes up after the banner; settings refuse a mode until it has.
    bool available = false;
    for (auto end = std::chrono::steady_clock::now() + 10s;
         !available && std::chrono::steady_clock::now() < end; std::this_thread::sleep_for(20ms)) {
      auto r = Settings("GET", "");
      available = r.status == 200 && r.Data().at("available").as_bool();
    }
    ASSERT_TRUE(available) << Log();
    if (mode != "off") SetMode(mode);
  }

  // PUT /api/v1/system/ai from the local page.
  void SetMode(const std::string& mode) {
    auto r = Settings("PUT", "{\"mode\":\"" + mode + "\"}");
    ASSERT_EQ(r.status, 200) << r.body << "\n" << Log();
  }

  // Ends the server with its shutdown (which removes the profile).
  void Stop() {
    if (!server_) return;
    server_->Signal(SIGTERM);
    EXPECT_NE(server_->Wait(10s), -1) << Log();
    server_.reset();
  }

  // Kills the server without its shutdown (the profile stays behind, pointing at nothing).
  void Kill() {
    if (!server_) return;
    server_->Signal(SIGKILL);
    server_->Wait(10s);
    server_.reset();
  }

  // A call on the main API (the web client's view); data of the envelope.
  boost::json::value Api(const std::string& method, const std::string& path,
                         const std::string& body = "") {
    auto r = Fetch("127.0.0.1", port_, method, "/api/v1" + path, body);
    EXPECT_EQ(r.status, 200) << method << " " << path << ": " << r.body;
    return r.json.is_object() && r.json.as_object().contains("data") ? r.json.at("data")
                                                                      : boost::json::value();
  }

  // Pairs nr with the stub dialog's approval.
  void Pair() {
    auto r = Nr({"ai", "connect"});
    ASSERT_EQ(r.status, 0) << r.err << "\n" << Log();
    ASSERT_EQ(r.out, "{\"connected\":true}\n");
  }

 private:
  ApiResult Settings(const std::string& method, const std::string& body) {
    std::string origin = "http://127.0.0.1:" + std::to_string(port_);
    return Fetch("127.0.0.1", port_, method, "/api/v1/system/ai", body,
                 {{"X-NR-Settings", "1"}, {"Origin", origin}});
  }

  TempDir dir_;
  std::unique_ptr<ServerProcess> server_;
  int port_ = 0;
};

// The store the tests and the guide's examples start from, made through the web client's API on a
// fresh database (so the ids are 1, 2 and 1, 2, 3): two filament specs, one with a priced batch of
// two spools and one with an unpriced spool; three accessories, one with none left (threshold 0),
// one with a priced purchase, one below its threshold.
struct Fixture {
  int64_t pla_red = 0, petg_blue = 0;
  int64_t screws = 0, nozzle = 0, inserts = 0;
};

inline Fixture MakeFixture(Desk& desk) {
  Fixture f;
  auto spec = desk.Api("POST", "/specs",
                       R"({"brand":"Acme","material":"PLA","series":"Basic","color_name":"大红",)"
                       R"("color_hex":"#D02020","color_family":"红色","quantity":2,"unit_price":10.5})");
  f.pla_red = spec.at("created_spec_id").as_int64();
  spec = desk.Api("POST", "/specs",
                  R"({"brand":"Acme","material":"PETG","color_name":"海蓝","color_hex":"#2040D0",)"
                  R"("color_family":"蓝色","quantity":1})");
  f.petg_blue = spec.at("created_spec_id").as_int64();
  auto item = desk.Api("POST", "/accessories",
                       R"({"category":"螺丝与紧固件","name":"内六角螺丝","spec_size":"M3 × 10",)"
                       R"("unit":"颗","quantity":0,"low_stock_threshold":0})");
  f.screws = item.at("created_item_id").as_int64();
  item = desk.Api("POST", "/accessories",
                  R"({"category":"打印配件","name":"黄铜喷嘴","spec_size":"0.4","unit":"个",)"
                  R"("quantity":5,"low_stock_threshold":2,"record_purchase":true,)"
                  R"("purchase_quantity":5,"total_price":3.333})");
  f.nozzle = item.at("created_item_id").as_int64();
  item = desk.Api("POST", "/accessories",
                  R"({"category":"螺丝与紧固件","name":"热熔铜螺母","spec_size":"M3","unit":"颗",)"
                  R"("quantity":1,"low_stock_threshold":10})");
  f.inserts = item.at("created_item_id").as_int64();
  return f;
}

}  // namespace norrin::testing
