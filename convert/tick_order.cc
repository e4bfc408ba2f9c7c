#include "convert/tick_order.h"

#include <numeric>

namespace torva {
namespace {

// Counting is used while its table (4 bytes per second of the range) stays within a
// small multiple of the positions it orders.
constexpr uint64_t kMinCountingRange = uint64_t{1} << 16;

std::vector<int64_t> TimesOf(const TickData* ticks, uint32_t count) {
  std::vector<int64_t> keys(count);
  for (uint32_t i = 0; i < count; ++i) keys[i] = ticks[i].t;
  return keys;
}

void OrderByCounting(const std::vector<int64_t>& keys, int64_t lowest, uint64_t range,
                     TickOrder* order) {
  std::vector<uint32_t> next(range + 2, 0);  // ticks per second, then first free place
  for (const int64_t t : keys) ++next[static_cast<uint64_t>(t - lowest) + 1];
  std::partial_sum(next.begin(), next.end(), next.begin());
  order->positions.resize(keys.size());
  order->times.resize(keys.size());
  for (uint32_t i = 0; i < keys.size(); ++i) {
    const uint32_t place = next[static_cast<uint64_t>(keys[i] - lowest)]++;
    order->positions[place] = i;
    order->times[place] = keys[i];
  }
}

void OrderByComparing(const std::vector<int64_t>& keys, TickOrder* order) {
  order->positions.resize(keys.size());
  std::iota(order->positions.begin(), order->positions.end(), 0u);
  std::stable_sort(order->positions.begin(), order->positions.end(),
                   [&keys](uint32_t a, uint32_t b) { return keys[a] < keys[b]; });
  order->times.resize(keys.size());
  for (size_t i = 0; i < keys.size(); ++i) order->times[i] = keys[order->positions[i]];
}

}  // namespace

TickOrder OrderTicksByTime(const TickData* ticks, uint32_t count) {
  TickOrder order;
  // One pass over the times finds the runs, their range, and whether there are few.
  int64_t lowest = ticks[0].t, highest = lowest, previous = lowest;
  order.run_starts.push_back(0);
  for (uint32_t i = 1; i < count; ++i) {
    const int64_t t = ticks[i].t;
    if (t < previous && order.run_starts.size() <= kMaxMergedTickRuns) {
      order.run_starts.push_back(i);
    }
    previous = t;
    lowest = std::min(lowest, t);
    highest = std::max(highest, t);
  }
  if (order.run_starts.size() == 1) {
    order.kind = TickOrder::Kind::kInArrayOrder;
    order.run_starts.clear();
    return order;
  }
  if (order.run_starts.size() <= kMaxMergedTickRuns) {
    order.kind = TickOrder::Kind::kRuns;
    return order;
  }
  order.kind = TickOrder::Kind::kPositions;
  order.run_starts.clear();
  const std::vector<int64_t> keys = TimesOf(ticks, count);
  // The range as an unsigned difference cannot overflow.
  const uint64_t range = static_cast<uint64_t>(highest) - static_cast<uint64_t>(lowest);
  if (range < std::max<uint64_t>(kMinCountingRange, uint64_t{4} * count)) {
    OrderByCounting(keys, lowest, range, &order);
  } else {
    OrderByComparing(keys, &order);
  }
  return order;
}

}  // namespace torva
