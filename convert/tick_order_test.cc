#include "convert/tick_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "convert/testing/tdx_fixture.h"

namespace torva {
namespace {

// The order every path must give: a stable sort of the positions by t.
std::vector<uint32_t> StableOrder(const std::vector<TickData>& ticks) {
  std::vector<uint32_t> positions(ticks.size());
  std::iota(positions.begin(), positions.end(), 0u);
  std::stable_sort(positions.begin(), positions.end(), [&](uint32_t a, uint32_t b) {
    const int64_t ta = ticks[a].t, tb = ticks[b].t;
    return ta < tb;
  });
  return positions;
}

// Seeded inputs of every shape the ordering distinguishes: recorded days (sorted runs,
// two ticks a second, night first), a narrow range shuffled, a wide range with the
// extremes of t, and input already in order.
std::vector<TickData> MakeInput(int shape, std::mt19937_64& random) {
  std::vector<TickData> ticks;
  const int n = 1 + static_cast<int>(random() % (shape == 1 && random() % 2 ? 400 : 3000));
  for (int i = 0; i < n; ++i) {
    int64_t t = 0;
    switch (shape) {
      case 0: {  // per "day" of 1,000 ticks a late run first, then an early one
        const int64_t day = 1740000000 + 4000 * (i / 1000);
        const int in_day = i % 1000;
        t = day + (in_day < 400 ? 3000 + in_day / 2 : in_day / 2);
        break;
      }
      case 1: t = 1740000000 + static_cast<int64_t>(random() % 500) - 250; break;
      case 2: {
        const int64_t extremes[] = {std::numeric_limits<int64_t>::min(),
                                    std::numeric_limits<int64_t>::max(), -1, 0};
        t = random() % 8 == 0 ? extremes[random() % 4] : static_cast<int64_t>(random());
        break;
      }
      default: t = 1740000000 + i / 2; break;
    }
    ticks.push_back(testing::MakeTick(t, static_cast<double>(i)));
  }
  if (shape == 1 || shape == 2) std::shuffle(ticks.begin(), ticks.end(), random);
  return ticks;
}

// Every shape, visited in the order found, must be the stable order; the shapes reach
// all three kinds (recorded days the merge of few runs, a short shuffle merges many
// overlapping runs, longer shuffles are counted or sorted).
TEST(TickOrderTest, EveryShapeIsVisitedInTheStableOrderByTime) {
  bool seen[3] = {false, false, false};
  for (uint64_t seed = 1; seed <= 60; ++seed) {
    std::mt19937_64 random(seed);
    const int shape = static_cast<int>(seed % 4);
    SCOPED_TRACE("seed " + std::to_string(seed) + ", shape " + std::to_string(shape));
    const std::vector<TickData> ticks = MakeInput(shape, random);
    const auto count = static_cast<uint32_t>(ticks.size());
    const TickOrder order = OrderTicksByTime(ticks.data(), count);
    seen[static_cast<int>(order.kind)] = true;
    std::vector<uint32_t> visited;
    VisitTicksInOrder(ticks.data(), count, order, [&](int64_t t, const TickData& tick) {
      const auto position = static_cast<uint32_t>(&tick - ticks.data());
      const int64_t stored = tick.t;
      ASSERT_EQ(t, stored) << position;
      visited.push_back(position);
    });
    ASSERT_EQ(visited, StableOrder(ticks));
  }
  EXPECT_TRUE(seen[0] && seen[1] && seen[2]);
}

}  // namespace
}  // namespace torva
