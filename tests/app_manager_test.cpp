// The listener manager in-process over the real HTTP server: graceful shutdown with a request in
// flight, and the LAN switch rules (delay, coalescing, refusal, restore after a failed bind).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <spdlog/sinks/ostream_sink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "app/server_manager.h"
#include "core/log.h"
#include "http/envelope.h"
#include "support/api.h"

namespace norrin::app {
namespace {

using namespace std::chrono_literals;
using testing::Fetch;
using testing::FreePort;

// Captures what the process logs while a test runs.
class LogCapture {
 public:
  // The true argument makes the sink flush after each message, and the pattern "%v" drops time and
  // level, so Text() holds bare message lines that tests can compare exactly.
  LogCapture() {
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(out_, true);
    auto logger = std::make_shared<spdlog::logger>("capture", sink);
    logger->set_pattern("%v");
    previous_ = spdlog::default_logger();
    spdlog::set_default_logger(logger);
  }
  // The sink keeps a reference to out_, so the old logger has to be back in place before out_ is
  // destroyed. Tests declare the capture before the manager: the manager then dies first, and what
  // it logs while closing still has a stream to go to.
  ~LogCapture() { spdlog::set_default_logger(previous_); }
  // Returns everything logged since construction. Reading does not clear the text, so a second
  // call also contains what the first one saw.
  std::string Text() {
    spdlog::default_logger()->flush();
    return out_.str();
  }

