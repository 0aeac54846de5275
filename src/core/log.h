// The process-wide logger: standard error, each line prefixed "YYYY/MM/DD HH:MM:SS ".
#pragma once

#include <spdlog/spdlog.h>

#include <string_view>

namespace norrin::core {

// Installs the pattern on the default logger; call once at start-up (tests call it too).
void InitLogging();

template <class... Args>
void Log(spdlog::format_string_t<Args...> fmt, Args&&... args) {
  spdlog::info(fmt, std::forward<Args>(args)...);
}
inline void LogLine(std::string_view line) { spdlog::info("{}", line); }

}  // namespace norrin::core
