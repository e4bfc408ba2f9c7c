// Replay of recorded ticks: a binary tick file of the library (170-byte header tagged
// "V202508_TickData", then 102-byte records) or a CSV file.
//
// CSV: a header line of vendor field names (InstrumentID, TradingDay, ActionDay, UpdateTime,
// UpdateMillisec, LastPrice, Volume, BidPrice1, ...; any subset, any order, unknown names
// ignored), then one tick per line, comma-separated, no quoting. InstrumentID, UpdateTime and
// one of TradingDay / ActionDay are required. An empty or absent price is "no value" (the
// largest double); an empty or absent number is 0. The time of a tick is ActionDay +
// UpdateTime, or, without ActionDay, the calendar time of UpdateTime within TradingDay.
//
// A binary record keeps last, open, high, low and average price, cumulative volume and
// turnover, open interest and the first book level; its time (trading day plus update time,
// seconds of local time) is turned back into calendar time the same way.
//
// Events are delivered in time order (ties in file order). Not thread-safe.
#ifndef CTPSIM_FRONT_TICK_REPLAY_H_
#define CTPSIM_FRONT_TICK_REPLAY_H_

#include <memory>
#include <string>
#include <vector>

#include "tick_source.h"

namespace ctpsim {

class TickReplay final : public TickSource {
 public:
  // Reads the whole file; null with a reason in *error when it cannot be read or parsed.
  static std::unique_ptr<TickReplay> Open(const std::string& path, std::string* error);

  bool Peek(SimTime* time) override;
  bool Next(MarketEvent* event) override;
  const std::vector<std::string>& instruments() const override { return instruments_; }

  // Drops events before t / of instruments not named.
  void SkipBefore(SimTime t);
  void KeepOnly(const std::vector<std::string>& instruments);

  std::size_t size() const { return events_.size(); }

 private:
  struct Entry {
    SimTime time;
    CThostFtdcDepthMarketDataField tick;
  };

  static bool ParseBinary(const std::string& bytes, std::vector<Entry>* out, std::string* error);
  static bool ParseCsv(const std::string& text, std::vector<Entry>* out, std::string* error);
  void Index();

  std::vector<Entry> events_;
  std::size_t next_ = 0;
  std::vector<std::string> instruments_;
};

}  // namespace ctpsim

#endif  // CTPSIM_FRONT_TICK_REPLAY_H_
