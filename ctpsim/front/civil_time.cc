/*
 * Converts between day counts, calendar dates, texts and millisecond SimTime values. Formatting
 * splits a SimTime into day and time of day and goes through CivilFromDays; parsing checks shape
 * and ranges first and then goes through DaysFromCivil, so malformed text gives nullopt instead of
 * a shifted date. The machine's time zone enters through std::localtime, whose fields are put
 * together again with the same day arithmetic.
 */
#include "civil_time.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>

namespace ctpsim {
namespace {

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

// Signs and blanks are refused. Overflow is not checked: callers pass at most four characters.
std::optional<int> Digits(std::string_view s) {
  int v = 0;
  if (s.empty()) return std::nullopt;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  return v;
}

}  // namespace

// Howard Hinnant's days_from_civil / civil_from_days.
std::int64_t DaysFromCivil(const CivilDate& date) {
  // Years are counted from March, so the leap day comes last and January and February belong to
  // the year before.
  const std::int64_t y = date.year - (date.month <= 2 ? 1 : 0);
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t mp = (date.month + 9) % 12;
  // The first term is the days before month mp counted from March: April (1) gives 31, May (2)
  // gives 61.
  const std::int64_t doy = (153 * mp + 2) / 5 + date.day - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // For 1970-01-01 era is 4, yoe 369, doy 306 and doe 135080, so 584388 + 135080 - 719468 = 0.
  return era * 146097 + doe - 719468;
}

CivilDate CivilFromDays(std::int64_t days) {
  const std::int64_t z = days + 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  // The corrections take out leap days before dividing by 365. On the last day of an era, 146096 -
  // 100 + 4 - 1 = 145999 gives year 399, not 400.
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
  const std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
  const std::int64_t y = yoe + era * 400 + (m <= 2 ? 1 : 0);
  return CivilDate{static_cast<int>(y), static_cast<int>(m), static_cast<int>(d)};
}

int Weekday(std::int64_t days) {
  const std::int64_t w = (days + 4) % 7;  // 1970-01-01 was a Thursday
  // The remainder is negative for early days: day -5 gives -1, which becomes 6, Saturday.
  return static_cast<int>(w >= 0 ? w : w + 7);
}

std::string FormatDate(std::int64_t days) {
  const CivilDate d = CivilFromDays(days);
  char buffer[16];
  std::snprintf(buffer, sizeof(buffer), "%04d%02d%02d", d.year % 10000, d.month, d.day);
  return buffer;
}

std::string FormatTimeOfDay(SimTime t) {
  // Formed by hand: the synthetic market asks for a new time every simulated second.
  const int s = static_cast<int>(TimeOfDay(t) / kMsPerSecond);
  const int fields[3] = {s / 3600, s / 60 % 60, s % 60};
  std::string text = "00:00:00";
  for (int i = 0; i < 3; ++i) {
    text[3 * i] = static_cast<char>('0' + fields[i] / 10);
    text[3 * i + 1] = static_cast<char>('0' + fields[i] % 10);
  }
  return text;
}

std::string FormatSimTime(SimTime t) { return FormatDate(DayOf(t)) + "-" + FormatTimeOfDay(t); }

std::optional<std::int64_t> ParseDate(std::string_view text) {
  if (text.size() != 8) return std::nullopt;
  const auto y = Digits(text.substr(0, 4));
  const auto m = Digits(text.substr(4, 2));
  const auto d = Digits(text.substr(6, 2));
  // The month range must be tested before DaysInMonth, which uses the month as a table index.
  if (!y || !m || !d || *m < 1 || *m > 12 || *d < 1 || *d > DaysInMonth(*y, *m)) {
    return std::nullopt;
  }
  return DaysFromCivil({*y, *m, *d});
}

std::optional<SimTime> ParseTimeOfDay(std::string_view text) {
  if (text.size() != 8 || text[2] != ':' || text[5] != ':') return std::nullopt;
  const auto h = Digits(text.substr(0, 2));
  const auto m = Digits(text.substr(3, 2));
  const auto s = Digits(text.substr(6, 2));
  if (!h || !m || !s || *h > 23 || *m > 59 || *s > 59) return std::nullopt;
  return ((*h * 60 + *m) * 60 + *s) * kMsPerSecond;
}

std::optional<SimTime> ParseSimTime(std::string_view text) {
  if (text.size() != 17 || text[8] != '-') return std::nullopt;
  const auto day = ParseDate(text.substr(0, 8));
  const auto time = ParseTimeOfDay(text.substr(9));
  if (!day || !time) return std::nullopt;
  return *day * kMsPerDay + *time;
}

SimTime FromEpochSeconds(std::int64_t seconds) {
  static std::mutex mu;  // std::localtime shares one buffer
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::lock_guard<std::mutex> lock(mu);
  // The result points into the shared buffer, so the lock is held until the return expression has
  // read its fields.
  const std::tm* tm = std::localtime(&t);
  if (tm == nullptr) return 0;
  const std::int64_t days = DaysFromCivil({tm->tm_year + 1900, tm->tm_mon + 1, tm->tm_mday});
  return days * kMsPerDay +
         ((tm->tm_hour * 60 + tm->tm_min) * 60 + static_cast<SimTime>(tm->tm_sec)) * kMsPerSecond;
}

SimTime LocalNow() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
  const std::int64_t seconds = ms / 1000;
  return FromEpochSeconds(seconds) + ms % 1000;
}

}  // namespace ctpsim