 private:
  std::ostringstream out_;
  std::shared_ptr<spdlog::logger> previous_;
};

bool ListensOn(const std::string& hex_addr, int port) {
  std::ifstream in("/proc/net/tcp");
  std::string line;
  char want[32];
  // The table pads the port to four upper-case hex digits, so 18080 becomes "46A0".
  std::snprintf(want, sizeof want, "%s:%04X", hex_addr.c_str(), port);
  while (std::getline(in, line)) {
    std::istringstream ss(line);
    std::string slot, local, remote, state;
    ss >> slot >> local >> remote >> state;
    // State 0A is LISTEN. Without this check, open or lingering connections on the same local
    // address would count as a listener; it also drops the heading row.
    if (state == "0A" && local == want) return true;
  }
  return false;
}

// The address has no host part, and default_port repeats its port. The banner tests compare
// db_path literally, so a new value here changes their expected texts.
Config DesktopConfig(int port) {
  Config cfg;
  cfg.runtime_mode = "desktop";
  cfg.addr = ":" + std::to_string(port);
  cfg.default_port = port;
  cfg.db_path = "data/norrin.db";
  cfg.http_mode = "test";
  return cfg;
}

http::Response Ok(http::Request&) { return http::Envelope(200, 0, "ok"); }

TEST(ServerManagerShutdown, RunningRequestCompletes) {
  int port = FreePort();
  // Set on a server thread and polled by the test thread, hence atomic. It proves that the request
  // is inside the handler before Shutdown is called.
  std::atomic<bool> started{false};
  ServerManager manager(DesktopConfig(port), [&](http::Request&) {
    started = true;
    std::this_thread::sleep_for(400ms);
    return http::Envelope(200, 0, "slow done");
  });
  ASSERT_TRUE(manager.Start(false));

  // std::launch::async is needed: a deferred Fetch would not run before get(), and the loop below
  // would wait for started forever.
  auto pending =
      std::async(std::launch::async, [&] { return Fetch("127.0.0.1", port, "GET", "/slow"); });
  while (!started) std::this_thread::sleep_for(5ms);

  // The handler needs 400 ms, so five seconds leave ample room and an error here cannot be blamed
  // on a tight deadline.
  core::Context ctx(std::chrono::steady_clock::now() + 5s);
  auto st = manager.Shutdown(ctx);
  EXPECT_TRUE(st) << st.error().message();
  // The client must receive the handler's full answer although Shutdown began while it was still
  // being produced.
  auto res = pending.get();
  EXPECT_EQ(res.status, 200) << res.body;
  EXPECT_EQ(res.Message(), "slow done");
  EXPECT_FALSE(ListensOn("0100007F", port));
  // Closed: a later switch request does nothing.
  EXPECT_TRUE(manager.ScheduleSwitchLan(true));
  // Gives a wrongly accepted switch time to happen, so that the two checks below would see it.
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(manager.CurrentState().lan_enabled);
  EXPECT_FALSE(ListensOn("00000000", port));
}

TEST(ServerManagerShutdown, DeadlinePassingIsReported) {
  int port = FreePort();
  std::atomic<bool> started{false};
  ServerManager manager(DesktopConfig(port), [&](http::Request&) {
    started = true;
    std::this_thread::sleep_for(800ms);
    return http::Envelope(200, 0, "late");
  });
  ASSERT_TRUE(manager.Start(false));
  auto pending =
      std::async(std::launch::async, [&] { return Fetch("127.0.0.1", port, "GET", "/slow"); });
  while (!started) std::this_thread::sleep_for(5ms);
  // The handler sleeps for 800 ms, so a deadline of 100 ms passes with the request still running
  // and Shutdown has to return an error.
  core::Context ctx(std::chrono::steady_clock::now() + 100ms);
  EXPECT_FALSE(manager.Shutdown(ctx));
  // The client's outcome is left open once the deadline has passed. wait() only joins it, whereas
  // get() would rethrow whatever Fetch might have thrown.
  pending.wait();
}

TEST(ServerManagerLan, SwitchKeepsPortAndPrintsBanner) {
  LogCapture log;
  int port = FreePort();
  const std::string p = std::to_string(port);
  // The last argument supplies the LAN addresses, which makes the banner independent of the
  // machine's own interfaces.
  ServerManager manager(DesktopConfig(port), Ok, [] {
    return std::vector<std::string>{"192.168.1.20", "10.0.0.10"};
  });
  ASSERT_TRUE(manager.Start(false));
  EXPECT_TRUE(ListensOn("0100007F", port));

  // Success here means that the request was accepted. The rebind follows later on its own, so the
  // state read right after it must still be the old one.
  ASSERT_TRUE(manager.ScheduleSwitchLan(true));
  // Not yet: the switch waits so that the request's answer leaves first.
  EXPECT_FALSE(manager.CurrentState().lan_enabled);
  std::this_thread::sleep_for(400ms);
  ServerState st = manager.CurrentState();
  EXPECT_TRUE(st.lan_enabled);
  EXPECT_EQ(st.port, port);
  EXPECT_TRUE(ListensOn("00000000", port));
  // The loopback listener has to be replaced, not joined by a second one on the same port.
  EXPECT_FALSE(ListensOn("0100007F", port));
  // Loopback clients are now served through the listener on all interfaces.
  EXPECT_EQ(Fetch("127.0.0.1", port, "GET", "/x").status, 200);

  // Two banners back to back: the first from Start with LAN off, the second from the switch, with
  // one line per supplied address in the order given. The comparison is exact, so an extra log
  // line between them also fails the test.
  const std::string want =
      "Norrin已启动 [本地便携模式]，数据库: data/norrin.db\n"
      "本机访问地址: http://127.0.0.1:" +
      p +
      "\n"
      "局域网访问当前已关闭（可在网页「系统设置」中一键开启供手机访问）\n"
      "Norrin已启动 [本地便携模式]，数据库: data/norrin.db\n"
      "本机访问地址: http://127.0.0.1:" +
      p +
      "\n"
      "局域网/手机访问地址: http://192.168.1.20:" +
      p +
      "\n"
      "局域网/手机访问地址: http://10.0.0.10:" +
      p + "\n";
  EXPECT_EQ(log.Text(), want);

  // Asking for the flag already in force changes nothing.
  ASSERT_TRUE(manager.ScheduleSwitchLan(true));
  // Long enough for a needless rebind to have printed a third banner.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(log.Text(), want);
}

TEST(ServerManagerLan, OppositeRequestsWithinTheDelayEndAtTheLastOne) {
  struct Case {
    std::vector<bool> requests;
    bool want;
  } cases[] = {
      {{true, false}, false},
      {{true, false, true}, true},
  };
  for (const auto& c : cases) {
    int port = FreePort();
    ServerManager manager(DesktopConfig(port), Ok, [] { return std::vector<std::string>{}; });
    ASSERT_TRUE(manager.Start(false));
    for (bool r : c.requests) ASSERT_TRUE(manager.ScheduleSwitchLan(r));
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(manager.CurrentState().lan_enabled, c.want);
    EXPECT_TRUE(ListensOn(c.want ? "00000000" : "0100007F", port));
    EXPECT_EQ(Fetch("127.0.0.1", port, "GET", "/x").status, 200);
  }
}

// Linux keeps one directory per thread of the process here, so the count covers the test's own
// threads as well as the server's.
int ThreadCount() {
  int n = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
    (void)entry;
    ++n;
  }
  return n;
}

// Each switch used to leave the old server's threads behind (10 switches: 4 threads to 34).
TEST(ServerManagerLan, SwitchesDoNotAccumulateThreads) {
  int port = FreePort();
  ServerManager manager(DesktopConfig(port), Ok, [] { return std::vector<std::string>{}; });
  ASSERT_TRUE(manager.Start(false));
  bool lan = false;
  // The baseline is taken after the first switch, so threads that first appear with a switch
  // belong to it and only growth over the later nine is measured.
  int after_first = 0;
  for (int i = 0; i < 10; ++i) {
    lan = !lan;
    ASSERT_TRUE(manager.ScheduleSwitchLan(lan));
    // Polls for at most 200 times 10 ms, about two seconds; a switch that never arrives is then
    // reported by the assertion below.
    for (int wait = 0; wait < 200 && manager.CurrentState().lan_enabled != lan; ++wait) {
      std::this_thread::sleep_for(10ms);
    }
    ASSERT_EQ(manager.CurrentState().lan_enabled, lan);
    ASSERT_EQ(Fetch("127.0.0.1", port, "GET", "/x").status, 200);
    if (i == 0) after_first = ThreadCount();
  }
  // The monitor of the live server may have added a thread meanwhile; nothing more.
  EXPECT_LE(ThreadCount(), after_first + 1);
}

TEST(ServerManagerLan, EmptyLanListBanner) {
  LogCapture log;
  int port = FreePort();
  ServerManager manager(DesktopConfig(port), Ok, [] { return std::vector<std::string>{}; });
  ASSERT_TRUE(manager.Start(true));
  EXPECT_NE(log.Text().find("已开启局域网监听 (0.0.0.0:" + std::to_string(port) +
                            ")，请确保已连接局域网\n"),
            std::string::npos)
      << log.Text();
}

TEST(ServerManagerLan, FailedBindRestoresTheOldListener) {
  LogCapture log;
  int port = FreePort();
  // A listener on another loopback address keeps 0.0.0.0:port from being bound, not 127.0.0.1.
  int blocker = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, "127.0.0.2", &a.sin_addr);
  if (::bind(blocker, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::listen(blocker, 1) != 0) {
    ::close(blocker);
    GTEST_SKIP() << "127.0.0.2 is not usable here";
  }

  ServerManager manager(DesktopConfig(port), Ok);
  ASSERT_TRUE(manager.Start(false));
  ASSERT_TRUE(manager.ScheduleSwitchLan(true));
  // Covers the delay, the failed bind and the return to the old address.
  std::this_thread::sleep_for(900ms);
  // An accepted request does not promise a changed flag: after the failure the state has to
  // describe the listener that is really open.
  EXPECT_FALSE(manager.CurrentState().lan_enabled);
  EXPECT_TRUE(ListensOn("0100007F", port));
  EXPECT_EQ(Fetch("127.0.0.1", port, "GET", "/x").status, 200);
  std::string text = log.Text();
  // The system's reason stands between this fragment and the next one, so the two are searched
  // separately and its wording stays free.
  EXPECT_NE(text.find("切换监听地址 0.0.0.0:" + std::to_string(port) + " 失败: "),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("，尝试恢复原监听"), std::string::npos) << text;
  // Restored without a second banner.
  EXPECT_EQ(text.find("Norrin已启动"), text.rfind("Norrin已启动")) << text;
  ::close(blocker);
}

TEST(ServerManagerDocker, RefusesSwitchAndIgnoresTheFlag) {
  int port = FreePort();
  Config cfg = DesktopConfig(port);
  cfg.runtime_mode = "docker";
  // Here the address carries a host, and the banner below must repeat it unchanged.
  cfg.addr = "127.0.0.1:" + std::to_string(port);
  LogCapture log;
  ServerManager manager(cfg, Ok);
  ASSERT_TRUE(manager.Start(false));
  ServerState st = manager.CurrentState();
  // Docker mode reports LAN as on even though Start was given false.
  EXPECT_TRUE(st.lan_enabled);
  EXPECT_EQ(st.port, port);
  auto refused = manager.ScheduleSwitchLan(false);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().Is(core::kErrDockerLanSwitch));
  // Checked after the refusal, so it also shows that the refused switch logged nothing.
  EXPECT_EQ(log.Text(), "Norrin后端已启动 [Docker/NAS 模式]，监听 127.0.0.1:" +
                            std::to_string(port) + "，数据库 data/norrin.db\n");
}

TEST(ListenDesktopWithFallback, SkipsBusyPreferredPort) {
  int preferred = FreePort();
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(preferred));
  inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(fd, 1), 0);
  auto bound = listenDesktopWithFallback(false, preferred);
  if (!bound) {
    // rfind with position 0 is a starts-with test: the error may end in any reason but has to
    // begin with this text.
    EXPECT_EQ(bound.error().message().rfind("未找到可用监听端口: ", 0), 0u);
    GTEST_SKIP() << "18080..18099 all busy here";
  }
  EXPECT_GE(bound->port, 18080);
  EXPECT_LE(bound->port, 18099);
  // The reported port must be the one the socket is really bound to.
  EXPECT_EQ(bound->listener->Port(), bound->port);
  ::close(fd);
}

}  // namespace
}  // namespace norrin::app
