// The binary files of a data directory that travel on the bus, named by their path
// relative to the data directory with '/' between the parts:
//   TickBinary/<instrument>/<instrument>_<trading day>.tick   170-byte header, 102-byte records
//   KLineBinary/sec5/<instrument>_<trading day>.sec5          64-byte bar records
//   KLineBinary/<period>/<instrument>.<period>                64-byte bar records (min1, min5, Day)
// Everything else (XML and JSON forms, the tool's own files) stays off the bus.
//
// Pure functions; any thread.
#ifndef TORVA_BUS_DATA_FILES_H_
#define TORVA_BUS_DATA_FILES_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace torva::bus {

inline constexpr size_t kTickHeaderSize = 170;
inline constexpr size_t kTickRecordSize = 102;
inline constexpr size_t kBarRecordSize = 64;
inline constexpr std::string_view kTickDirectory = "TickBinary";
inline constexpr std::string_view kBarDirectory = "KLineBinary";

enum class RecordKind { kTick, kBar };

struct DataFile {
  RecordKind kind = RecordKind::kTick;
  std::string instrument;   // the file name up to its last underscore (ticks, sec5), or its stem
  std::string period;       // bar row ("sec5", "min1", "min5", "Day"); empty for ticks
  std::string trading_day;  // from the name (ticks, sec5; may be empty); empty otherwise
  std::string file_name;    // last part of the path

  size_t header_size() const { return kind == RecordKind::kTick ? kTickHeaderSize : 0; }
  size_t record_size() const { return kind == RecordKind::kTick ? kTickRecordSize : kBarRecordSize; }
};

// Parses a relative path. Nullopt for a path outside the layout above and for any path
// a mirror must not write: absolute, empty parts, "." or "..", backslashes, NUL bytes.
std::optional<DataFile> ParseDataFile(std::string_view relative);

// The 170-byte header the recorder gives a binary tick file of that name, with the
// given record count and write time: the tag, the name's stem split at its first
// underscore into instrument (80 bytes at most) and trading day (8 at most), record
// size 102.
std::string TickFileHeaderFor(std::string_view file_name, int32_t record_count, int64_t write_time);
// Record count and write time of a tick file header; false unless the tag and the
// record size are the recorder's.
bool ReadTickFileHeader(std::string_view header, int32_t* record_count, int64_t* write_time);

// The trading day of a bar record: the local date of its time `t`, which the recorder
// forms from the trading day and the update time. Empty for t = 0.
std::string TradingDayOfBar(std::string_view record);

}  // namespace torva::bus

#endif  // TORVA_BUS_DATA_FILES_H_
