// Handlers run on the io threads; these tests pin that handlers blocking every io thread still
// leave other connections served.
#include "http/server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace norrin::http {
namespace {

using namespace std::chrono_literals;

// Sends one request on a fresh connection and returns what came back until the server closed it.
std::string Roundtrip(uint16_t port, const std::string& path) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return "";
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string out;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0) {
    const std::string req = "GET " + path + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
    if (::send(fd, req.data(), req.size(), 0) == static_cast<ssize_t>(req.size())) {
      char buf[4096];
      ssize_t n;
      while ((n = ::recv(fd, buf, sizeof(buf), 0)) > 0) out.append(buf, static_cast<size_t>(n));
    }
  }
  ::close(fd);
  return out;
}

class BlockedThreadsTest : public ::testing::TestWithParam<int> {};

TEST_P(BlockedThreadsTest, OtherConnectionsAreStillServed) {
  const int blocked = GetParam();
  std::mutex mu;
  std::condition_variable cv;
  int running = 0;
  bool release = false;
  ServerOptions opts;
  opts.io_threads = 2;
  auto server = Server::Create(
      [&](Request& req) {
        Response res;
        if (req.path != "/block") {
          res.body = "fast";
          return res;
        }
        std::unique_lock lk(mu);
        ++running;
        cv.notify_all();
        // Bounded, so that a stalled server fails the test instead of hanging it.
        const bool released = cv.wait_for(lk, 5s, [&] { return release; });
        res.body = released ? "released" : "timed out";
        --running;
        return res;
      },
      opts);
  auto listener = Listener::Bind("127.0.0.1:0");
  ASSERT_TRUE(listener.has_value());
  const uint16_t port = (*listener)->Port();
  server->Serve(std::move(*listener));

  std::vector<std::future<std::string>> slow;
  for (int i = 0; i < blocked; ++i) {
    slow.push_back(std::async(std::launch::async, [port] { return Roundtrip(port, "/block"); }));
  }
  {
    std::unique_lock lk(mu);
    ASSERT_TRUE(cv.wait_for(lk, 2s, [&] { return running == blocked; }));
  }

  const std::string fast = Roundtrip(port, "/fast");
  {
    // Answered while every blocking handler was still running.
    std::lock_guard lk(mu);
    EXPECT_EQ(running, blocked);
    release = true;
  }
  cv.notify_all();
  EXPECT_TRUE(fast.starts_with("HTTP/1.1 200 ")) << fast;
  EXPECT_TRUE(fast.ends_with("\r\n\r\nfast")) << fast;
  for (auto& f : slow) EXPECT_TRUE(f.get().ends_with("released"));
}

// One blocked thread leaves the other; as many blocked handlers as threads, or more, need the
// threads added for them.
INSTANTIATE_TEST_SUITE_P(Server, BlockedThreadsTest, ::testing::Values(1, 2, 4));

// A thread added for one stall stays: when its lane stalls again and no thread may be added, it
// must wake and take the lane's other connections, whichever of the two threads is stuck.
TEST(ServerThreads, AThreadAddedEarlierTakesOverTheNextStall) {
  std::mutex mu;
  std::condition_variable cv;
  bool running = false;
  bool release = false;
  ServerOptions opts;
  opts.io_threads = 1;
  opts.worker_threads = 1;  // one thread may be added, and only once
  auto server = Server::Create(
      [&](Request& req) {
        Response res;
        if (req.path != "/block") {
          res.body = "fast";
          return res;
        }
        std::unique_lock lk(mu);
        running = true;
        cv.notify_all();
        cv.wait_for(lk, 5s, [&] { return release; });
        running = false;
        res.body = "released";
        return res;
      },
      opts);
  auto listener = Listener::Bind("127.0.0.1:0");
  ASSERT_TRUE(listener.has_value());
  const uint16_t port = (*listener)->Port();
  server->Serve(std::move(*listener));

  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE(round);
    {
      std::lock_guard lk(mu);
      release = false;
    }
    auto slow = std::async(std::launch::async, [port] { return Roundtrip(port, "/block"); });
    {
      std::unique_lock lk(mu);
      ASSERT_TRUE(cv.wait_for(lk, 2s, [&] { return running; }));
    }
    auto fast = std::async(std::launch::async, [port] { return Roundtrip(port, "/fast"); });
    const bool served = fast.wait_for(2s) == std::future_status::ready;
    {
      std::lock_guard lk(mu);
      release = true;
    }
    cv.notify_all();
    EXPECT_TRUE(served) << "the other connection waited for the stuck handler";
    EXPECT_TRUE(fast.get().ends_with("\r\n\r\nfast"));
    EXPECT_TRUE(slow.get().ends_with("released"));
  }
}

