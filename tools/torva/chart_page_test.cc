#include "tools/torva/chart_page.h"

#include <gtest/gtest.h>

namespace torva::tool {
namespace {

constexpr uint64_t kMarch2At0900 = 1772413200;  // 2026-03-02 09:00:00 +08:00 (TZ=CST-8)
constexpr int64_t kWall0900 = 1772413200 + 8 * 3600;

KlineData Bar(uint64_t t, double o, double c, uint64_t v) {
  KlineData bar{};
  bar.t = t;
  bar.o = o;
  bar.h = std::max(o, c) + 1;
  bar.l = std::min(o, c) - 1;
  bar.c = c;
  bar.v = v;
  return bar;
}

TEST(ChartPageTest, InlinesTheLibraryAndTheBarsOnTheLocalClock) {
  if (ChartLibraryScript().empty()) GTEST_SKIP() << "built without the charting library";
  const KlineData bars[] = {Bar(kMarch2At0900, 3500, 3502, 10),
                            Bar(kMarch2At0900 + 60, 3502, 3499.5, 20)};
  ChartPageInput input;
  input.title = "rb2605 <min1>";
  input.summary = "2 bars </script>";
  input.bars = bars;
  input.count = 2;
  const std::string page = BuildChartPage(input);
  EXPECT_NE(page.find("createChart"), std::string::npos);
  EXPECT_NE(page.find(ChartLibraryScript().substr(0, 200)), std::string::npos);
  EXPECT_EQ(page.find("src=\"http"), std::string::npos);  // nothing fetched: opens offline
  EXPECT_NE(page.find("<title>rb2605 &lt;min1&gt;</title>"), std::string::npos);
  EXPECT_EQ(page.find("2 bars </script>"), std::string::npos);
  const std::string rows = "[[" + std::to_string(kWall0900) + ",3500,3503,3499,3502,10],[" +
                           std::to_string(kWall0900 + 60) + ",3502,3503,3498.5,3499.5,20]]";
  EXPECT_NE(page.find("var bars = " + rows + ";"), std::string::npos);
  for (const char* marker : {"@TITLE@", "@BARS@", "@SUMMARY@", "@LIBRARY@", "@SECONDS_VISIBLE@"}) {
    EXPECT_EQ(page.find(marker), std::string::npos) << marker;
  }
}

TEST(ChartPageTest, KeepsTheTimeAxisStrictlyIncreasing) {
  // A repeated time keeps the later bar; a time going back is dropped.
  const KlineData bars[] = {Bar(kMarch2At0900, 1, 2, 1), Bar(kMarch2At0900, 3, 4, 2),
                            Bar(kMarch2At0900 - 60, 5, 6, 3), Bar(kMarch2At0900 + 60, 7, 8, 4)};
  ChartPageInput input;
  input.bars = bars;
  input.count = 4;
  const std::string page = BuildChartPage(input);
  const std::string rows = "[[" + std::to_string(kWall0900) + ",3,5,2,4,2],[" +
                           std::to_string(kWall0900 + 60) + ",7,9,6,8,4]]";
  EXPECT_NE(page.find("var bars = " + rows + ";"), std::string::npos);
}

TEST(ChartPageTest, NoBarsGiveAnEmptySeries) {
  ChartPageInput input;
  EXPECT_NE(BuildChartPage(input).find("var bars = [];"), std::string::npos);
}

}  // namespace
}  // namespace torva::tool
