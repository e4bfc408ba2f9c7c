// The order in which DataTicksToKlines converts the host's ticks: by whole-second time t,
// ascending, ties in array order (a stable sort by t).
//
// Recorded ticks come in few sorted runs: a night session carries the date of the
// trading day after it, so it sorts behind the day session it precedes. Such input is
// merged run by run, straight from the caller's array, in stretches that end where
// another run's next tick comes first; other input is ordered by counting the ticks of
// every second when its range of seconds is short, or by a stable sort of positions.
//
// Threads: the caller's; no shared state. Failure: std::bad_alloc only.
#ifndef TORVA_CONVERT_TICK_ORDER_H_
#define TORVA_CONVERT_TICK_ORDER_H_

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "torva_ctp/records.h"

namespace torva {

// How OrderTicksByTime found the array: already in order, a few sorted runs, or an
// explicit order.
struct TickOrder {
  enum class Kind { kInArrayOrder, kRuns, kPositions };
  Kind kind = Kind::kInArrayOrder;
  // kRuns: the first position of every run, ascending, starting with 0.
  std::vector<uint32_t> run_starts;
  // kPositions: the array positions in conversion order and, beside each, its t.
  std::vector<uint32_t> positions;
  std::vector<int64_t> times;
};

// Runs up to this number are merged; more are ordered explicitly.
inline constexpr size_t kMaxMergedTickRuns = 256;

// The conversion order of `count` (> 0) records at `ticks`.
TickOrder OrderTicksByTime(const TickData* ticks, uint32_t count);

// Calls visit(t, record) for the `count` records at `ticks` in the order `order`
// describes.
template <typename Visit>
void VisitTicksInOrder(const TickData* ticks, uint32_t count, const TickOrder& order,
                       Visit&& visit) {
  switch (order.kind) {
    case TickOrder::Kind::kInArrayOrder:
      for (uint32_t i = 0; i < count; ++i) visit(int64_t{ticks[i].t}, ticks[i]);
      return;
    case TickOrder::Kind::kPositions:
      for (size_t i = 0; i < order.positions.size(); ++i) {
        visit(order.times[i], ticks[order.positions[i]]);
      }
      return;
    case TickOrder::Kind::kRuns: break;
  }
  // A heap of the runs' next ticks by (t, run): equal times leave the earlier run first,
  // which keeps the merge stable. The run on top is followed for as long as its ticks
  // come before the next run's head.
  struct Head {
    int64_t t;
    uint32_t run;
  };
  const auto after = [](const Head& a, const Head& b) {
    return a.t != b.t ? a.t > b.t : a.run > b.run;
  };
  const size_t runs = order.run_starts.size();
  std::vector<uint32_t> next(order.run_starts);
  std::vector<Head> heap;
  heap.reserve(runs);
  for (uint32_t r = 0; r < runs; ++r) heap.push_back(Head{ticks[next[r]].t, r});
  std::make_heap(heap.begin(), heap.end(), after);
  while (!heap.empty()) {
    std::pop_heap(heap.begin(), heap.end(), after);
    const uint32_t run = heap.back().run;
    heap.pop_back();
    const uint32_t end = run + 1 < runs ? order.run_starts[run + 1] : count;
    uint32_t i = next[run];
    if (heap.empty()) {
      for (; i < end; ++i) visit(int64_t{ticks[i].t}, ticks[i]);
      return;
    }
    const Head bound = heap.front();
    for (; i < end; ++i) {
      const int64_t t = ticks[i].t;
      if (after(Head{t, run}, bound)) break;
      visit(t, ticks[i]);
    }
    if (i < end) {
      next[run] = i;
      heap.push_back(Head{ticks[i].t, run});
      std::push_heap(heap.begin(), heap.end(), after);
    }
  }
}

}  // namespace torva

#endif  // TORVA_CONVERT_TICK_ORDER_H_
