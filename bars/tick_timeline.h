// Which ticks of one instrument count for its bars, judged by their times alone (no
// wall clock, so replayed and simulated days behave like live ones).
//
// Ticks within a day of the instrument's last counted tick count at once; out-of-order
// ticks closer than that are normal (night hours after midnight carry the trading day's
// date). A tick more than a day away from the last counted one (the first tick of an
// instrument too) is held until the next tick of the instrument decides:
//  - a forward jump (or a first tick) is confirmed unless the next tick lies more than
//    a day before it; a backward jump is confirmed unless the next tick lies more than a
//    day after it. The next tick of a genuine jump (a new session, a weekend, a replay
//    of another day) confirms it; a lone tick dated far off is contradicted and dropped,
//    so it never opens bars that the normal ticks after it would be merged into.
//  - a confirmed backward jump restarts the bars: the open bars are completed first.
// A held tick that no later tick decides is settled at the flush: a first tick counts
// (nothing contradicts it), a jump away from counted ticks is dropped.
//
// Threads: plain data, serialised by the bar store.
#ifndef TORVA_BARS_TICK_TIMELINE_H_
#define TORVA_BARS_TICK_TIMELINE_H_

#include <cstdint>
#include <optional>
#include <utility>

#include "ThostFtdcUserApiStruct.h"
#include "bars/tick_clock.h"

namespace torva {

class TickTimeline {
 public:
  // Ticks further apart than this are a jump (100-ns units).
  static constexpr int64_t kMaxGap = int64_t{86400} * kTicksPerSecond;

  struct HeldTick {
    CThostFtdcDepthMarketDataField tick;
    int64_t time;
  };
  // What to do, in this order: the tick held before (counted, counted after completing
  // the open bars, or dropped), then the new tick (counted now or held).
  struct Verdict {
    enum class Held { kNone, kCount, kCountRestart, kDrop } held = Held::kNone;
    std::optional<HeldTick> held_tick;  // set unless held is kNone
    bool count_tick = false;            // otherwise the new tick is held now
  };

  Verdict Admit(const CThostFtdcDepthMarketDataField& tick, int64_t time);

  // At the flush: the held tick, if any, to count (true) or drop (false). Nothing is
  // held afterwards.
  std::optional<std::pair<HeldTick, bool>> Settle();

 private:
  std::optional<int64_t> last_;  // time of the last counted tick
  std::optional<HeldTick> held_;
  bool held_forward_ = true;
};

}  // namespace torva

#endif  // TORVA_BARS_TICK_TIMELINE_H_
