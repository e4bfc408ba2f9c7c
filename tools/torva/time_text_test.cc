/*
 * Checks the time conversions against one known instant and one negative time; the expected values
 * hold only in a UTC+8 zone.
 */
#include "tools/torva/time_text.h"

#include <gtest/gtest.h>

namespace torva::tool {
namespace {

// The tests run with TZ=CST-8 (UTC+8, no daylight saving).
constexpr int64_t kMarch2At0900 = 1772413200;  // 2026-03-02 09:00:00 +08:00

TEST(TimeTextTest, LocalTimesAndDates) {
  EXPECT_EQ(FormatLocalTime(kMarch2At0900), "2026-03-02 09:00:00");
  EXPECT_EQ(FormatLocalTime(kMarch2At0900 + 1, 500), "2026-03-02 09:00:01.500");
  // 09:00 plus 15 hours is exactly 00:00, so the date must already be the next day.
  EXPECT_EQ(LocalDateText(kMarch2At0900 + 15 * 3600), "20260303");  // midnight local
  EXPECT_EQ(LocalWallSeconds(kMarch2At0900), kMarch2At0900 + 8 * 3600);
}

TEST(TimeTextTest, UnconvertibleTimesPrintAsNumbers) {
  EXPECT_EQ(FormatLocalTime(-5), "-5");
  EXPECT_EQ(LocalDateText(-5), "");
  EXPECT_EQ(LocalWallSeconds(-5), -5);
}

}  // namespace
}  // namespace torva::tool
