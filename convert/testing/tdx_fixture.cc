/*
 * Builds the inputs of the conversion tests: TDX records with predictable values, their byte form,
 * tick files, and plain reading and writing of whole files. Records are made as structs first and
 * turned into bytes by EncodeTdxRecords at the offsets the reader uses, so writer and reader share
 * one layout.
 */
#include "convert/testing/tdx_fixture.h"

#include <cstring>
#include <fstream>
#include <iterator>

#include "convert/tdx_format.h"

namespace torva::testing {
namespace {

// The type of the value decides how many bytes are written. They go in host byte order, as the
// reader's Field takes them out.
template <typename T>
void Put(char* record, int offset, T value) {
  std::memcpy(record + offset, &value, sizeof(T));
}

}  // namespace

// The prices all differ, so a mixed-up field shows: close 10 gives open 9, high 12, low 7 and
// amount 100.
TdxRecord DailyRecord(int32_t yyyymmdd, float close) {
  TdxRecord r;
  r.date = static_cast<uint32_t>(yyyymmdd);
  r.open = close - 1;
  r.high = close + 2;
  r.low = close - 3;
  r.close = close;
  r.amount = close * 10;
  r.volume = 100;
  r.extra = 7;
  return r;
}

// The date 0 is only a placeholder for the stamp. The packed year has five bits, so years 2004 to
// 2035 survive encoding.
TdxRecord MinuteRecord(int year, int month, int day, int hour, int minute, float close) {
  TdxRecord r = DailyRecord(0, close);
  r.date = tdx::EncodeMinuteStamp(year, month, day, hour, minute);
  return r;
}

// Makes 240 bars a day, 09:31 to 11:30 and 13:01 to 15:00, with strictly rising stamps. Weekends
// are not skipped.
std::vector<TdxRecord> TradingMinuteRecords(const std::vector<float>& closes) {
  std::vector<TdxRecord> records;
  records.reserve(closes.size());
  int year = 2010, month = 1, day = 1, minute = 9 * 60 + 31;
  for (const float close : closes) {
    records.push_back(MinuteRecord(year, month, day, minute / 60, minute % 60, close));
    minute += 1;
    // The minute after 11:30 (690) becomes 13:01 (781).
    if (minute == 11 * 60 + 30 + 1) minute = 13 * 60 + 1;
    if (minute == 15 * 60 + 1) {
      minute = 9 * 60 + 31;
      // Ending months at day 28 keeps every date valid without a table of month lengths.
      if (++day > 28) {
        day = 1;
        // The comma keeps both assignments under the if, so the year advances only when the month
        // wraps.
        if (++month > 12) month = 1, ++year;
      }
    }
  }
  return records;
}

std::string EncodeTdxRecords(const std::vector<TdxRecord>& records) {
  // Eight fields of four bytes fill each 32-byte record; no records give an empty string.
  std::string bytes(records.size() * tdx::kRecordSize, '\0');
  for (size_t i = 0; i < records.size(); ++i) {
    char* record = bytes.data() + i * tdx::kRecordSize;
    const TdxRecord& r = records[i];
    Put(record, tdx::kDateOffset, r.date);
    Put(record, tdx::kOpenOffset, r.open);
    Put(record, tdx::kHighOffset, r.high);
    Put(record, tdx::kLowOffset, r.low);
    Put(record, tdx::kCloseOffset, r.close);
    Put(record, tdx::kAmountOffset, r.amount);
    Put(record, tdx::kVolumeOffset, r.volume);
    Put(record, tdx::kExtraOffset, r.extra);
  }
  return bytes;
}

// Replaces existing content. A failed open leaves the stream in a failed state, so the result is
// false.
bool WriteFileBytes(const std::string& path, const std::string& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return file.good();
}

// A file that cannot be opened gives an empty string, just as an empty file does.
std::string ReadFileBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

std::string EncodeTickFile(const std::string& instrument, const std::string& trading_day,
                           const std::vector<TickData>& ticks) {
  TickFileHeader header{};
  // The bound is the whole field, so a tag that fills it has no terminator. The two names below
  // stop one byte short and keep the zero from the cleared header.
  std::strncpy(header.fileTag, "V202508_TickData", sizeof(header.fileTag));
  std::strncpy(header.instrumentID, instrument.c_str(), sizeof(header.instrumentID) - 1);
  std::strncpy(header.tradingDay, trading_day.c_str(), sizeof(header.tradingDay) - 1);
  header.recordSize = sizeof(TickData);
  header.recordCount = static_cast<int32_t>(ticks.size());
  std::string bytes(reinterpret_cast<const char*>(&header), sizeof(header));
  // Ticks are stored as they lie in memory, right after the header, matching the recordSize
  // written above.
  bytes.append(reinterpret_cast<const char*>(ticks.data()), ticks.size() * sizeof(TickData));
  return bytes;
}

// Fields not given here stay zero.
TickData MakeTick(int64_t t, double lp, uint64_t tv, double tt, uint64_t oi) {
  TickData tick{};
  tick.t = t;
  tick.lp = lp;
  tick.tv = tv;
  tick.tt = tt;
  tick.oi = oi;
  return tick;
}

}  // namespace torva::testing
