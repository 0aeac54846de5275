// The system's time formats: UTC RFC 3339 seconds with Z for stored times, local RFC 3339 with
// offset for the health check, local dates for default purchase dates, and the backup stamp.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace norrin::core {

using SystemTime = std::chrono::system_clock::time_point;

// 2026-12-04T08:37:30Z
std::string FormatUTC(SystemTime t);
std::string NowUTC();
// 2026-12-25T17:49:09+08:00, or ...Z when the local zone is UTC.
std::string FormatLocalRFC3339(SystemTime t);
std::string NowLocalRFC3339();
// 2026-12-25 in the local zone.
std::string TodayLocal();
// 20261225-174909 in the local zone, for backup file names.
std::string BackupStamp(SystemTime t);
// True for a real calendar date written exactly as YYYY-MM-DD.
bool IsValidDate(std::string_view s);

}  // namespace norrin::core
