/*
 * Checks the rules by which ticks become bars, at two levels. Convert calls the shared routine
 * directly, which takes the array in the order given, so backward times are seen and skipped
 * there. Data goes through DataTicksToKlines, which first works out the order by time, and it also
 * checks the result pointer and releases the host memory. Skipped ticks show up only as messages,
 * so many tests compare the recorded messages along with the bars.
 */
#include "convert/ticks_to_klines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "convert/batch_operations.h"
#include "convert/testing/tdx_fixture.h"
#include "platform/platform.h"
#include "core/host_memory.h"
#include "core/messages.h"
#include "testing/recording_host.h"

namespace torva {
namespace {

using testing::MakeTick;

// 2025-02-13 local wall clock (the tests run under TZ=CST-8).
int64_t At(int hour, int minute, int second) {
  return platform::MakeLocalTime(2025, 2, 13, hour, minute, second);
}

class TicksToKlinesTest : public ::testing::Test {
 protected:
  // The period must be one the table knows, because the lookup result is dereferenced unchecked.
  // The routine's own return value is dropped; tests that need it call the routine themselves.
  std::vector<KlineData> Convert(const std::vector<TickData>& ticks, const char* period) {
    std::vector<KlineData> bars;
    convertTicksToKline(link_, ticks.data(), static_cast<int32_t>(ticks.size()),
                        *FindPeriodConfig(period), &bars);
    return bars;
  }
  // DataTicksToKlines, result copied out and released as a host would.
  std::vector<KlineData> Data(const std::vector<TickData>& ticks, const char* period,
                              int32_t* result = nullptr) {
    // A marker that is never dereferenced: it differs from null, so the check below notices a
    // failing call that leaves the pointer alone.
    KlineData* out = reinterpret_cast<KlineData*>(0x1);
    const int32_t n = DataTicksToKlines(link_, period, ticks.data(),
                                        static_cast<int32_t>(ticks.size()), &out);
    if (result != nullptr) *result = n;
    std::vector<KlineData> bars(out, out + (n > 0 ? n : 0));
    if (n <= 0) {
      EXPECT_EQ(out, nullptr);
    }
    ReleaseHostMemory(out);
    return bars;
  }

