#include "convert/tdx_reader.h"

#include <cstddef>
#include <cstring>
#include <string>

#include "core/messages.h"

namespace torva {
namespace {

struct ExtensionRow {
  const char* extension;
  const char* period_id;
  tdx::DateKind kind;
  tdx::BarExtension bar_extension;
};

constexpr ExtensionRow kExtensions[] = {
    {".day", "Day", tdx::DateKind::kDaily, tdx::BarExtension::kDay},
    {".lc1", "min1", tdx::DateKind::kMinute, tdx::BarExtension::kMinute},
    {".lc5", "min5", tdx::DateKind::kMinute, tdx::BarExtension::kMinute},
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

// Open, high, low and close lie side by side in every layout: one conversion of four.
static_assert(offsetof(KlineData, c) - offsetof(KlineData, o) == 3 * sizeof(double));
static_assert(tdx::kCloseOffset - tdx::kOpenOffset == 3 * sizeof(float));

inline void CopyFloatPrices(const unsigned char* record, KlineData* bar) {
  float prices[4];
  std::memcpy(prices, record + tdx::kOpenOffset, sizeof(prices));
  bar->o = prices[0];
  bar->h = prices[1];
  bar->l = prices[2];
  bar->c = prices[3];
}

inline uint64_t Volume(const unsigned char* record) {
  return static_cast<uint64_t>(static_cast<int64_t>(Field<int32_t>(record, tdx::kVolumeOffset)));
}

// Every field of the bar but its time, one functor per family. Stored field by field
// into the result: a bar built on the stack and copied out whole makes the copy's wide
// loads wait on the narrow stores before them.
struct FloatBarFields {
  void operator()(const unsigned char* record, KlineData* bar) const {
    CopyFloatPrices(record, bar);
    bar->v = Volume(record);
    bar->to = Field<float>(record, tdx::kAmountOffset);
    bar->pc = Field<int32_t>(record, tdx::kExtraOffset);
    bar->tc = tdx::kTickCountMarker;
  }
};

struct StockDailyFields {
  double divisor;
  void operator()(const unsigned char* record, KlineData* bar) const {
    // A quotient of the stored integer, not a product with 0.01: the double nearest the
    // decimal price (1443 gives 14.43 exactly as the text "14.43" reads).
    bar->o = Field<int32_t>(record, tdx::kOpenOffset) / divisor;
    bar->h = Field<int32_t>(record, tdx::kHighOffset) / divisor;
    bar->l = Field<int32_t>(record, tdx::kLowOffset) / divisor;
    bar->c = Field<int32_t>(record, tdx::kCloseOffset) / divisor;
    bar->v = Volume(record);
    bar->to = Field<float>(record, tdx::kAmountOffset);
    bar->pc = 0;
    bar->tc = tdx::kTickCountMarker;
  }
};

struct ExtendedFields {
  uint32_t* previous_interest;
  void operator()(const unsigned char* record, KlineData* bar) const {
    CopyFloatPrices(record, bar);
    bar->v = Volume(record);
    bar->to = 0;
    const uint32_t interest = Field<uint32_t>(record, tdx::kInterestOffset);
    bar->pc = static_cast<int32_t>(interest - *previous_interest);
    *previous_interest = interest;
    bar->tc = tdx::kTickCountMarker;
  }
};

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
        result.bar_extension = row.bar_extension;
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
  result.hint = tdx::HintFromFileName(file_name);
  return result;
}

void TdxRecordDecoder::Decode(const unsigned char* records, size_t count, KlineData* out) {
  switch (family_.kind) {
    case tdx::FamilyKind::kFloatBars:
      DecodeWith(records, count, out, FloatBarFields{});
      return;
    case tdx::FamilyKind::kStockDaily:
      DecodeWith(records, count, out, StockDailyFields{static_cast<double>(family_.price_divisor)});
      return;
    case tdx::FamilyKind::kExtendedDaily:
    case tdx::FamilyKind::kExtendedMinute: {
      // The running value lives in a local, which the stores into the result cannot touch.
      uint32_t previous = previous_interest_;
      DecodeWith(records, count, out, ExtendedFields{&previous});
      previous_interest_ = previous;
      return;
    }
  }
}

template <typename Fields>
void TdxRecordDecoder::DecodeWith(const unsigned char* records, size_t count, KlineData* out,
                                  Fields fields) {
  if (kind_ == tdx::DateKind::kMinute) {
    DecodeMinuteRecords(records, count, out, fields);
    return;
  }
  for (size_t i = 0; i < count; ++i) {
    const unsigned char* record = records + i * tdx::kRecordSize;
    fields(record, &out[i]);
    out[i].t = DailyBarTime(Field<int32_t>(record, tdx::kDateOffset));
  }
}

template <typename Fields>
void TdxRecordDecoder::DecodeMinuteRecords(const unsigned char* records, size_t count,
                                           KlineData* out, Fields fields) {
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
    fields(record, &bar);
  }
}

uint64_t TdxRecordDecoder::DailyBarTime(int32_t date) {
  if (tdx::IsValidDailyDate(date)) {
    const tdx::DailyDate d = tdx::DecodeDailyDate(date);
    return BarTime(clock_.ToSeconds(d.year, d.month, d.day, 0));
  }
  if (host_.has_callback()) {
    host_.Message(std::string(msg::kTdxDailyDateInvalidPrefix) + std::to_string(date));
  }
  return 0;
}

void DecodeTdxRecords(const HostLink& host, const unsigned char* records, size_t count,
                      tdx::DateKind kind, KlineData* out, tdx::Family family) {
  TdxRecordDecoder(host, kind, family).Decode(records, count, out);
}

}  // namespace torva
