/*
 * Exercises both routes of LogLine. One test redirects descriptor 2 itself into a temporary file,
 * since the fast path writes to that descriptor directly, then checks the lines that several
 * threads wrote. The other swaps the default spdlog logger and expects the text there and nothing
 * on standard error. Both call Restore before reading Text.
 */
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/log.h"

namespace norrin::core {
namespace {

// Sends standard error into a temporary file while alive; Text() reads what was written.
class StderrCapture {
 public:
  StderrCapture() : file_(std::tmpfile()), saved_(::dup(STDERR_FILENO)) {
    ::dup2(::fileno(file_), STDERR_FILENO);
  }
  ~StderrCapture() {
    Restore();
    std::fclose(file_);
  }
  // The -1 left in saved_ makes a second call do nothing, so the destructor may follow an explicit
  // Restore.
  void Restore() {
    if (saved_ < 0) return;
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
    saved_ = -1;
  }
  std::string Text() {
    std::string text;
    // The redirected descriptor shares this file offset, so a line logged after the rewind would
    // land in the wrong place.
    std::rewind(file_);
    char chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, file_)) > 0) text.append(chunk, n);
    return text;
  }

 private:
  std::FILE* file_;
  int saved_;
};

std::string LocalStamp(time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y/%m/%d %H:%M:%S", &tm);
  return buf;
}

TEST(Log, WholePrefixedLinesFromManyThreads) {
  InitLogging();
  constexpr int kThreads = 4;
  constexpr int kLines = 200;
  StderrCapture capture;
  const time_t before = std::time(nullptr);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      // Longer than a pipe's atomic write, so mixing would show as broken lines.
      const std::string filler(t == 0 ? 9000 : 10, static_cast<char>('a' + t));
      for (int i = 0; i < kLines; ++i) Log("[T{}] {} {}", t, i, filler);
    });
  }
  for (auto& th : threads) th.join();
  const time_t after = std::time(nullptr);
  capture.Restore();

  std::istringstream lines(capture.Text());
  const std::regex shape(R"((\d{4}/\d\d/\d\d \d\d:\d\d:\d\d) \[T(\d)\] (\d+) ([a-z]+))");
  std::vector<int> next(kThreads, 0);
  std::string line;
  int count = 0;
  while (std::getline(lines, line)) {
    ++count;
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, shape)) << line.substr(0, 80);
    // Zero-padded fields, largest unit first, let plain string comparison order the times.
    EXPECT_GE(m[1].str(), LocalStamp(before));
    EXPECT_LE(m[1].str(), LocalStamp(after));
    const int t = std::stoi(m[2].str());
    ASSERT_LT(t, kThreads);
    EXPECT_EQ(std::stoi(m[3].str()), next[t]++) << "lines of one thread out of order";
    EXPECT_EQ(m[4].str(), std::string(t == 0 ? 9000 : 10, static_cast<char>('a' + t)));
  }
  EXPECT_EQ(count, kThreads * kLines);
}

TEST(Log, ReplacedDefaultLoggerReceivesLines) {
  InitLogging();
  // Keeps the logger alive while replaced; g_ours holds only a raw pointer to it.
  auto previous = spdlog::default_logger();
  std::ostringstream out;
  spdlog::set_default_logger(std::make_shared<spdlog::logger>(
      "capture", std::make_shared<spdlog::sinks::ostream_sink_mt>(out)));
  spdlog::set_pattern("%v");
  {
    StderrCapture capture;
    Log("count {} of {}", 3, "spools");
    capture.Restore();
    EXPECT_EQ(capture.Text(), "");
  }
  // Must come before out is destroyed, because the capturing sink refers to it.
  spdlog::set_default_logger(previous);
  EXPECT_EQ(out.str(), "count 3 of spools\n");
}

}  // namespace
}  // namespace norrin::core
