// The TDX bar file record as this library reads it (doc/tdx_file_format.md): a headerless
// sequence of 32-byte little-endian records. Shared by the reader and the test fixture
// generator so that both agree on one layout. The offsets are those of the float layout
// of stock minute files; the other families (convert/tdx_family.h) store other types
// at some of them.
#ifndef TORVA_CONVERT_TDX_FORMAT_H_
#define TORVA_CONVERT_TDX_FORMAT_H_

#include <cstdint>

namespace torva::tdx {

inline constexpr int kRecordSize = 32;

// Byte offsets inside one record.
inline constexpr int kDateOffset = 0;     // int32 daily date or uint32 packed minute stamp
inline constexpr int kOpenOffset = 4;     // float32
inline constexpr int kHighOffset = 8;     // float32
inline constexpr int kLowOffset = 12;     // float32
inline constexpr int kCloseOffset = 16;   // float32
inline constexpr int kAmountOffset = 20;  // float32 turnover
inline constexpr int kVolumeOffset = 24;  // int32
inline constexpr int kExtraOffset = 28;   // int32, copied into KlineData::pc

// Extended-market (futures) files: int32 open interest where stock files keep the
// turnover; daily files hold the float32 settlement price in the last field.
inline constexpr int kInterestOffset = kAmountOffset;
inline constexpr int kSettlementOffset = kExtraOffset;

// tc of every bar read from a TDX file: TDX files hold no tick count.
inline constexpr int32_t kTickCountMarker = 8088;

// Packed minute stamp: low 16 bits (year - 2004) * 2048 + month * 100 + day, high 16
// bits minutes since midnight.
inline constexpr int kMinuteBaseYear = 2004;
inline constexpr uint32_t kYearUnit = 2048;

// Valid ranges of a daily date year * 10000 + month * 100 + day.
inline constexpr int32_t kDailyMinYear = 1990;
inline constexpr int32_t kDailyMaxYear = 2100;

// Which decoding the first field gets.
enum class DateKind { kDaily, kMinute };

struct MinuteStamp {
  int year, month, day, hour, minute;
};

// Decodes a packed minute stamp (integer division throughout).
constexpr MinuteStamp DecodeMinuteStamp(uint32_t packed) {
  const uint32_t w = packed & 0xFFFFu;
  const uint32_t m = packed >> 16;
  return MinuteStamp{kMinuteBaseYear + static_cast<int>(w >> 11),
                     static_cast<int>((w % kYearUnit) / 100),
                     static_cast<int>((w % kYearUnit) % 100), static_cast<int>(m / 60),
                     static_cast<int>(m % 60)};
}

// The inverse for in-range fields (used by writers of test files).
constexpr uint32_t EncodeMinuteStamp(int year, int month, int day, int hour, int minute) {
  const uint32_t w = static_cast<uint32_t>(year - kMinuteBaseYear) * kYearUnit +
                     static_cast<uint32_t>(month * 100 + day);
  const uint32_t m = static_cast<uint32_t>(hour * 60 + minute);
  return (w & 0xFFFFu) | (m << 16);
}

struct DailyDate {
  int32_t year, month, day;
};

constexpr DailyDate DecodeDailyDate(int32_t d) {
  return DailyDate{d / 10000, (d % 10000) / 100, d % 100};
}

// Year 1990-2100, month 1-12, day 1-31 (a day past its month's end passes).
constexpr bool IsValidDailyDate(int32_t d) {
  const DailyDate date = DecodeDailyDate(d);
  return date.year >= kDailyMinYear && date.year <= kDailyMaxYear && date.month >= 1 &&
         date.month <= 12 && date.day >= 1 && date.day <= 31;
}

static_assert(DecodeMinuteStamp(EncodeMinuteStamp(2025, 2, 13, 9, 30)).day == 13);
static_assert(DecodeMinuteStamp((570u << 16) | ((2025u - 2004u) * 2048u + 213u)).minute == 30);

}  // namespace torva::tdx

#endif  // TORVA_CONVERT_TDX_FORMAT_H_
