#include "convert/tdx_reader.h"

#include <cstring>
#include <string>

#include "platform/platform.h"
#include "service/messages.h"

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
  for (size_t i = 0; i < count; ++i) {
    const unsigned char* record = records + i * tdx::kRecordSize;
    const uint32_t stamp = Field<uint32_t>(record, tdx::kDateOffset);
    KlineData bar;
    bar.o = Field<float>(record, tdx::kOpenOffset);
    bar.h = Field<float>(record, tdx::kHighOffset);
    bar.l = Field<float>(record, tdx::kLowOffset);
    bar.c = Field<float>(record, tdx::kCloseOffset);
    bar.to = Field<float>(record, tdx::kAmountOffset);
    bar.v = static_cast<uint64_t>(static_cast<int64_t>(Field<int32_t>(record, tdx::kVolumeOffset)));
    bar.pc = Field<int32_t>(record, tdx::kExtraOffset);
    bar.tc = tdx::kTickCountMarker;
    if (kind_ == tdx::DateKind::kDaily) {
      const int32_t date = static_cast<int32_t>(stamp);
      if (tdx::IsValidDailyDate(date)) {
        const tdx::DailyDate d = tdx::DecodeDailyDate(date);
        bar.t = BarTime(platform::MakeLocalTime(d.year, d.month, d.day, 0, 0, 0));
      } else {
        bar.t = 0;
        if (host_.has_callback()) {
          host_.Message(std::string(msg::kTdxDailyDateInvalidPrefix) + std::to_string(date));
        }
      }
    } else {
      const tdx::MinuteStamp s = tdx::DecodeMinuteStamp(stamp);
      bar.t = BarTime(clock_.ToSeconds(s.year, s.month, s.day, s.hour * 60 + s.minute));
    }
    std::memcpy(static_cast<void*>(out + i), &bar, sizeof(bar));
  }
}

void DecodeTdxRecords(const HostLink& host, const unsigned char* records, size_t count,
                      tdx::DateKind kind, KlineData* out) {
  TdxRecordDecoder(host, kind).Decode(records, count, out);
}

}  // namespace torva
