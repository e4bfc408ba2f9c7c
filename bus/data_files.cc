/*
 * Turns relative paths into DataFile descriptions, and builds and reads the fixed header in front
 * of tick records. ParseDataFile splits the path, refuses unusable parts, then takes kind, period,
 * instrument and day from the directory and the file name. TickFileHeaderFor and
 * ReadTickFileHeader share the offset constants below, so a layout change has to reach both.
 * Nothing is kept between calls.
 */
#include "bus/data_files.h"

#include <cstring>
#include <ctime>
#include <vector>

namespace torva::bus {
namespace {

constexpr std::string_view kTickTag = "V202508_TickData";
// The fields are packed without padding: 64 + 81 = 145, 145 + 9 = 154, then two 4-byte numbers and
// one 8-byte number end at 170, which is kTickHeaderSize.
constexpr size_t kInstrumentOffset = 64;
constexpr size_t kInstrumentField = 81;
constexpr size_t kTradingDayOffset = 145;
constexpr size_t kTradingDayField = 9;
constexpr size_t kRecordSizeOffset = 154;
constexpr size_t kRecordCountOffset = 158;
constexpr size_t kWriteTimeOffset = 162;

// Keeps empty parts: "/a" gives "" and "a", which is how an absolute path or a doubled slash
// reaches SafePart and is refused. The views point into the caller's path.
std::vector<std::string_view> SplitParts(std::string_view path) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    const size_t slash = path.find('/', start);
    parts.push_back(path.substr(start, slash == std::string_view::npos ? slash : slash - start));
    if (slash == std::string_view::npos) return parts;
    start = slash + 1;
  }
}

bool SafePart(std::string_view part) {
  return !part.empty() && part != "." && part != ".." &&
         part.find('\\') == std::string_view::npos && part.find('\0') == std::string_view::npos;
}

bool EndsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

bool IsBarPeriod(std::string_view period) {
  return period == "sec5" || period == "min1" || period == "min5" || period == "Day";
}

// Copies bytes because offsets such as 154 and 162 are not aligned for their types. The caller
// makes sure the value fits inside the string; the byte order is the machine's own.
template <typename T>
void Put(std::string& out, size_t offset, T value) {
  std::memcpy(out.data() + offset, &value, sizeof value);
}

template <typename T>
T Get(std::string_view in, size_t offset) {
  T value;
  std::memcpy(&value, in.data() + offset, sizeof value);
  return value;
}

}  // namespace

std::optional<DataFile> ParseDataFile(std::string_view relative) {
  const auto parts = SplitParts(relative);
  if (parts.size() != 3) return std::nullopt;
  for (const auto part : parts) {
    if (!SafePart(part)) return std::nullopt;
  }
  DataFile file;
  file.file_name = std::string(parts[2]);
  const std::string_view name = parts[2];
  if (parts[0] == kTickDirectory) {
    if (!EndsWith(name, ".tick")) return std::nullopt;
    const std::string_view stem = name.substr(0, name.size() - 5);
    // The last underscore splits the name, so "a_b_20260302" has instrument "a_b";
    // TickFileHeaderFor splits the same stem at the first one and stores "a" and "b_202603".
    const size_t underscore = stem.rfind('_');
    if (underscore == std::string_view::npos || underscore == 0) return std::nullopt;
    file.kind = RecordKind::kTick;
    file.instrument = std::string(stem.substr(0, underscore));
    file.trading_day = std::string(stem.substr(underscore + 1));
    return file;
  }
  if (parts[0] != kBarDirectory || !IsBarPeriod(parts[1])) return std::nullopt;
  // The period directory must also be the extension, so a .min5 file under min1 is refused.
  std::string extension(1, '.');
  extension.append(parts[1].data(), parts[1].size());
  if (!EndsWith(name, extension)) return std::nullopt;
  const std::string_view stem = name.substr(0, name.size() - extension.size());
  if (stem.empty()) return std::nullopt;
  file.kind = RecordKind::kBar;
  file.period = std::string(parts[1]);
  if (file.period == "sec5") {
    const size_t underscore = stem.rfind('_');
    if (underscore == std::string_view::npos || underscore == 0) return std::nullopt;
    file.instrument = std::string(stem.substr(0, underscore));
    file.trading_day = std::string(stem.substr(underscore + 1));
  } else {
    file.instrument = std::string(stem);
  }
  return file;
}

std::string TickFileHeaderFor(std::string_view file_name, int32_t record_count,
                              int64_t write_time) {
  std::string header(kTickHeaderSize, '\0');
  std::memcpy(header.data(), kTickTag.data(), kTickTag.size());
  std::string_view stem = file_name;
  const size_t dot = stem.rfind('.');
  if (dot != std::string_view::npos) stem = stem.substr(0, dot);
  const size_t underscore = stem.find('_');
  const std::string_view instrument = stem.substr(0, underscore);
  const std::string_view day =
      underscore == std::string_view::npos ? std::string_view() : stem.substr(underscore + 1);
  // Copying at most one byte less than the field holds leaves a terminating zero from the
  // zero-filled header.
  std::memcpy(header.data() + kInstrumentOffset, instrument.data(),
              std::min(instrument.size(), kInstrumentField - 1));
  std::memcpy(header.data() + kTradingDayOffset, day.data(),
              std::min(day.size(), kTradingDayField - 1));
  Put<uint32_t>(header, kRecordSizeOffset, kTickRecordSize);
  Put<int32_t>(header, kRecordCountOffset, record_count);
  Put<int64_t>(header, kWriteTimeOffset, write_time);
  return header;
}

bool ReadTickFileHeader(std::string_view header, int32_t* record_count, int64_t* write_time) {
  // The length is checked before any field is read, and the outputs stay untouched on false.
  if (header.size() < kTickHeaderSize || header.substr(0, kTickTag.size()) != kTickTag ||
      Get<uint32_t>(header, kRecordSizeOffset) != kTickRecordSize) {
    return false;
  }
  *record_count = Get<int32_t>(header, kRecordCountOffset);
  *write_time = Get<int64_t>(header, kWriteTimeOffset);
  return true;
}

std::string TradingDayOfBar(std::string_view record) {
  if (record.size() < sizeof(uint64_t)) return {};
  const auto t = Get<uint64_t>(record, 0);
  // Values above INT64_MAX would turn negative in the cast.
  if (t == 0 || t > static_cast<uint64_t>(INT64_MAX)) return {};
  const std::time_t seconds = static_cast<std::time_t>(t);
  // The date depends on the process's time zone: t = 1772413200 gives 20260302 in UTC but 20260301
  // five hours west of it.
  std::tm local{};
  if (localtime_r(&seconds, &local) == nullptr) return {};
  char text[16];
  if (std::strftime(text, sizeof text, "%Y%m%d", &local) != 8) return {};
  return text;
}

}  // namespace torva::bus
