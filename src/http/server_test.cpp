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
#include <future>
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
  std::atomic<int> running{0};
  std::atomic<bool> release{false};
  ServerOptions opts;
  opts.io_threads = 2;
  auto server = Server::Create(
      [&](Request& req) {
        Response res;
        if (req.path == "/block") {
          running.fetch_add(1);
          // Bounded, so that a stalled server fails the test instead of hanging it.
          const auto until = std::chrono::steady_clock::now() + 5s;
          while (!release.load() && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(1ms);
          }
          res.body = release.load() ? "released" : "timed out";
          running.fetch_sub(1);
        } else {
          res.body = "fast";
        }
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
  for (int i = 0; i < 2000 && running.load() < blocked; ++i) std::this_thread::sleep_for(1ms);
  ASSERT_EQ(running.load(), blocked);

  const std::string fast = Roundtrip(port, "/fast");
  // Answered while every blocking handler was still running.
  EXPECT_EQ(running.load(), blocked);
  EXPECT_TRUE(fast.starts_with("HTTP/1.1 200 ")) << fast;
  EXPECT_TRUE(fast.ends_with("\r\n\r\nfast")) << fast;

  release.store(true);
  for (auto& f : slow) EXPECT_TRUE(f.get().ends_with("released"));
}

// One blocked thread leaves the other; as many blocked handlers as threads, or more, need the
// threads added for them.
INSTANTIATE_TEST_SUITE_P(Server, BlockedThreadsTest, ::testing::Values(1, 2, 4));

}  // namespace
}  // namespace norrin::http
