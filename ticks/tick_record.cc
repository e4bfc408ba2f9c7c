/*
 * Turns one market data update into the fixed record that is stored and handed to the host. Most
 * fields are copied; volume and open interest go through explicit integer conversions, so that
 * negative or huge input has a defined result. The volume since the previous tick needs state: the
 * table overload loads it for the instrument, lets the other overload compute and update it, and
 * stores it back.
 */
#include "ticks/tick_record.h"

#include <cmath>
#include <cstring>

#include "core/vendor_text.h"
#include "ticks/tick_file_format.h"
#include "ticks/tick_seconds.h"

namespace torva {

uint64_t OpenInterestOf(double open_interest) {
  constexpr uint64_t kOutOfRange = uint64_t{1} << 63;
  if (std::isnan(open_interest)) return kOutOfRange;
  if (open_interest >= 0) {
    // The bound is 2^64, exact as a double; casting a value at or above it would be undefined.
    return open_interest < 18446744073709551616.0 ? static_cast<uint64_t>(open_interest)
                                                  : kOutOfRange;
  }
  if (open_interest >= -9223372036854775808.0) {
    // Goes through the signed type because casting -1 or less straight to unsigned is undefined;
    // -2.5 becomes -2, stored as 2^64 - 2.
    return static_cast<uint64_t>(static_cast<int64_t>(open_interest));
  }
  return kOutOfRange;
}

TickData MakeTickData(const CThostFtdcDepthMarketDataField& update, LastVolume* last) {
  TickData record;
  std::memset(&record, 0, sizeof(record));
  record.t = MakeTickTime(VendorText(update.TradingDay, FieldEnd::kWhole),
                          VendorText(update.UpdateTime, FieldEnd::kWhole));
  record.ms = static_cast<uint16_t>(static_cast<uint32_t>(update.UpdateMillisec));
  record.lp = update.LastPrice;
  record.op = update.OpenPrice;
  record.hp = update.HighestPrice;
  record.lop = update.LowestPrice;
  record.ap = update.AveragePrice;
  record.tt = update.Turnover;
  record.bp1 = update.BidPrice1;
  record.bv1 = update.BidVolume1;
  record.ap1 = update.AskPrice1;
  record.av1 = update.AskVolume1;

  const int32_t volume = update.Volume;
  // Subtracts unsigned so that a falling volume wraps instead of overflowing: 7 after 120 gives
  // 4294967183.
  const uint32_t difference =
      last->seen ? static_cast<uint32_t>(volume) - static_cast<uint32_t>(last->volume)
                 : static_cast<uint32_t>(volume);
  // Equality means no earlier tick, or one with volume 0, so 30 after 0 yields 0. A negative first
  // volume fails the second test and keeps its bit pattern.
  const bool no_difference = difference == static_cast<uint32_t>(volume) && volume >= 0;
  record.v = no_difference ? 0 : difference;
  last->seen = true;
  last->volume = volume;

  record.oi = OpenInterestOf(update.OpenInterest);
  record.tv = static_cast<uint64_t>(static_cast<int64_t>(volume));
  return record;
}

TickData MakeTickData(const CThostFtdcDepthMarketDataField& update,
                      LastVolumeTable* last_volume) {
  const std::string instrument(VendorText(update.InstrumentID, FieldEnd::kWhole));
  // An insertion means the instrument is new, so its 0 is not taken for a seen volume.
  auto [entry, inserted] = last_volume->try_emplace(instrument, 0);
  LastVolume last{!inserted, static_cast<int32_t>(entry->second)};
  const TickData record = MakeTickData(update, &last);
  entry->second = last.volume;
  return record;
}

}  // namespace torva
