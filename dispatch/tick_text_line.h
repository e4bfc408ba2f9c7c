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

#include <string>

#include "ThostFtdcUserApiStruct.h"

namespace torva {

std::string MakeTickTextLine(const CThostFtdcDepthMarketDataField& tick);

// Appends `value` as the line writes doubles ("%.4f" of the C locale).
void AppendFixed4(double value, std::string* out);

}  // namespace torva

#endif  // TORVA_DISPATCH_TICK_TEXT_LINE_H_
