/*
 * Turns epoch seconds into local calendar text or into wall-clock seconds. All three public
 * functions go through LocalParts, and each has its own fallback when that fails. LocalWallSeconds
 * then rebuilds a second count from the calendar fields without using any time zone.
 */
#include "tools/torva/time_text.h"

#include <cstdio>
#include <ctime>
#include <mutex>

namespace torva::tool {
namespace {

// std::localtime shares one buffer; the tool converts under a lock.
bool LocalParts(int64_t seconds, std::tm* out) {
  static std::mutex mutex;
  std::lock_guard<std::mutex> lock(mutex);
  const std::time_t t = static_cast<std::time_t>(seconds);
  // The round trip catches values a narrower time_t would change; negative times are refused
  // outright.
  if (static_cast<int64_t>(t) != seconds || seconds < 0) return false;
  const std::tm* parts = std::localtime(&t);
  if (parts == nullptr) return false;
  *out = *parts;
  return true;
}

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
int64_t DaysFromCivil(int64_t y, int m, int d) {
  // January and February belong to the previous year here, so a leap day falls at the end of the
  // counted year.
  y -= m <= 2 ? 1 : 0;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // For 2026-03-02 era is 5, yoe 26, doy 1 and doe 9497, giving 730485 + 9497 - 719468 = 20514
  // days.
  return era * 146097 + doe - 719468;
}

}  // namespace

int64_t LocalWallSeconds(int64_t seconds) {
  std::tm parts{};
  if (!LocalParts(seconds, &parts)) return seconds;
  return DaysFromCivil(parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday) * 86400 +
         parts.tm_hour * 3600 + parts.tm_min * 60 + parts.tm_sec;
}

std::string FormatLocalTime(int64_t seconds, int milliseconds) {
  std::tm parts{};
  if (!LocalParts(seconds, &parts)) return std::to_string(seconds);
  char buffer[48];
  std::snprintf(buffer, sizeof(buffer), "%04d-%02d-%02d %02d:%02d:%02d", parts.tm_year + 1900,
                parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
  std::string text = buffer;
  if (milliseconds >= 0) {
    // The remainder keeps the fraction below one second: 1500 prints as .500.
    std::snprintf(buffer, sizeof(buffer), ".%03d", milliseconds % 1000);
    text += buffer;
  }
  return text;
}

std::string LocalDateText(int64_t seconds) {
  std::tm parts{};
  if (!LocalParts(seconds, &parts)) return {};
  char buffer[48];
  std::snprintf(buffer, sizeof(buffer), "%04d%02d%02d", parts.tm_year + 1900, parts.tm_mon + 1,
                parts.tm_mday);
  return buffer;
}

}  // namespace torva::tool
