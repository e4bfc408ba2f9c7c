/*
 * Checks the conversion of updates into tick records, mainly where integers change width or sign.
 * The volume tests pass one table through successive calls, since each result depends on what the
 * previous call left there. Expected values are often written as casts of signed numbers, because
 * the record keeps their two's-complement bits in unsigned fields.
 */
#include "ticks/tick_record.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

#include "ticks/testing/tick_fixtures.h"

namespace torva {
namespace {

using testing::MakeUpdate;

TEST(MakeTickData, CopiesTheFieldsOfTheUpdate) {
  LastVolumeTable table;
  CThostFtdcDepthMarketDataField update = MakeUpdate("rb2510", "20250801", "09:30:00", 100,
                                                     3725.5, 500);
  update.OpenInterest = 98765.9;
  // The feed's usual mark for a missing price; it must reach the record unchanged.
  update.AskPrice1 = DBL_MAX;
  const TickData record = MakeTickData(update, &table);
  // 01:30 UTC on that date, so the expected number holds only when local time is UTC+8.
  EXPECT_EQ(testing::Value(record.t), 1754011800);
  EXPECT_EQ(testing::Value(record.ms), 500);
  EXPECT_EQ(testing::Value(record.lp), 3725.5);
  EXPECT_EQ(testing::Value(record.op), update.OpenPrice);
  EXPECT_EQ(testing::Value(record.hp), update.HighestPrice);
  EXPECT_EQ(testing::Value(record.lop), update.LowestPrice);
  EXPECT_EQ(testing::Value(record.ap), update.AveragePrice);
  EXPECT_EQ(testing::Value(record.oi), 98765u);
  EXPECT_EQ(testing::Value(record.tv), 100u);
  EXPECT_EQ(testing::Value(record.tt), update.Turnover);
  EXPECT_EQ(testing::Value(record.bp1), update.BidPrice1);
  EXPECT_EQ(testing::Value(record.bv1), update.BidVolume1);
  EXPECT_EQ(testing::Value(record.ap1), DBL_MAX);
  EXPECT_EQ(testing::Value(record.av1), update.AskVolume1);
}

TEST(MakeTickData, VolumeSinceThePreviousTickOfTheInstrument) {
  LastVolumeTable table;
  // The table is captured by reference, so the order of the calls below matters.
  auto v_of = [&table](const char* instrument, int32_t volume) {
    return MakeTickData(MakeUpdate(instrument, "20250801", "09:30:00", volume, 1.0), &table).v;
  };
  EXPECT_EQ(v_of("rb2510", 100), 0u);   // first tick of the instrument
  EXPECT_EQ(v_of("rb2510", 120), 20u);
  EXPECT_EQ(v_of("ag2512", 50), 0u);    // instruments are counted apart
  EXPECT_EQ(v_of("rb2510", 120), 0u);
  // 7 - 120 is -113, stored as 4294967183; the drop is neither clamped nor treated as a first
  // tick.
  EXPECT_EQ(v_of("rb2510", 7), static_cast<uint32_t>(7 - 120));  // a new day: 32-bit pattern
  EXPECT_EQ(table.at("rb2510"), 7);
  EXPECT_EQ(v_of("cu2509", 0), 0u);
  EXPECT_EQ(v_of("cu2509", 30), 0u);    // after a cumulative volume of 0
  // The previous 30 was remembered although its own result was 0, hence -5 - 30.
  EXPECT_EQ(v_of("cu2509", -5), static_cast<uint32_t>(-35));
}

TEST(MakeTickData, WidensVolumeWithItsSignAndKeepsLowMillisecondBits) {
  LastVolumeTable table;
  const TickData record =
      MakeTickData(MakeUpdate("x", "20250801", "09:30:00", -3, 1.0, 70000), &table);
  EXPECT_EQ(testing::Value(record.tv), static_cast<uint64_t>(int64_t{-3}));
  EXPECT_EQ(testing::Value(record.v), static_cast<uint32_t>(-3));  // negative first volume is kept
  // Only the low 16 bits stay: 70000 - 65536 = 4464.
  EXPECT_EQ(testing::Value(record.ms), static_cast<uint16_t>(70000));
}

TEST(OpenInterestOf, CutsTowardZeroAndMarksValuesOutOfRange) {
  EXPECT_EQ(OpenInterestOf(0.0), 0u);
  EXPECT_EQ(OpenInterestOf(12.99), 12u);
  // Takes the negative branch, where the cut toward zero leaves plain 0.
  EXPECT_EQ(OpenInterestOf(-0.5), 0u);
  EXPECT_EQ(OpenInterestOf(-2.5), static_cast<uint64_t>(int64_t{-2}));
  // Above the signed maximum of about 9.22e18 yet below 2^64, so it must convert directly to
  // unsigned and not count as out of range.
  EXPECT_EQ(OpenInterestOf(1e19), 10000000000000000000u);
  EXPECT_EQ(OpenInterestOf(DBL_MAX), uint64_t{1} << 63);
  EXPECT_EQ(OpenInterestOf(std::nan("")), uint64_t{1} << 63);
}

}  // namespace
}  // namespace torva
