// Test and benchmark files in the TDX bar layout (convert/tdx_format.h) and in the
// binary tick file layout, made by the project's own code: no downloaded data.
#ifndef TORVA_CONVERT_TESTING_TDX_FIXTURE_H_
#define TORVA_CONVERT_TESTING_TDX_FIXTURE_H_

#include <cstdint>
#include <string>
#include <vector>

#include "torva_ctp/records.h"

namespace torva::testing {

struct TdxRecord {
  uint32_t date = 0;  // daily: yyyymmdd (as int32 bits); minute: packed stamp
  float open = 0, high = 0, low = 0, close = 0, amount = 0;
  int32_t volume = 0;
  int32_t extra = 0;
};

TdxRecord DailyRecord(int32_t yyyymmdd, float close);
TdxRecord MinuteRecord(int year, int month, int day, int hour, int minute, float close);

// One minute record per close, 240 a trading day as the real ".lc1" files have them
// (09:31-11:30 and 13:01-15:00), from 2010-01-01 on; the calendar goes on day by day,
// 28 days a month, without weekends.
std::vector<TdxRecord> TradingMinuteRecords(const std::vector<float>& closes);

// The 32 bytes of each record, in order.
std::string EncodeTdxRecords(const std::vector<TdxRecord>& records);

// Writes `bytes` to `path` (replacing it). False when the file cannot be written.
bool WriteFileBytes(const std::string& path, const std::string& bytes);
std::string ReadFileBytes(const std::string& path);

// A binary tick file: the 170-byte header ("V202508_TickData", instrument, trading
// day, record size 102, record count) followed by the records.
std::string EncodeTickFile(const std::string& instrument, const std::string& trading_day,
                           const std::vector<TickData>& ticks);

// A tick with the fields the conversions read.
TickData MakeTick(int64_t t, double lp, uint64_t tv = 0, double tt = 0, uint64_t oi = 0);

}  // namespace torva::testing

#endif  // TORVA_CONVERT_TESTING_TDX_FIXTURE_H_