// With its only thread stuck in a handler (and none to add) the server still stops within its
// deadline and frees the port, instead of waiting for the thread to close the listener.
TEST(ServerStop, ShutdownIsBoundedWhileEveryThreadIsStuck) {
  std::mutex mu;
  std::condition_variable cv;
  bool running = false;
  bool release = false;
  ServerOptions opts;
  opts.io_threads = 1;
  opts.worker_threads = 0;
  auto server = Server::Create(
      [&](Request&) {
        std::unique_lock lk(mu);
        running = true;
        cv.notify_all();
        cv.wait_for(lk, 10s, [&] { return release; });
        return Response{};
      },
      opts);
  auto listener = Listener::Bind("127.0.0.1:0");
  ASSERT_TRUE(listener.has_value());
  const std::string addr = (*listener)->Address();
  const uint16_t port = (*listener)->Port();
  server->Serve(std::move(*listener));
  auto stuck = std::async(std::launch::async, [port] { return Roundtrip(port, "/stuck"); });
  {
    std::unique_lock lk(mu);
    ASSERT_TRUE(cv.wait_for(lk, 2s, [&] { return running; }));
  }
  auto stopping = std::async(std::launch::async, [&] {
    return server->Shutdown(std::chrono::steady_clock::now() + 200ms);
  });
  const bool stopped = stopping.wait_for(3s) == std::future_status::ready;
  const bool port_free = Listener::Bind(addr).has_value();
  {
    std::lock_guard lk(mu);
    release = true;
  }
  cv.notify_all();
  EXPECT_TRUE(stopped);
  EXPECT_TRUE(port_free);
  stopping.wait();
  stuck.wait();
}

// A handler's after_send work runs once its answer has reached the client, on every request of a
// kept-alive connection.
TEST(ServerAfterSend, RunsAfterTheAnswerIsWritten) {
  std::mutex mu;
  std::condition_variable cv;
  int answers_read = 0;
  std::vector<int> seen_by_hook;  // answers the client had read when each hook ran
  auto server = Server::Create([&](Request&) {
    Response res;
    res.body = "answer";
    std::unique_lock lk(mu);
    const int mine = static_cast<int>(seen_by_hook.size()) + 1;
    seen_by_hook.push_back(-1);
    res.after_send = [&, mine] {
      std::unique_lock hook_lk(mu);
      // Bounded, so that a hook run before the write fails the test instead of hanging it.
      cv.wait_for(hook_lk, 5s, [&] { return answers_read >= mine; });
      seen_by_hook[mine - 1] = answers_read;
      cv.notify_all();
    };
    return res;
  });
  auto listener = Listener::Bind("127.0.0.1:0");
  ASSERT_TRUE(listener.has_value());
  const uint16_t port = (*listener)->Port();
  server->Serve(std::move(*listener));

  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
  for (int i = 1; i <= 3; ++i) {
    const std::string req = "GET /x HTTP/1.1\r\nHost: x\r\n\r\n";
    ASSERT_EQ(::send(fd, req.data(), req.size(), 0), static_cast<ssize_t>(req.size()));
    std::string got;
    char buf[4096];
    while (!got.ends_with("\r\n\r\nanswer")) {
      const ssize_t n = ::recv(fd, buf, sizeof(buf), 0);
      ASSERT_GT(n, 0) << "request " << i;
      got.append(buf, static_cast<size_t>(n));
    }
    std::unique_lock lk(mu);
    answers_read = i;
    cv.notify_all();
    ASSERT_TRUE(cv.wait_for(lk, 5s, [&] { return seen_by_hook[i - 1] >= 0; }));
  }
  ::close(fd);
  std::lock_guard lk(mu);
  EXPECT_EQ(seen_by_hook, (std::vector<int>{1, 2, 3}));
}

}  // namespace
}  // namespace norrin::http
