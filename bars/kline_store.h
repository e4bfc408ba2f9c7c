// The live bar engine: aggregates every tick into the open bars of the four period
// rows, reports each completed bar to the host (74414-74416) and appends it to a bar
// file by the bar storage mode.
//
// Open bars are kept per instrument, one for each period row (the bar whose key is
// "<InstrumentID>_<type>"), so a tick costs one map lookup; an instrument's entry is
// made by its first tick and never removed. A bar is filed and labelled under the
// trading day of the tick that opened it.
//
// Which ticks count (tick_timeline.h): a tick whose TradingDay, UpdateTime or
// UpdateMillisec cannot be read is left out; so is a lone tick more than a day away
// from the instrument's other ticks, once the next tick contradicts it. The first ten
// ticks left out by a store are each named in a warning; after that a summary with the
// count goes out at every tenfold count and at each flush, so a bad feed cannot flood
// the host.
//
// Files: a bar interval ends as one record per file. The store remembers what of an
// open bar it wrote (at a flush) and the writers merge a bar into the file's last
// record when that holds the same interval (bar_merge.h), also one written by an
// earlier store or process.
//
// Threads: UpdateKlines runs on the API's callback thread under the handler's lock;
// FlushKlines from the disconnect callback (same thread and lock) or from teardown.
// The store lock guards the open bars and every file append (whose messages reach the
// host under it) and is held by the flush around all its appends; the bar events are
// sent without it (order: handler lock, then store lock). Failure: file failures are
// reported as messages; aggregation goes on. Nothing throws out of the store.
#ifndef TORVA_BARS_KLINE_STORE_H_
#define TORVA_BARS_KLINE_STORE_H_

#include <array>
#include <cstdint>
#include <optional>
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
#include "bars/tick_timeline.h"
#include "core/event_text.h"
#include "core/file_io.h"
#include "core/host_link.h"
#include "core/mutex.h"
#include "core/session_settings.h"

namespace torva {

class KlineStore {
  using PeriodRows = std::remove_cvref_t<decltype(PeriodTable())>;

 public:
  // `settings`, `host` and `files` must outlive the store; every bar file access goes
  // through `files`.
  KlineStore(const SessionSettings& settings, const HostLink& host,
             FileSystem& files = DefaultFileSystem());
  KlineStore(const KlineStore&) = delete;
  KlineStore& operator=(const KlineStore&) = delete;

  // One tick; null does nothing.
  void UpdateKlines(const CThostFtdcDepthMarketDataField* tick);
  // Writes every open bar to its file in the form of the bar storage mode (none in
  // modes 0 and 1), under the bar's trading day; bars stay open, and a bar unchanged
  // since its last write is not written again. A held tick is settled first.
  // Destroying the store writes nothing.
  void FlushKlines();

 private:
  static constexpr size_t kRows = std::tuple_size_v<PeriodRows>;
  // Up to two ticks count in one call (a held one and the new one).
  static constexpr size_t kMaxCompleted = 2 * kRows;

  struct CompletedBar {
    const PeriodConfig* row;
    KlineData record;
    char trading_day[9];
    std::array<std::optional<KlineData>, 3> written;  // see KlineState
  };
  struct InstrumentBars {
    std::array<KlineState, kRows> rows;  // the open bars of the rows in table order
    TickTimeline timeline;
  };
  enum class SkipReason { kUnreadableTime, kTimeJump };

  // Counts `tick` for the bars of `bars`; with `restart` every open bar is completed
  // first.
  void CountTick(InstrumentBars& bars, const CThostFtdcDepthMarketDataField& tick,
                 int64_t tick_time, bool restart, CompletedBar* completed, size_t* count)
      TORVA_REQUIRES(mutex_);
  void SendBar(const PeriodConfig& row, const InstrumentArg& instrument,
               const KlineData& record) const;
  // Writes `record` to its file in the storage mode; true when written.
  bool AppendByMode(int32_t mode, const PeriodConfig& row, const std::string& instrument,
                    const char* trading_day, const KlineData& record, const KlineData* written)
      TORVA_REQUIRES(mutex_);
  void FileCompleted(const CompletedBar& bar, const std::string& instrument)
      TORVA_REQUIRES(mutex_);
  void NoteSkipped(SkipReason reason, const CThostFtdcDepthMarketDataField& tick)
      TORVA_REQUIRES(mutex_);
  void ReportSkippedCount() TORVA_REQUIRES(mutex_);

  const SessionSettings& settings_;
  const HostLink& host_;
  FileSystem& files_;
  Mutex mutex_;
  std::unordered_map<std::string, InstrumentBars> open_bars_ TORVA_GUARDED_BY(mutex_);
  std::string key_ TORVA_GUARDED_BY(mutex_);  // reused for the lookup of a tick
  TickClock clock_ TORVA_GUARDED_BY(mutex_);
  KlineXmlAppender xml_ TORVA_GUARDED_BY(mutex_);
  KlineJsonAppender json_ TORVA_GUARDED_BY(mutex_);
  uint64_t skipped_ TORVA_GUARDED_BY(mutex_) = 0;   // ticks left out of the bars
  uint64_t reported_ TORVA_GUARDED_BY(mutex_) = 0;  // of them, named or counted in a message
};

// Event code of a completed bar of `seconds`: 74414 (5), 74415 (60), 74416 (300), else 0.
int32_t BarEventCode(int32_t seconds);

}  // namespace torva

#endif  // TORVA_BARS_KLINE_STORE_H_
