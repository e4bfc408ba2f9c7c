/*
 * Checks the order and figures of the table's rows, then both kinds of lookup against them,
 * including texts that must find nothing.
 */
#include "bars/period_table.h"

#include <gtest/gtest.h>

#include <string>

namespace torva {
namespace {

TEST(PeriodTable, RowsInOrderWithTenHoursOfBars) {
  const auto& table = PeriodTable();
  const char* ids[] = {"sec5", "min1", "min5", "Day"};
  const int seconds[] = {5, 60, 60 * 5, 60};
  for (size_t i = 0; i < table.size(); ++i) {
    EXPECT_STREQ(table[i].periodId, ids[i]);
    EXPECT_EQ(table[i].seconds, seconds[i]);
    // For example, 5 * 7200 and 300 * 120 both give 36000; a changed length needs a changed count.
    EXPECT_EQ(table[i].seconds * table[i].barCount, 36000);
  }
}

// Case matters and a prefix is no match: "day" misses "Day", and "min15" misses "min1".
TEST(PeriodTable, LookupByIdOrTypeIsExact) {
  struct Case {
    const char* text;
    const char* expected_id;  // null: no row
  } cases[] = {
      {"sec5", "sec5"}, {"KLineS5", "sec5"}, {"min1", "min1"}, {"KLineM1", "min1"},
      {"KLineM5", "min5"}, {"Day", "Day"},   {"KLineD1", "Day"}, {"day", nullptr},
      {"DAY", nullptr},  {"Min1", nullptr},  {"", nullptr},     {"min15", nullptr},
  };
  for (const Case& c : cases) {
    const PeriodConfig* row = FindPeriodConfig(c.text);
    if (c.expected_id == nullptr) {
      EXPECT_EQ(row, nullptr) << c.text;
    } else {
      // Stops the test here, since the next check dereferences row.
      ASSERT_NE(row, nullptr) << c.text;
      EXPECT_STREQ(row->periodId, c.expected_id) << c.text;
    }
  }
  EXPECT_EQ(FindPeriodConfig(static_cast<const char*>(nullptr)), nullptr);
}

TEST(PeriodTable, LookupByTypeAloneIgnoresPeriodIds) {
  // Compares addresses, so a copy of the row would fail.
  EXPECT_EQ(FindPeriodConfigByType("KLineD1"), &PeriodTable()[3]);
  EXPECT_EQ(FindPeriodConfigByType("Day"), nullptr);
  EXPECT_EQ(FindPeriodConfigByType("sec5"), nullptr);
}

}  // namespace
}  // namespace torva
