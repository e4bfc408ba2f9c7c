/*
 * Checks the bar arithmetic at its edges: fractional, huge and NaN open interest, and totals that
 * fall between ticks. Each test opens a bar, feeds it ticks and reads the state or the record.
 */
#include "bars/kline_state.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "bars/testing/bar_fixtures.h"

namespace torva {
namespace {

TEST(KlineStateTest, OpenInterestChangeIsCutTowardZeroAndSaturates) {
  KlineState state;
  OpenBar(state, 0, testing::MakeTick("I", "20250102", "09:00:00", 0, 1, 10, 100, 1000.9));
  EXPECT_EQ(state.last_open_interest, 1000u);
  UpdateBar(state, testing::MakeTick("I", "20250102", "09:00:01", 0, 1, 10, 100, 998.5));
  EXPECT_EQ(state.open_interest_change, -1);  // 998.5 - 1000 = -1.5 -> -1
  EXPECT_EQ(state.last_open_interest, 998u);
  UpdateBar(state, testing::MakeTick("I", "20250102", "09:00:02", 0, 1, 10, 100, 1e12));
  // 1e12 - 998 saturates at 2147483647, and adding the earlier -1 gives 2147483646.
  EXPECT_EQ(state.open_interest_change, -1 + std::numeric_limits<int32_t>::max());
  // A NaN counts as a change of 0 but still resets the stored value to 0.
  UpdateBar(state, testing::MakeTick("I", "20250102", "09:00:03", 0, 1, 10, 100, NAN));
  EXPECT_EQ(state.last_open_interest, 0u);
  EXPECT_EQ(WholeOpenInterest(-5), 0u);
  EXPECT_EQ(WholeOpenInterest(1e30), UINT64_MAX);
  const KlineData bar = BarRecord(state);
  // One opening tick and three updates.
  EXPECT_EQ(bar.tc, 4);
  EXPECT_EQ(std::string(state.trading_day), "20250102");
}

TEST(KlineStateTest, TotalsAreTakenAsDelivered) {
  KlineState state;
  // The start of 50,000,000 units is 5 seconds, hence bar.t below.
  OpenBar(state, 50'000'000, testing::MakeTick("I", "20250102", "09:00:05", 0, 5, 100, 1e6, 0));
  UpdateBar(state, testing::MakeTick("I", "20250102", "09:00:06", 0, 4, 90, 0.5e6, 0));
  const KlineData bar = BarRecord(state);
  EXPECT_EQ(bar.t, 5u);
  EXPECT_EQ(bar.v, static_cast<uint64_t>(-10));  // a falling total is not validated
  EXPECT_EQ(bar.to, -0.5e6);
  EXPECT_EQ(bar.l, 4);
  EXPECT_EQ(bar.h, 5);
}

}  // namespace
}  // namespace torva
