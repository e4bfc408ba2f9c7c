/*
 * Builds the record that the tick-format tests start from. Every call returns a fresh one by
 * value, so a test can overwrite fields without affecting others. Expected texts in the tests
 * spell these values out, so a change here needs the same change there.
 */
#include "dispatch/tick_test_records.h"

#include <cfloat>

namespace torva::testing {

CThostFtdcDepthMarketDataField SampleTick() {
  CThostFtdcDepthMarketDataField tick;
  // Must come before the assignments, since it clears the whole record, padding included.
  std::memset(&tick, 0, sizeof(tick));
  SetText(tick.TradingDay, "20250808");
  SetText(tick.reserve1, "old-rb2510");
  SetText(tick.ExchangeID, "SHFE");
  SetText(tick.reserve2, "old-rb2510");
  tick.LastPrice = 3500.0;
  tick.PreSettlementPrice = 3498.0;
  tick.PreClosePrice = 3497.5;
  tick.PreOpenInterest = 1234567.0;
  tick.OpenPrice = 3490.0;
  tick.HighestPrice = 3510.0;
  tick.LowestPrice = 3485.0;
  tick.Volume = 45678;
  tick.Turnover = 1598730000.5;
  // The fraction reveals a format that cuts open interest to an integer.
  tick.OpenInterest = 12345.9;
  tick.ClosePrice = 3502.0;
  tick.SettlementPrice = DBL_MAX;
  tick.UpperLimitPrice = 3778.0;
  tick.LowerLimitPrice = 3218.0;
  tick.PreDelta = -0.5;
  tick.CurrDelta = 0.25;
  SetText(tick.UpdateTime, "21:30:15");
  tick.UpdateMillisec = 500;
  tick.BidPrice1 = 3499.0;
  tick.BidVolume1 = 11;
  tick.AskPrice1 = 3501.0;
  tick.AskVolume1 = 21;
  tick.BidPrice2 = 3498.0;
  tick.BidVolume2 = 12;
  tick.AskPrice2 = 3502.0;
  tick.AskVolume2 = 22;
  tick.BidPrice3 = 3497.0;
  tick.BidVolume3 = 13;
  tick.AskPrice3 = 3503.0;
  tick.AskVolume3 = 23;
  tick.BidPrice4 = 3496.0;
  tick.BidVolume4 = 14;
  tick.AskPrice4 = 3504.0;
  tick.AskVolume4 = 24;
  tick.BidPrice5 = 3495.0;
  tick.BidVolume5 = 15;
  tick.AskPrice5 = 3505.0;
  tick.AskVolume5 = 25;
  tick.AveragePrice = 3499.25;
  SetText(tick.ActionDay, "20250807");
  SetText(tick.InstrumentID, "rb2510");
  SetText(tick.ExchangeInstID, "rb2510.SHFE");
  // 0.1 has no exact binary form, so formats differ visibly: "0.1" in JSON, "0.1000" in the text
  // line.
  tick.BandingUpperPrice = 0.1;
  tick.BandingLowerPrice = 3100.0;
  return tick;
}

}  // namespace torva::testing
