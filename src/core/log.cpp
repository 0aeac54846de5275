#include "core/log.h"

#include <spdlog/sinks/stdout_sinks.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <ctime>
#include <mutex>

namespace norrin::core {
namespace {

// The logger InitLogging installed; the fast path applies only while it is the default.
std::atomic<spdlog::logger*> g_ours{nullptr};
// One line at a time, so lines from different threads never mix, even when a write is partial.
std::mutex g_write_mu;

constexpr size_t kPrefixSize = 20;  // "YYYY/MM/DD HH:MM:SS "

// The local-time prefix, formatted once a second per thread.
struct PrefixCache {
  time_t second = -1;
  char text[kPrefixSize + 1] = {};
};

std::string_view Prefix(time_t now) {
  thread_local PrefixCache cache;
  if (cache.second != now) {
    std::tm tm{};
    localtime_r(&now, &tm);
    const size_t n = std::strftime(cache.text, sizeof cache.text, "%Y/%m/%d %H:%M:%S ", &tm);
    // A year beyond four digits would not fit: format it on every call rather than cache junk.
    if (n != kPrefixSize) {
      cache.second = -1;
      return std::string_view(cache.text, n);
    }
    cache.second = now;
  }
  return std::string_view(cache.text, kPrefixSize);
}

// How long a line may wait for a full pipe before it is dropped. Once a line has been dropped,
// the next ones are dropped at once until the reader catches up, so a stopped reader (a paused
// `| less`, a hung log collector) costs the server one wait, not one per request.
constexpr int kStallWaitMs = 200;
// A pipe accepts at most this many bytes in one write without blocking once poll says writable.
constexpr size_t kChunk = 4096;
bool g_stalled = false;  // guarded by g_write_mu

// Writes to standard error without ever blocking for long or raising a signal: a closed reader
// gives EPIPE (SIGPIPE is ignored by the program), a full one times out, and either way the line
// is dropped, because there is nowhere left to report it.
void WriteAll(const char* data, size_t size) {
  std::lock_guard lk(g_write_mu);
  while (size > 0) {
    pollfd pfd{STDERR_FILENO, POLLOUT, 0};
    int ready;
    do {
      ready = ::poll(&pfd, 1, g_stalled ? 0 : kStallWaitMs);
    } while (ready < 0 && errno == EINTR);
    if (ready == 0) {
      g_stalled = true;
      return;
    }
    g_stalled = false;
    if (ready < 0 || (pfd.revents & POLLNVAL) != 0) return;
    const ssize_t n = ::write(STDERR_FILENO, data, size < kChunk ? size : kChunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
}

}  // namespace

void InitLogging() {
  static bool done = false;
  if (done) return;
  done = true;
  auto logger = spdlog::stderr_logger_mt("norrin");
  logger->set_pattern("%Y/%m/%d %H:%M:%S %v");
  logger->flush_on(spdlog::level::info);
  spdlog::set_default_logger(logger);
  g_ours.store(logger.get());
}

void LogLine(std::string_view line) {
  spdlog::logger* logger = spdlog::default_logger_raw();
  if (logger == nullptr || logger != g_ours.load(std::memory_order_acquire)) {
    spdlog::info("{}", line);
    return;
  }
  if (!logger->should_log(spdlog::level::info)) return;
  const std::string_view prefix = Prefix(std::time(nullptr));
  fmt::memory_buffer buf;
  buf.append(prefix);
  buf.append(line);
  buf.push_back('\n');
  WriteAll(buf.data(), buf.size());
}

}  // namespace norrin::core
