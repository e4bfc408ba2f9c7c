/*
 * Converts a vendor market-data update into the packed record that the host receives.
 * FillDeliveredTick does the whole conversion into memory the caller provides: it clears the
 * record, copies the texts, then moves the numbers over, with the milliseconds and the two
 * open-interest values going through their own range rules. MakeDeliveredTick allocates host
 * memory and runs the same fill on it, so both ways give identical bytes. No state is kept between
 * calls.
 */
#include "dispatch/delivered_tick_record.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "core/vendor_text.h"
#include "core/host_memory.h"

namespace torva {
namespace {

// 2^63: the first double above the 64-bit signed range.
constexpr double kTwoToThe63 = 9223372036854775808.0;

// Copies a value byte for byte. A plain assignment of a double may go through the x87
// unit on 32-bit x86, which turns a signalling NaN into a quiet one.
template <typename T>
void CopyBits(void* to, const T& from) {
  std::memcpy(to, &from, sizeof(T));
}

int32_t ClampMillisec(int32_t value) {
  // Out-of-range values are pulled to the nearer end: -5 gives 0 and 1500 gives 999.
  if (value < 0) return 0;
  if (value > 999) return 999;
  return value;
}

}  // namespace

int64_t OpenInterestToInt64(double value) {
  // The comparison is false for NaN as well.
  if (!(value >= -kTwoToThe63 && value < kTwoToThe63)) {
    // The range test has to come before the cast, because converting NaN or an out-of-range double
    // to an integer is undefined in C++. The value -2^63 itself passes the test and gives the same
    // result, so a reader can't tell the two cases apart.
    return std::numeric_limits<int64_t>::min();
  }
  return static_cast<int64_t>(value);
}

void FillDeliveredTick(const CThostFtdcDepthMarketDataField& tick, DeliveredTick* record) {
  // Clearing first means that no byte depends on what the memory held before, including the bytes
  // behind a short text.
  std::memset(record, 0, sizeof(*record));
  CopyVendorText(tick.InstrumentID, record->InstrumentID);
  CopyVendorText(tick.ExchangeInstID, record->ExchangeInstID);
  CopyVendorText(tick.ExchangeID, record->ExchangeID);
  CopyVendorText(tick.TradingDay, record->TradingDay);
  CopyVendorText(tick.ActionDay, record->ActionDay);
  CopyVendorText(tick.UpdateTime, record->UpdateTime);
  record->UpdateMillisec = ClampMillisec(tick.UpdateMillisec);
  // The record is packed, so this double sits at offset 202, which is not a multiple of 8. Copying
  // bytes through a void pointer works at such an address, while writing through a double pointer
  // would assume alignment.
  CopyBits(&record->LastPrice, tick.LastPrice);
  CopyBits(&record->AveragePrice, tick.AveragePrice);
  CopyBits(&record->PreClosePrice, tick.PreClosePrice);
  CopyBits(&record->OpenPrice, tick.OpenPrice);
  CopyBits(&record->HighestPrice, tick.HighestPrice);
  CopyBits(&record->LowestPrice, tick.LowestPrice);
  CopyBits(&record->ClosePrice, tick.ClosePrice);
  record->Volume = tick.Volume;
  CopyBits(&record->Turnover, tick.Turnover);
  record->OpenInterest = OpenInterestToInt64(tick.OpenInterest);
  record->PreOpenInterest = OpenInterestToInt64(tick.PreOpenInterest);
  CopyBits(&record->PreSettlementPrice, tick.PreSettlementPrice);
  CopyBits(&record->SettlementPrice, tick.SettlementPrice);
  CopyBits(&record->UpperLimitPrice, tick.UpperLimitPrice);
  CopyBits(&record->LowerLimitPrice, tick.LowerLimitPrice);
  CopyBits(&record->PreDelta, tick.PreDelta);
  CopyBits(&record->CurrDelta, tick.CurrDelta);
  CopyBits(&record->BandingUpperPrice, tick.BandingUpperPrice);
  CopyBits(&record->BandingLowerPrice, tick.BandingLowerPrice);
  CopyBits(&record->BidPrice1, tick.BidPrice1);
  record->BidVolume1 = tick.BidVolume1;
  CopyBits(&record->AskPrice1, tick.AskPrice1);
  record->AskVolume1 = tick.AskVolume1;
  CopyBits(&record->BidPrice2, tick.BidPrice2);
  record->BidVolume2 = tick.BidVolume2;
  CopyBits(&record->AskPrice2, tick.AskPrice2);
  record->AskVolume2 = tick.AskVolume2;
  CopyBits(&record->BidPrice3, tick.BidPrice3);
  record->BidVolume3 = tick.BidVolume3;
  CopyBits(&record->AskPrice3, tick.AskPrice3);
  record->AskVolume3 = tick.AskVolume3;
  CopyBits(&record->BidPrice4, tick.BidPrice4);
  record->BidVolume4 = tick.BidVolume4;
  CopyBits(&record->AskPrice4, tick.AskPrice4);
  record->AskVolume4 = tick.AskVolume4;
  CopyBits(&record->BidPrice5, tick.BidPrice5);
  record->BidVolume5 = tick.BidVolume5;
  CopyBits(&record->AskPrice5, tick.AskPrice5);
  record->AskVolume5 = tick.AskVolume5;
}

DeliveredTick* MakeDeliveredTick(const CThostFtdcDepthMarketDataField& tick) {
  DeliveredTick* record = AllocateForHost<DeliveredTick>(1);
  // The fill would write through a null pointer if the allocation failed, so null is passed on to
  // the caller instead.
  if (record != nullptr) FillDeliveredTick(tick, record);
  return record;
}

}  // namespace torva
