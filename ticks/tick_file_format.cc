#include "ticks/tick_file_format.h"

#include <cstring>

namespace torva::tick_file {

TickFileHeader MakeHeader(std::string_view instrument, std::string_view trading_day,
                          int64_t now_seconds) {
  TickFileHeader header;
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

}  // namespace torva::tick_file
