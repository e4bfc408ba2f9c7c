#include "convert/tdx_reader.h"

#include <cstddef>
#include <cstring>
#include <string>

#include "platform/platform.h"
#include "core/messages.h"

namespace torva {
namespace {

struct ExtensionRow {
  const char* extension;
  const char* period_id;
  tdx::DateKind kind;
};

constexpr ExtensionRow kExtensions[] = {
    {".day", "Day", tdx::DateKind::kDaily},
    {".lc1", "min1", tdx::DateKind::kMinute},
    {".lc5", "min5", tdx::DateKind::kMinute},
};

std::string AsciiLower(std::string_view text) {
  std::string lowered(text);
  for (char& c : lowered) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lowered;
}

template <typename T>
T Field(const unsigned char* record, int offset) {
  T value;
  std::memcpy(&value, record + offset, sizeof(T));
  return value;
}

uint64_t BarTime(int64_t seconds) {
  return seconds == -1 ? 0 : static_cast<uint64_t>(seconds);
}

// Every field of the bar but its time. Stored field by field into the result: a bar
// built on the stack and copied out whole makes the copy's wide loads wait on the
// narrow stores before them.
inline void CopyBarFields(const unsigned char* record, KlineData* bar) {
  // Open, high, low and close lie side by side in both layouts: one conversion of four.
  float prices[4];
  std::memcpy(prices, record + tdx::kOpenOffset, sizeof(prices));
  const double widened[4] = {prices[0], prices[1], prices[2], prices[3]};
  static_assert(offsetof(KlineData, c) - offsetof(KlineData, o) == 3 * sizeof(double));
  static_assert(tdx::kCloseOffset - tdx::kOpenOffset == 3 * sizeof(float));
  std::memcpy(&bar->o, widened, sizeof(widened));
  bar->v = static_cast<uint64_t>(static_cast<int64_t>(Field<int32_t>(record, tdx::kVolumeOffset)));
  bar->to = Field<float>(record, tdx::kAmountOffset);
  bar->pc = Field<int32_t>(record, tdx::kExtraOffset);
  bar->tc = tdx::kTickCountMarker;
}

}  // namespace

TdxFileName ParseTdxFileName(std::string_view file_name) {
  TdxFileName result;
  const size_t dot = file_name.rfind('.');
  if (dot == std::string_view::npos) {
    result.extension_state = TdxFileName::Extension::kMissing;
  } else {
    result.extension = AsciiLower(file_name.substr(dot));
    result.extension_state = TdxFileName::Extension::kUnsupported;
    for (const ExtensionRow& row : kExtensions) {
      if (result.extension == row.extension) {
        result.extension_state = TdxFileName::Extension::kSupported;
        result.period_id = row.period_id;
        result.date_kind = row.kind;
        break;
      }
    }
  }

  const size_t hash = file_name.rfind('#');
  size_t start = hash == std::string_view::npos ? 0 : hash + 1;
  const size_t end = dot == std::string_view::npos ? file_name.size() : dot;
  const size_t separator = file_name.substr(0, end).find_last_of("/\\");
  if (separator != std::string_view::npos && separator >= start) start = separator + 1;
  if (start < end) result.instrument = std::string(file_name.substr(start, end - start));
  return result;
}

void TdxRecordDecoder::Decode(const unsigned char* records, size_t count, KlineData* out) {
  if (kind_ == tdx::DateKind::kMinute) {
    DecodeMinuteRecords(records, count, out);
    return;
  }
  for (size_t i = 0; i < count; ++i) {
    const unsigned char* record = records + i * tdx::kRecordSize;
    CopyBarFields(record, &out[i]);
    out[i].t = DailyBarTime(Field<int32_t>(record, tdx::kDateOffset));
  }
}

void TdxRecordDecoder::DecodeMinuteRecords(const unsigned char* records, size_t count,
                                           KlineData* out) {
  // The low 16 bits of a stamp name its day, so a record of the day already loaded
  // needs neither the calendar fields nor the clock: its time is the day's midnight
  // plus its minutes. The day and its midnight live in locals, which the stores into
  // the result cannot touch.
  constexpr uint32_t kNoDay = 0x10000;  // no 16-bit day key equals it
  constexpr uint32_t kMinutesPerDay = 1440;
  uint32_t exact_day = kNoDay;
  int64_t midnight = 0;
  for (size_t i = 0; i < count; ++i) {
    const unsigned char* record = records + i * tdx::kRecordSize;
    KlineData& bar = out[i];
    const uint32_t stamp = Field<uint32_t>(record, tdx::kDateOffset);
    const uint32_t day_key = stamp & 0xFFFFu;
    const uint32_t minute = stamp >> 16;
    if (day_key == exact_day && minute < kMinutesPerDay) {
      bar.t = static_cast<uint64_t>(midnight + int64_t{minute} * 60);
    } else {
      const tdx::MinuteStamp s = tdx::DecodeMinuteStamp(stamp);
      exact_day = clock_.ExactMidnight(s.year, s.month, s.day, &midnight) ? day_key : kNoDay;
      bar.t = BarTime(clock_.ToSeconds(s.year, s.month, s.day, static_cast<int>(minute)));
    }
    CopyBarFields(record, &bar);
  }
}

uint64_t TdxRecordDecoder::DailyBarTime(int32_t date) const {
  if (tdx::IsValidDailyDate(date)) {
    const tdx::DailyDate d = tdx::DecodeDailyDate(date);
    return BarTime(platform::MakeLocalTime(d.year, d.month, d.day, 0, 0, 0));
  }
  if (host_.has_callback()) {
    host_.Message(std::string(msg::kTdxDailyDateInvalidPrefix) + std::to_string(date));
  }
  return 0;
}

void DecodeTdxRecords(const HostLink& host, const unsigned char* records, size_t count,
                      tdx::DateKind kind, KlineData* out) {
  TdxRecordDecoder(host, kind).Decode(records, count, out);
}

}  // namespace torva
