// The bytes of the three tick file forms, shared by their writers and the reader.
// doc/tick_file_format.md describes the layouts with a worked example.
//
// Binary (mode 2): a 170-byte TickFileHeader, then 102-byte TickData records back to
// back; record i starts at kHeaderSize + i * kRecordSize. The header's recordCount
// vouches only for records that are wholly in the file: records are written first, the
// header after them.
// XML (mode 3): kXmlProlog, one line per tick ("  <tick>...</tick>" CR LF), kXmlClosing.
// JSON (mode 4): kJsonOpening, objects separated by "," CR LF, kJsonClosing.
#ifndef TORVA_TICKS_TICK_FILE_FORMAT_H_
#define TORVA_TICKS_TICK_FILE_FORMAT_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "torva_ctp/records.h"

namespace torva {

// The tick storage modes that name a file form.
enum TickFileMode : int32_t { kTickModeBinary = 2, kTickModeXml = 3, kTickModeJson = 4 };
inline bool IsTickFileMode(int32_t mode) {
  return mode >= kTickModeBinary && mode <= kTickModeJson;
}

namespace tick_file {

inline constexpr std::string_view kFileTag = "V202508_TickData";  // first 16 bytes
inline constexpr int64_t kHeaderSize = sizeof(TickFileHeader);    // 170
inline constexpr uint32_t kRecordSize = sizeof(TickData);         // 102
inline constexpr size_t kHeaderInstrumentMax = sizeof(TickFileHeader::instrumentID) - 1;  // 80
inline constexpr size_t kHeaderTradingDayMax = sizeof(TickFileHeader::tradingDay) - 1;    // 8

inline constexpr std::string_view kXmlProlog =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<TickDataList>\n";  // 54 bytes
inline constexpr std::string_view kXmlLineIndent = "  ";
inline constexpr std::string_view kXmlClosing = "</TickDataList>\r\n";
inline constexpr std::string_view kJsonOpening = "[\n";  // exactly 2 bytes
inline constexpr std::string_view kJsonSeparator = ",\r\n";
inline constexpr std::string_view kJsonIndent = "  ";
inline constexpr std::string_view kJsonClosing = "\r\n]\r\n";
inline constexpr std::string_view kLineEnd = "\r\n";

// A new file's header: the tag, the instrument (first 80 bytes) and the trading day
// (first 8 bytes), recordSize 102, recordCount 0, writeTime `now_seconds`.
TickFileHeader MakeHeader(std::string_view instrument, std::string_view trading_day,
                          int64_t now_seconds);

// True when the first 16 bytes of the header's tag are kFileTag.
bool HasFileTag(const TickFileHeader& header);

// The whole records after the header of a binary file of `file_size` bytes (0 for a
// file shorter than a header).
int64_t WholeRecords(int64_t file_size);

// True when a header's recordCount cannot stand against the file: negative, or more
// records than the file holds whole (a power loss between the records and the header,
// or a damaged header). Such a count is taken as `whole_records` instead, with the
// warning of CountRepairedText.
bool CountExceedsFile(int32_t record_count, int64_t whole_records);
std::string CountRepairedText(int32_t record_count, int64_t whole_records, const std::string& path);

}  // namespace tick_file
}  // namespace torva

#endif  // TORVA_TICKS_TICK_FILE_FORMAT_H_
