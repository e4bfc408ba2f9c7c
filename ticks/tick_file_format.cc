/*
 * Builds and checks the fixed parts of a binary tick file: a fresh header, the tag test, and the
 * arithmetic that sets a header's count against the file's size.
 */
#include "ticks/tick_file_format.h"

#include <cstring>

#include "core/messages.h"

namespace torva::tick_file {

TickFileHeader MakeHeader(std::string_view instrument, std::string_view trading_day,
                          int64_t now_seconds) {
  TickFileHeader header;
  // Zeroing first ends both texts with a NUL, since at most 80 and 8 bytes are copied, and leaves
  // no stray bytes to reach the file.
  std::memset(&header, 0, sizeof(header));
  std::memcpy(header.fileTag, kFileTag.data(), kFileTag.size());
  std::memcpy(header.instrumentID, instrument.data(),
              instrument.size() < kHeaderInstrumentMax ? instrument.size() : kHeaderInstrumentMax);
  std::memcpy(header.tradingDay, trading_day.data(),
              trading_day.size() < kHeaderTradingDayMax ? trading_day.size()
                                                        : kHeaderTradingDayMax);
  header.recordSize = kRecordSize;
  header.recordCount = 0;
  header.writeTime = now_seconds;
  return header;
}

bool HasFileTag(const TickFileHeader& header) {
  return std::memcmp(header.fileTag, kFileTag.data(), kFileTag.size()) == 0;
}

int64_t WholeRecords(int64_t file_size) {
  // A partial record at the end is dropped: 420 bytes give (420 - 170) / 102 = 2, with 46 bytes
  // left over.
  return file_size <= kHeaderSize ? 0 : (file_size - kHeaderSize) / kRecordSize;
}

bool CountExceedsFile(int32_t record_count, int64_t whole_records) {
  return record_count < 0 || record_count > whole_records;
}

std::string CountRepairedText(int32_t record_count, int64_t whole_records,
                              const std::string& path) {
  return msg::kTickCountRepairedPrefix + std::to_string(record_count) +
         msg::kTickCountRepairedToSep + std::to_string(whole_records) + msg::kTickWrittenFileSep +
         path;
}

}  // namespace torva::tick_file
