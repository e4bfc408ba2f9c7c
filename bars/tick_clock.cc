#include "bars/tick_clock.h"

#include "platform/platform.h"

namespace torva {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Decimal value of `count` digits at `text`; false when one is not a digit.
bool ReadDigits(const char* text, int count, int* value) {
  int result = 0;
  for (int i = 0; i < count; ++i) {
    if (!IsDigit(text[i])) return false;
    result = result * 10 + (text[i] - '0');
  }
  *value = result;
  return true;
}

}  // namespace

std::optional<int64_t> TickClock::TickTime100ns(const CThostFtdcDepthMarketDataField& tick) {
  // Both fields are 9-byte arrays; every character read lies before index 8, and a
  // terminator met earlier fails the digit test, so no read passes the field.
  const char* day = tick.TradingDay;
  const char* time = tick.UpdateTime;
  int year, month, mday, hour, minute, second;
  if (!ReadDigits(day, 4, &year) || !ReadDigits(day + 4, 2, &month) ||
      !ReadDigits(day + 6, 2, &mday) || !ReadDigits(time, 2, &hour) ||
      !ReadDigits(time + 3, 2, &minute) || !ReadDigits(time + 6, 2, &second)) {
    return std::nullopt;
  }
  // UpdateTime's separators are not digits in a well-formed text, but only the digit
  // positions are read; "09x00x05" reads as 09:00:05.
  if (time[2] == '\0' || time[5] == '\0') return std::nullopt;
  if (tick.UpdateMillisec < 0 || tick.UpdateMillisec > 999) return std::nullopt;

  int64_t seconds;
  if (second <= 59) {
    const int64_t key = ((static_cast<int64_t>(year) * 100 + month) * 100 + mday) * 10000 +
                        hour * 100 + minute;
    if (!cached_ || key != minute_key_) {
      const int64_t start = platform::MakeLocalTime(year, month, mday, hour, minute, 0);
      if (start == -1) return std::nullopt;
      cached_ = true;
      minute_key_ = key;
      minute_seconds_ = start;
    }
    seconds = minute_seconds_ + second;
  } else {
    seconds = platform::MakeLocalTime(year, month, mday, hour, minute, second);
    if (seconds == -1) return std::nullopt;
  }
  if (seconds < 0) return std::nullopt;
  return seconds * kTicksPerSecond + static_cast<int64_t>(tick.UpdateMillisec) * 10'000;
}

}  // namespace torva
