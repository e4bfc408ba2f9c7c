// The live bar engine: aggregates every tick into the open bars of the four period
// rows, reports each completed bar to the host (74414-74416) and appends it to a bar
// file by the bar storage mode.
//
// Open bars are kept per instrument, one for each period row (the bar whose key is
// "<InstrumentID>_<type>"), so a tick costs one map lookup; an instrument's entry is
// made by its first tick and never removed. A bar is filed and labelled
// under the trading day of the tick that opened it. A tick whose TradingDay or
// UpdateTime cannot be read is left out of the bars with a warning.
//
// Threads: UpdateKlines runs on the API's callback thread under the handler's lock;
// FlushKlines from the disconnect callback (same thread and lock) or from teardown.
// The store lock guards the open bars and every file append (whose messages reach the
// host under it) and is held by the flush around all its appends; the bar events are
// sent without it (order: handler lock, then store lock). Failure: file failures are reported as messages;
// aggregation goes on. Nothing throws out of the store.
#ifndef TORVA_BARS_KLINE_STORE_H_
#define TORVA_BARS_KLINE_STORE_H_

#include <array>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>

#include "ThostFtdcUserApiStruct.h"
#include "bars/kline_json_file.h"
#include "bars/kline_state.h"
#include "bars/kline_xml_file.h"
#include "bars/period_table.h"
#include "bars/tick_clock.h"
#include "core/event_text.h"
#include "core/host_link.h"
#include "core/mutex.h"
#include "core/session_settings.h"

namespace torva {

class KlineStore {
  using PeriodRows = std::remove_cvref_t<decltype(PeriodTable())>;

 public:
  // `settings` and `host` must outlive the store.
  KlineStore(const SessionSettings& settings, const HostLink& host);
  KlineStore(const KlineStore&) = delete;
  KlineStore& operator=(const KlineStore&) = delete;

  // One tick; null does nothing.
  void UpdateKlines(const CThostFtdcDepthMarketDataField* tick);
  // Writes every open bar to its binary bar file with an empty trading day, whatever
  // the storage mode (bars stay open). Destroying the store writes nothing.
  void FlushKlines();

 private:
  struct CompletedBar {
    const PeriodConfig* row;
    KlineData record;
    char trading_day[9];
  };

  void UpdateLocked(const CThostFtdcDepthMarketDataField& tick, std::string_view instrument,
                    int64_t tick_time, CompletedBar* completed, int* count)
      TORVA_REQUIRES(mutex_);
  void SendBar(const PeriodConfig& row, const InstrumentArg& instrument,
               const KlineData& record) const;
  void AppendByMode(const CompletedBar& bar, const std::string& instrument)
      TORVA_REQUIRES(mutex_);
  void ReportBadTime(const CThostFtdcDepthMarketDataField& tick) const;

  const SessionSettings& settings_;
  const HostLink& host_;
  Mutex mutex_;
  // Per instrument, the open bars of the rows in table order.
  using RowBars = std::array<KlineState, std::tuple_size_v<PeriodRows>>;
  std::unordered_map<std::string, RowBars> open_bars_ TORVA_GUARDED_BY(mutex_);
  std::string key_ TORVA_GUARDED_BY(mutex_);  // reused for the lookup of a tick
  TickClock clock_ TORVA_GUARDED_BY(mutex_);
  KlineXmlAppender xml_ TORVA_GUARDED_BY(mutex_);
  KlineJsonAppender json_ TORVA_GUARDED_BY(mutex_);
};

// Event code of a completed bar of `seconds`: 74414 (5), 74415 (60), 74416 (300), else 0.
int32_t BarEventCode(int32_t seconds);

}  // namespace torva

#endif  // TORVA_BARS_KLINE_STORE_H_