  testing::RecordingHost host_;
  // Built from host_'s callback, so it has to stay declared after host_.
  HostLink link_{host_.callback()};
  std::vector<KlineData> bars_;
};

// With a single tick, first and last are the same: all four prices are equal and the differences
// are zero, though the tick's cumulative values are not.
TEST_F(TicksToKlinesTest, OneTickMakesOneBarStampedWithItsBucketEnd) {
  const auto bars = Convert({MakeTick(At(9, 0, 30), 3500.5, 10, 5000, 77)}, "min1");
  ASSERT_EQ(bars.size(), 1u);
  EXPECT_EQ(bars[0].t, static_cast<uint64_t>(At(9, 1, 0)));
  EXPECT_EQ(bars[0].o, 3500.5);
  EXPECT_EQ(bars[0].h, 3500.5);
  EXPECT_EQ(bars[0].l, 3500.5);
  EXPECT_EQ(bars[0].c, 3500.5);
  EXPECT_EQ(bars[0].v, 0u);
  EXPECT_EQ(bars[0].to, 0.0);
  EXPECT_EQ(bars[0].pc, 0);
  EXPECT_EQ(bars[0].tc, 1);
}

// A bucket includes its start and excludes its end, so 09:00:59 is still in the first bar and
// 09:01:00 opens the second. The first bar gets volume 160 - 100 = 60, turnover 1900 - 1000 = 900
// and open interest 498 - 500 = -2. The volume step from 160 to 170 lies between the bars and is
// counted in neither.
TEST_F(TicksToKlinesTest, MinuteBoundaryAndLastMinusFirstDifferences) {
  const auto bars = Convert({MakeTick(At(9, 0, 0), 10, 100, 1000.0, 500),
                             MakeTick(At(9, 0, 20), 14, 130, 1400.0, 505),
                             MakeTick(At(9, 0, 59), 8, 160, 1900.0, 498),
                             MakeTick(At(9, 1, 0), 9, 170, 2000.0, 499)},
                            "min1");
  ASSERT_EQ(bars.size(), 2u);
  EXPECT_EQ(bars[0].t, static_cast<uint64_t>(At(9, 1, 0)));
  EXPECT_EQ(bars[0].o, 10);
  EXPECT_EQ(bars[0].h, 14);
  EXPECT_EQ(bars[0].l, 8);
  EXPECT_EQ(bars[0].c, 8);
  EXPECT_EQ(bars[0].v, 60u);
  EXPECT_EQ(bars[0].to, 900.0);
  EXPECT_EQ(bars[0].pc, -2);
  EXPECT_EQ(bars[0].tc, 3);
  EXPECT_EQ(bars[1].t, static_cast<uint64_t>(At(9, 2, 0)));
  EXPECT_EQ(bars[1].tc, 1);
  EXPECT_EQ(bars[1].v, 0u);
}

// The high halves, 1 and 5, are cut off before subtracting. The low halves give 0x10 - 0xFFFFFFF0,
// which wraps modulo 2^32 to 0x20.
TEST_F(TicksToKlinesTest, OpenInterestDifferenceUsesLow32BitsWrapping) {
  const uint64_t first = 0x1'FFFF'FFF0ull;  // low 32 bits 0xFFFFFFF0
  const auto bars = Convert({MakeTick(At(9, 0, 0), 1, 0, 0, first),
                             MakeTick(At(9, 0, 1), 1, 0, 0, 0x5'0000'0010ull)},
                            "min1");
  ASSERT_EQ(bars.size(), 1u);
  EXPECT_EQ(bars[0].pc, 0x20);
}

TEST_F(TicksToKlinesTest, TicksWithinOneSecondAreDuplicatesEvenWithOtherMilliseconds) {
  std::vector<TickData> ticks = {MakeTick(At(9, 0, 5), 10), MakeTick(At(9, 0, 5), 99),
                                 MakeTick(At(9, 0, 6), 11)};
  // The milliseconds differ, yet acceptance looks at t alone, so the second tick is still a
  // repeat.
  ticks[0].ms = 0;
  ticks[1].ms = 500;
  const auto bars = Convert(ticks, "min1");
  ASSERT_EQ(bars.size(), 1u);
  EXPECT_EQ(bars[0].tc, 2);
  EXPECT_EQ(bars[0].h, 11);  // the 99 of the duplicate never counted
  EXPECT_TRUE(host_.HasMessage(std::string(msg::kConvertTicksOutOfOrderPrefix) +
                               std::to_string(At(9, 0, 5))));
}

// The last accepted time starts at -1, so -5 is refused even as the first tick. 09:00:09 is
// refused because 09:00:10 came before it and this routine does not sort.
TEST_F(TicksToKlinesTest, NegativeAndBackwardTimesAreSkippedAndReported) {
  const auto bars = Convert({MakeTick(-5, 1), MakeTick(At(9, 0, 10), 2), MakeTick(At(9, 0, 9), 3)},
                            "min1");
  ASSERT_EQ(bars.size(), 1u);
  EXPECT_EQ(bars[0].tc, 1);
  EXPECT_TRUE(host_.HasMessage(std::string(msg::kConvertTicksOutOfOrderPrefix) + "-5"));
  EXPECT_TRUE(host_.HasMessage(std::string(msg::kConvertTicksOutOfOrderPrefix) +
                               std::to_string(At(9, 0, 9))));
}

TEST_F(TicksToKlinesTest, GapsProduceNoEmptyBars) {
  const auto bars = Convert({MakeTick(At(9, 0, 0), 1), MakeTick(At(9, 10, 0), 2)}, "min1");
  ASSERT_EQ(bars.size(), 2u);
  // The bars end at 09:01 and 09:11, 600 seconds apart, with nothing made for the nine minutes
  // between.
  EXPECT_EQ(bars[1].t - bars[0].t, 600u);
}

TEST_F(TicksToKlinesTest, InvalidArgumentsOfTheRoutine) {
  // Starts with three bars so that the emptying checked at the end can be seen. The refused calls
  // return before the list is cleared.
  std::vector<KlineData> bars(3);
  const TickData tick = MakeTick(At(9, 0, 0), 1);
  // A period of zero seconds must be refused before any tick is added, since finding the bucket
  // takes a remainder by the period.
  const PeriodConfig zero{"X", "x", 0, 0};
  // The cast picks the overload for a contiguous array; a bare nullptr would fit both.
  EXPECT_FALSE(convertTicksToKline(link_, static_cast<const TickData*>(nullptr), 1,
                                   *FindPeriodConfig("min1"), &bars));
  EXPECT_FALSE(convertTicksToKline(link_, &tick, 0, *FindPeriodConfig("min1"), &bars));
  EXPECT_FALSE(convertTicksToKline(link_, &tick, 1, zero, &bars));
  EXPECT_EQ(host_.Count(kEventMessage), 3u);
  EXPECT_TRUE(host_.HasMessage(msg::kConvertTicksInvalidArgs));
  // Only skipped ticks: false, and the list was emptied.
  const TickData negative = MakeTick(-1, 1);
  EXPECT_FALSE(convertTicksToKline(link_, &negative, 1, *FindPeriodConfig("min1"), &bars));
  EXPECT_TRUE(bars.empty());
}

TEST_F(TicksToKlinesTest, ShuffledAndReversedInputGiveTheSameBars) {
  std::vector<TickData> ticks;
  for (int i = 0; i < 400; ++i) {
    // The ticks are 7 seconds apart, so no two share a time and only one sorted order exists.
    // Volume, turnover and open interest grow with i, so a tick visited out of turn would change a
    // bar's differences.
    ticks.push_back(MakeTick(At(9, 0, 0) + i * 7, 3000 + (i * 37) % 23, 10 * i, 1.5 * i, 1000 + i));
  }
  const auto expected = Data(ticks, "min5");
  ASSERT_FALSE(expected.empty());
  auto reversed = ticks;
  // Reversing makes each of the 400 ticks a run of its own. That is more than the 256 runs that
  // are merged, so this input takes the path with explicit positions; its range of 2793 seconds is
  // short enough for counting.
  std::reverse(reversed.begin(), reversed.end());
  auto shuffled = ticks;
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(42));
  for (const auto* input : {&reversed, &shuffled}) {
    const auto bars = Data(*input, "min5");
    ASSERT_EQ(bars.size(), expected.size());
    EXPECT_EQ(0, std::memcmp(bars.data(), expected.data(), bars.size() * sizeof(KlineData)));
  }
}

// Recorded days in arrival order (the night session first, two ticks a second, some
// before 1970 and some repeated) against the same ticks already in order: the same
// bars and the same reports in the same order.
TEST_F(TicksToKlinesTest, RecordedOrderGivesTheBarsAndReportsOfTheOrderedTicks) {
  for (uint32_t seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::vector<TickData> recorded;
    for (int day = 0; day < 3; ++day) {
      const int64_t midnight = At(0, 0, 0) + 86400 * day;
      // The session from 21:00 is put before the one from 09:00 of the same date, so time steps
      // back within each day.
      for (const int64_t from : {midnight + 21 * 3600, midnight + 9 * 3600}) {
        for (int i = 0; i < 600; ++i) {
          // About one tick in 97 gets a time from -4 to 0 instead. Negative ones are always
          // skipped, but 0 is after the initial -1, so the first tick at 0 is accepted and makes a
          // bar. With i / 2 the others come in pairs sharing a second.
          const int64_t t = random() % 97 == 0 ? -static_cast<int64_t>(random() % 5) : from + i / 2;
          recorded.push_back(MakeTick(t, 3000 + random() % 20, 10 * recorded.size(),
                                      2.5 * recorded.size(), 1000 + random() % 9));
        }
      }
    }
    auto ordered = recorded;
    // The sort has to be stable: of two ticks in one second the earlier in the array is kept, and
    // their prices can differ.
    std::stable_sort(ordered.begin(), ordered.end(), [](const TickData& a, const TickData& b) {
      const int64_t ta = a.t, tb = b.t;
      return ta < tb;
    });
    host_.Clear();
    const auto expected = Data(ordered, "min1");
    const auto expected_messages = host_.messages();
    // Cleared between the calls so that each list holds the messages of one call only.
    host_.Clear();
    const auto bars = Data(recorded, "min1");
    ASSERT_EQ(bars.size(), expected.size());
    EXPECT_EQ(0, std::memcmp(bars.data(), expected.data(), bars.size() * sizeof(KlineData)));
    EXPECT_EQ(host_.messages(), expected_messages);
    // The reports themselves: every tick not after the last accepted one, in order.
    std::vector<std::string> reports;
    // Repeats the acceptance rule independently of the converter, from the same start of -1, so
    // that both calls being wrong in the same way would be noticed.
    int64_t last = -1;
    for (const TickData& tick : ordered) {
      const int64_t t = tick.t;
      if (t <= last) reports.push_back(msg::kConvertTicksOutOfOrderPrefix + std::to_string(t));
      last = std::max(last, t);
    }
    ASSERT_FALSE(expected_messages.empty());
    // The last message is the report of success, not of a skipped tick, and is left out.
    EXPECT_EQ(std::vector<std::string>(expected_messages.begin(), expected_messages.end() - 1),
              reports);
  }
}

// Reported times cross into more digits, go back and start negative.
TEST_F(TicksToKlinesTest, SkipReportsShowEachTimeInDecimal) {
  std::vector<TickData> ticks;
  // Each doubled time is accepted once and reported once; the lone 5 is reported for going back.
  // The next report's digits are made by adding to the previous ones where possible: 1099 to 1100
  // carries in place, while 99 to 100 needs one more digit, 5 is smaller than 1100, and 9 follows
  // a negative number, so these are formatted anew.
  for (const int64_t t : {9, 9, 99, 99, 100, 100, 1099, 1099, 1100, 1100, 5, 99999, 99999,
                          100000, 100000}) {
    ticks.push_back(MakeTick(t, 1));
  }
  ticks.insert(ticks.begin(), MakeTick(-12, 1));
  convertTicksToKline(link_, ticks.data(), static_cast<int32_t>(ticks.size()),
                      *FindPeriodConfig("min1"), &bars_);
  std::vector<std::string> expected;
  for (const char* t : {"-12", "9", "99", "100", "1099", "1100", "5", "99999", "100000"}) {
    expected.push_back(msg::kConvertTicksOutOfOrderPrefix + std::string(t));
  }
  EXPECT_EQ(host_.messages(), expected);
}

TEST_F(TicksToKlinesTest, EqualTimesKeepTheirInputOrderSoTheFirstInTheArrayIsKept) {
  // Out of order overall, so the sort runs; the two ticks at 09:00:05 must stay in order.
  const std::vector<TickData> ticks = {MakeTick(At(9, 0, 30), 5), MakeTick(At(9, 0, 5), 111),
                                       MakeTick(At(9, 0, 5), 222), MakeTick(At(9, 0, 1), 7)};
  const auto bars = Data(ticks, "min1");
  ASSERT_EQ(bars.size(), 1u);
  EXPECT_EQ(bars[0].h, 111);
  EXPECT_EQ(bars[0].tc, 3);
}

TEST_F(TicksToKlinesTest, CallerArrayIsNotModified) {
  // The times run backwards on purpose, so that the ticks need reordering and a sort done in the
  // caller's array would show.
  std::vector<TickData> ticks = {MakeTick(At(9, 3, 0), 1), MakeTick(At(9, 1, 0), 2)};
  const auto copy = ticks;
  Data(ticks, "min1");
  EXPECT_EQ(0, std::memcmp(ticks.data(), copy.data(), ticks.size() * sizeof(TickData)));
}

TEST_F(TicksToKlinesTest, PeriodLookupTypeCodesAndDayRow) {
  std::vector<TickData> ticks;
  // One tick a second for 300 seconds fills 5 minute buckets or 60 five-second ones.
  for (int i = 0; i < 300; ++i) ticks.push_back(MakeTick(At(9, 0, 0) + i, 100 + i % 5));
  const auto min1 = Data(ticks, "min1");
  const auto type = Data(ticks, "KLineM1");
  const auto day = Data(ticks, "Day");
  ASSERT_EQ(min1.size(), 5u);
  ASSERT_EQ(type.size(), min1.size());
  ASSERT_EQ(day.size(), min1.size());
  EXPECT_EQ(0, std::memcmp(type.data(), min1.data(), min1.size() * sizeof(KlineData)));
  // The "Day" row yields the same one-minute bars, not one bar for the whole day.
  EXPECT_EQ(0, std::memcmp(day.data(), min1.data(), min1.size() * sizeof(KlineData)));
  EXPECT_EQ(Data(ticks, "sec5").size(), 60u);

  host_.Clear();
  int32_t result = -1;
  // The lookup distinguishes upper and lower case, so "MIN1" is unknown although "min1" is a
  // period.
  EXPECT_TRUE(Data(ticks, "MIN1", &result).empty());
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(host_.HasMessage(std::string(msg::kTicksToBarsPeriodUnsupportedPrefix) + "MIN1"));
}

TEST_F(TicksToKlinesTest, SuccessMessageNamesPeriodBarsAndTicks) {
  // The tick count in the message is the number passed in, 3, including the repeated tick that was
  // skipped; the bar count is 2.
  Data({MakeTick(At(9, 0, 0), 1), MakeTick(At(9, 0, 0), 1), MakeTick(At(9, 2, 0), 1)}, "KLineM1");
  EXPECT_TRUE(host_.HasMessage(std::string(msg::kDataTicksSuccessPrefix) + "KLineM1" +
                               msg::kDataTicksSuccessCountSep + "2" +
                               msg::kDataTicksSuccessTickCountSep + "3" +
                               msg::kDataTicksSuccessSuffix));
}

TEST_F(TicksToKlinesTest, ArgumentChecksInOrderAndOutAlwaysNulled) {
  const TickData tick = MakeTick(At(9, 0, 0), 1);
  const TickData negative = MakeTick(-3, 1);
  struct Case {
    const char* period;
    const TickData* ticks;
    int32_t count;
    std::string message;
  } cases[] = {
      {nullptr, &tick, 1, msg::kDataTicksPeriodEmpty},
      {"", nullptr, 0, msg::kDataTicksPeriodEmpty},
      {"min1", nullptr, 0, msg::kDataTicksCountNotPositive},  // count before pointer
      {"min1", &tick, -1, msg::kDataTicksCountNotPositive},
      {"min1", nullptr, 1, msg::kDataTicksArrayNull},
      {"min2", &tick, 1, std::string(msg::kTicksToBarsPeriodUnsupportedPrefix) + "min2"},
      {"min1", &negative, 1, msg::kTicksToBarsEmpty},
  };
  for (const Case& c : cases) {
    host_.Clear();
    // Set again for each case, so that a null left by the previous case cannot hide a call that
    // does not write it.
    KlineData* out = reinterpret_cast<KlineData*>(0x10);
    EXPECT_EQ(DataTicksToKlines(link_, c.period, c.ticks, c.count, &out), 0);
    EXPECT_EQ(out, nullptr);
    EXPECT_TRUE(host_.HasMessage(c.message)) << c.count;
  }
}

}  // namespace
}  // namespace torva
