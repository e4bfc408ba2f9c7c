// Tick format 3: the tab-separated text line of a vendor update.
//
// 28 columns joined by one tab, no tab at the end and no line end:
//   reserve1, TradingDay, UpdateTime, LastPrice, AveragePrice, BidPrice1, BidVolume1,
//   AskPrice1, AskVolume1, PreSettlementPrice, OpenPrice, PreClosePrice, HighestPrice,
//   LowestPrice, Volume, Turnover, OpenInterest, SettlementPrice, UpperLimitPrice,
//   LowerLimitPrice, PreDelta, UpdateTime, UpdateMillisec, ActionDay, InstrumentID,
//   ExchangeInstID, BandingUpperPrice, BandingLowerPrice.
// Doubles in fixed-point notation with four decimals and no exponent, exactly as a
// stream set to std::fixed and precision 4 writes them in the classic locale with a
// correctly rounding C library (the largest double prints its full 309-digit integer
// part; NaN and infinities print as nan, -nan, inf, -inf on every platform). Integers
// in plain decimal; texts byte for byte.
// Pure function of the vendor record; safe on any thread. Throws only std::bad_alloc.
#ifndef TORVA_DISPATCH_TICK_TEXT_LINE_H_
#define TORVA_DISPATCH_TICK_TEXT_LINE_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "ThostFtdcUserApiStruct.h"

namespace torva {

std::string MakeTickTextLine(const CThostFtdcDepthMarketDataField& tick);

// The same line held in a buffer of the object's own, for a caller that only hands it on:
// nothing is allocated unless the line is longer than the buffer (several unset prices
// of 314 characters each). Not copyable; the text lives as long as the object.
class TickTextLine {
 public:
  // A line with three unset prices takes about 1,300 bytes.
  static constexpr size_t kBufferSize = 4096;

  explicit TickTextLine(const CThostFtdcDepthMarketDataField& tick);
  TickTextLine(const TickTextLine&) = delete;
  TickTextLine& operator=(const TickTextLine&) = delete;

  // Zero-terminated.
  const char* c_str() const { return spilled_ ? long_line_.c_str() : buffer_; }
  std::string_view view() const {
    return spilled_ ? std::string_view(long_line_) : std::string_view(buffer_, size_);
  }

 private:
  char buffer_[kBufferSize + 1];
  size_t size_ = 0;
  bool spilled_ = false;  // the line is long_line_
  std::string long_line_;
};

// Appends `value` as the line writes doubles ("%.4f" of the C locale).
void AppendFixed4(double value, std::string* out);

}  // namespace torva

#endif  // TORVA_DISPATCH_TICK_TEXT_LINE_H_
