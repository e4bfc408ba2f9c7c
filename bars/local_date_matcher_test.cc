#include "bars/local_date_matcher.h"

#include <string>

#include <gtest/gtest.h>

#include "platform/platform.h"

namespace torva {
namespace {

TEST(LocalDateMatcherTest, AgreesWithTheUncachedConversion) {
  const int64_t start = platform::MakeLocalTime(2024, 12, 30, 22, 0, 0);
  for (const char* date : {"20241231", "20250101", "20241230"}) {
    LocalDateMatcher matcher(date);
    // Forward, backward and jumping times across several midnights.
    for (int64_t step : {int64_t{1} * 997, int64_t{-1} * 613, int64_t{86400} + 1}) {
      for (int i = 0; i < 400; ++i) {
        const int64_t t = start + step * i + (step < 0 ? 3 * 86400 : 0);
        std::string text;
        ASSERT_TRUE(LocalDateText(t, &text));
        EXPECT_EQ(matcher.Matches(static_cast<uint64_t>(t)), text == date) << t << " " << date;
      }
    }
  }
}

TEST(LocalDateMatcherTest, BoundariesAndUnconvertibleTimes) {
  LocalDateMatcher matcher("20250102");
  const int64_t midnight = platform::MakeLocalTime(2025, 1, 2, 0, 0, 0);
  EXPECT_FALSE(matcher.Matches(static_cast<uint64_t>(midnight - 1)));
  EXPECT_TRUE(matcher.Matches(static_cast<uint64_t>(midnight)));
  EXPECT_TRUE(matcher.Matches(static_cast<uint64_t>(midnight + 86399)));
  EXPECT_FALSE(matcher.Matches(static_cast<uint64_t>(midnight + 86400)));
  EXPECT_FALSE(matcher.Matches(UINT64_MAX));
  // Times at or above 2^63 match no day, not even the one their signed reading would
  // fall on where the runtime converts times before 1970 (-1 s is 19700101 07:59:59 here).
  for (const char* day : {"19700101", "19691231"}) {
    LocalDateMatcher other(day);
    for (uint64_t t : {UINT64_MAX, UINT64_MAX - 3600, uint64_t{1} << 63, (uint64_t{1} << 63) + 1}) {
      EXPECT_FALSE(other.Matches(t)) << day << " " << t;
    }
  }
  EXPECT_TRUE(LocalDateMatcher("19700101").Matches(0));  // the day itself is there
  std::string text;
  EXPECT_TRUE(LocalDateText(midnight, &text));
  EXPECT_EQ(text, "20250102");
}

}  // namespace
}  // namespace torva
