/*
 * Builds market data updates and the records expected from them out of a sequence number, so a
 * writer and a checker can make the same tick without sharing data. The number picks the
 * instrument in rotation, and the expected record is that same update passed through MakeTickData
 * with the caller's volume difference put in.
 */
#include "tests/crash/synthetic_ticks.h"

#include <cstdio>
#include <cstring>

#include "ticks/tick_record.h"

namespace torva::crash {
namespace {

template <size_t N>
void CopyText(char (&field)[N], const std::string& text) {
  std::memset(field, 0, N);
  // Longer text is cut to N - 1 bytes, so the zeroed last byte always ends the string.
  std::memcpy(field, text.data(), text.size() < N - 1 ? text.size() : N - 1);
}

}  // namespace

const std::vector<std::string>& Instruments() {
  static const std::vector<std::string> instruments{"IF2601", "ab_cd", "rb2601"};
  return instruments;
}

const std::string& InstrumentOf(int64_t seq) {
  return Instruments()[static_cast<size_t>(seq) % Instruments().size()];
}

CThostFtdcDepthMarketDataField MakeSyntheticUpdate(int64_t seq) {
  CThostFtdcDepthMarketDataField update;
  std::memset(&update, 0, sizeof(update));
  CopyText(update.InstrumentID, InstrumentOf(seq));
  CopyText(update.TradingDay, kTradingDay);
  CopyText(update.ActionDay, kTradingDay);
  // Seven numbers share a second, and the day wraps after 604800. For 70000 this is 10000, written
  // "02:46:40".
  const int64_t second_of_day = (seq / 7) % 86400;
  char time[16];
  std::snprintf(time, sizeof(time), "%02d:%02d:%02d", static_cast<int>(second_of_day / 3600),
                static_cast<int>(second_of_day / 60 % 60), static_cast<int>(second_of_day % 60));
  CopyText(update.UpdateTime, time);
  update.UpdateMillisec = static_cast<int>(seq % 1000);
  update.LastPrice = 3000 + static_cast<double>(seq % 2000) * 0.5;
  update.OpenPrice = 2990.25;
  update.HighestPrice = 4000 + static_cast<double>(seq % 10);
  update.LowestPrice = 2000 - static_cast<double>(seq % 10);
  update.AveragePrice = update.LastPrice - 0.75;
  update.Volume = static_cast<int32_t>(seq);
  update.Turnover = static_cast<double>(seq) * 100.5;
  update.OpenInterest = static_cast<double>(seq % 100000);
  update.BidPrice1 = update.LastPrice - 0.5;
  update.BidVolume1 = static_cast<int32_t>(seq % 997);
  update.AskPrice1 = update.LastPrice + 0.5;
  update.AskVolume1 = static_cast<int32_t>(seq % 991);
  return update;
}

TickData ExpectedRecord(int64_t seq, uint32_t v) {
  // An empty table keeps earlier calls from influencing the record; v is overwritten anyway.
  LastVolumeTable fresh;
  TickData record = MakeTickData(MakeSyntheticUpdate(seq), &fresh);
  record.v = v;
  return record;
}

bool IsPossibleVolumeDifference(uint32_t v) {
  // One instrument's numbers are three apart, such as 4 and 7, and so are its volumes.
  return v == 0 || v == Instruments().size();
}

}  // namespace torva::crash
