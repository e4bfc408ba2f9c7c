// The bars of a live chart while a recording runs: per instrument the completed one-minute
// bars as the library reports them and the bar still forming, built from the recorded
// ticks (or, without ticks, from the completed 5-second bars). Viewers follow it through
// deltas: each viewer's cursor says what it has, a delta says from which index on its
// rows are replaced, so a viewer that applies every delta holds exactly Rows().
//
// Threads: the On* calls come from the market-data thread, viewers ask from the server's
// threads; one mutex guards everything and no call blocks except WaitForChange.
#ifndef TORVA_TOOLS_TORVA_LIVE_BARS_H_
#define TORVA_TOOLS_TORVA_LIVE_BARS_H_

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tools/torva/chart_points.h"

namespace torva::tool {

// What one viewer has of each instrument.
struct LiveCursor {
  struct Seen {
    uint64_t version = 0;   // of the instrument's rows
    uint64_t revision = 0;  // of its completed bars' past
    size_t completed = 0;   // completed bars it holds
  };
  uint64_t version = 0;     // LiveBars' version when it last took deltas
  std::map<std::string, Seen> seen;
};

struct LiveDelta {
  std::string instrument;
  size_t from = 0;               // rows from this index on are replaced by `rows`
  std::vector<ChartPoint> rows;  // the forming bar, if any, comes last
  std::string note;              // "N completed bars, forming since HH:MM" and the like
};

class LiveBars {
 public:
  // A completed one-minute bar (events of the min1 and Day rows alike: the same bar twice
  // replaces itself).
  void OnBar(const std::string& instrument, const KlineData& bar);
  // A completed 5-second bar: feeds the forming bar when the recording stores no ticks.
  void OnFiveSecondBar(const std::string& instrument, const KlineData& bar);
  // A recorded tick: feeds the forming bar.
  void OnTick(const std::string& instrument, const TickData& tick);
  // Ends WaitForChange for good.
  void Stop();

  // What `cursor` lacks, one delta per changed instrument; the cursor is brought up to date.
  std::vector<LiveDelta> TakeDeltas(LiveCursor* cursor);
  // Waits until something changed after `cursor` last took deltas, Stop, or `timeout`.
  // False when stopped.
  bool WaitForChange(const LiveCursor& cursor, std::chrono::milliseconds timeout);
  // The instrument's rows as a viewer shows them (for tests and the first page).
  std::vector<ChartPoint> Rows(const std::string& instrument) const;

 private:
  struct Series {
    std::vector<ChartPoint> completed;  // axis order, one per axis time
    std::optional<ChartPoint> forming;
    double last_turnover = -1;          // cumulative turnover of the previous tick
    bool ticks_seen = false;
    uint64_t version = 0;
    uint64_t revision = 0;
  };
  void Changed(Series& series);         // mutex_ held
  // A piece of the forming bar (one tick or 5-second bar, stamped with its minute).
  void Feed(Series& series, const ChartPoint& piece);  // mutex_ held
  static std::vector<ChartPoint> RowsOf(const Series& series);

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, Series> series_;  // guarded by mutex_
  uint64_t version_ = 0;                  // guarded by mutex_
  bool stopped_ = false;                  // guarded by mutex_
};

}  // namespace torva::tool

#endif  // TORVA_TOOLS_TORVA_LIVE_BARS_H_
