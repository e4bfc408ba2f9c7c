/*
 * Runs the zone choice through a table of option and environment pairs, passing TZ as an argument
 * so the process environment plays no part.
 */
#include "tools/torva/time_zone.h"

#include <gtest/gtest.h>

namespace torva::tool {
namespace {

TEST(TimeZoneTest, OptionThenTzThenChinaStandardTime) {
  struct Case {
    const char* option;
    const char* environment;
    const char* zone;
    bool noted;
  } cases[] = {
      {"", nullptr, "CST-8", true},        {"", "", "CST-8", true},
      {"", "UTC0", "UTC0", false},         {"Asia/Tokyo", "UTC0", "Asia/Tokyo", false},
      {"UTC0", nullptr, "UTC0", false},
  };
  for (const Case& c : cases) {
    // The old text proves that the note is cleared when the user chose the zone.
    std::string note = "stale";
    EXPECT_EQ(ChooseTimeZone(c.option, c.environment, &note), c.zone) << c.option;
    EXPECT_EQ(!note.empty(), c.noted) << c.option;
    if (c.noted) {
      EXPECT_NE(note.find("China Standard Time"), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace torva::tool
