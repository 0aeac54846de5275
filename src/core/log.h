// The process-wide logger: standard error, each line prefixed "YYYY/MM/DD HH:MM:SS ".
#pragma once

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <string_view>

namespace norrin::core {

// Installs the pattern on the default logger; call once at start-up (tests call it too).
void InitLogging();

// Writes one finished line (without its newline). While the logger of InitLogging is the default
// one, the line goes out as a single write(2) with a cached timestamp prefix; a logger installed
// in its place (tests capture lines that way) gets the line through spdlog.
void LogLine(std::string_view line);

template <class... Args>
void Log(spdlog::format_string_t<Args...> fmt, Args&&... args) {
  // Most lines fit the inline buffer, so formatting allocates nothing.
  fmt::memory_buffer buf;
  fmt::format_to(fmt::appender(buf), fmt, std::forward<Args>(args)...);
  LogLine(std::string_view(buf.data(), buf.size()));
}

}  // namespace norrin::core
