/*
 * Turns time points into fixed text formats and checks date strings. A time point becomes a
 * broken-down time, through gmtime_r for UTC or LocalTm for the local zone, and Strftime then
 * renders it in whole seconds or days. IsValidDate stands apart: it works on the characters alone,
 * with no clock or zone.
 */
#include "core/time.h"

#include <cstdio>
#include <ctime>

namespace norrin::core {

namespace {
std::tm LocalTm(SystemTime t) {
  std::time_t tt = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  localtime_r(&tt, &tm);
  return tm;
}

std::string Strftime(const char* fmt, const std::tm& tm) {
  char buf[64];
  // strftime returns 0 when the text does not fit in buf, which yields an empty string.
  size_t n = std::strftime(buf, sizeof buf, fmt, &tm);
  return std::string(buf, n);
}
}  // namespace

std::string FormatUTC(SystemTime t) {
  std::time_t tt = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  gmtime_r(&tt, &tm);
  return Strftime("%Y-%m-%dT%H:%M:%SZ", tm);
}

std::string NowUTC() { return FormatUTC(std::chrono::system_clock::now()); }

std::string FormatLocalRFC3339(SystemTime t) {
  std::tm tm = LocalTm(t);
  std::string s = Strftime("%Y-%m-%dT%H:%M:%S", tm);
  long off = tm.tm_gmtoff;
  if (off == 0) return s + "Z";
  char sign = off < 0 ? '-' : '+';
  // The sign is taken first so the divisions see a positive value: -12600 gives "-03:30".
  if (off < 0) off = -off;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%c%02ld:%02ld", sign, off / 3600, (off / 60) % 60);
  return s + buf;
}

std::string NowLocalRFC3339() { return FormatLocalRFC3339(std::chrono::system_clock::now()); }

std::string TodayLocal() { return Strftime("%Y-%m-%d", LocalTm(std::chrono::system_clock::now())); }

std::string BackupStamp(SystemTime t) { return Strftime("%Y%m%d-%H%M%S", LocalTm(t)); }

bool IsValidDate(std::string_view s) {
  // The length test comes first, so the fixed indexes below exist.
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return false;
  auto digits = [&](size_t from, size_t n, int& out) {
    out = 0;
    for (size_t i = from; i < from + n; ++i) {
      if (s[i] < '0' || s[i] > '9') return false;
      out = out * 10 + (s[i] - '0');
    }
    return true;
  };
  int y = 0, m = 0, d = 0;
  if (!digits(0, 4, y) || !digits(5, 2, m) || !digits(8, 2, d)) return false;
  if (m < 1 || m > 12 || d < 1) return false;
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  int max = kDays[m - 1];
  // 2000 is a leap year, 1900 is not.
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  if (m == 2 && leap) max = 29;
  return d <= max;
}

}  // namespace norrin::core
