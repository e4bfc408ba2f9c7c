/*
 * Builds pages from hand-made bars and searches the resulting text for the exact pieces the page
 * script relies on. The bars go through the same MakeChartPoints and DescribeChartPoints as real
 * ones, so the expected rows and notes also pin those functions. The expected axis times hold only
 * when local time is eight hours ahead of UTC.
 */
#include "tools/torva/chart_page.h"

#include <gtest/gtest.h>

namespace torva::tool {
namespace {

constexpr uint64_t kMarch2At0900 = 1772413200;  // 2026-03-02 09:00:00 +08:00 (TZ=CST-8)
constexpr int64_t kWall0900 = 1772413200 + 8 * 3600;

// High and low are set one beyond the body: open 3500 and close 3502 give 3503 and 3499.
KlineData Bar(uint64_t t, double o, double c, uint64_t v) {
  KlineData bar{};
  bar.t = t;
  bar.o = o;
  bar.h = std::max(o, c) + 1;
  bar.l = std::min(o, c) - 1;
  bar.c = c;
  bar.v = v;
  bar.to = 1234.5;
  return bar;
}

ChartInstrument Instrument(const std::string& name, const std::vector<KlineData>& bars) {
  ChartInstrument instrument;
  instrument.name = name;
  ChartPointStats stats;
  instrument.points = MakeChartPoints(bars.data(), bars.size(), &stats);
  instrument.note = DescribeChartPoints(stats);
  return instrument;
}

TEST(ChartPageTest, InlinesTheLibraryAndEveryInstrument) {
  if (ChartLibraryScript().empty()) GTEST_SKIP() << "built without the charting library";
  ChartPageInput input;
  input.title = "rb2605 <min1>";
  // 14.43 has no exact binary form, yet the row expected below must read 14.43, and 13.43 for the
  // low.
  input.instruments = {Instrument("rb2605", {Bar(kMarch2At0900, 3500, 3502, 10),
                                             Bar(kMarch2At0900 + 60, 3502, 14.43f, 20)}),
                       Instrument("x</script>", {Bar(kMarch2At0900, 1, 2, 3)})};
  const std::string page = BuildChartPage(input);
  EXPECT_NE(page.find("createChart"), std::string::npos);
  // Compares only the beginning, since BuildChartPage rewrites any "</script" further on in the
  // library.
  EXPECT_NE(page.find(ChartLibraryScript().substr(0, 200)), std::string::npos);
  EXPECT_EQ(page.find("src=\"http"), std::string::npos);  // nothing fetched: opens offline
  EXPECT_NE(page.find("<title>rb2605 &lt;min1&gt;</title>"), std::string::npos);
  EXPECT_EQ(page.find("x</script>"), std::string::npos);   // cannot end the script early
  // Bars at 09:00 are not moved, so the axis is plain wall time and the last cell, the trading
  // day, is the same date.
  const std::string rows = "[[" + std::to_string(kWall0900) + ",3500,3503,3499,3502,10,1234.5," +
                           "20260302],[" + std::to_string(kWall0900 + 60) +
                           ",3502,3503,13.43,14.43,20,1234.5,20260302]]";
  EXPECT_NE(page.find("{\"name\":\"rb2605\",\"note\":\"2 bars\",\"bars\":" + rows + "}"),
            std::string::npos);
  EXPECT_NE(page.find("var up = '#ef5350', down = '#26a69a';"), std::string::npos);  // red up
  EXPECT_NE(page.find("var live = false;"), std::string::npos);
  // These are all the markers BuildChartPage fills; a new one belongs in this list too.
  for (const char* marker : {"@TITLE@", "@SERIES@", "@LIVE@", "@LIBRARY@", "@SECONDS_VISIBLE@",
                             "@UP@", "@DOWN@"}) {
    EXPECT_EQ(page.find(marker), std::string::npos) << marker;
  }
  input.colours = CandleColours::kGreenUp;
  EXPECT_NE(BuildChartPage(input).find("var up = '#26a69a', down = '#ef5350';"),
            std::string::npos);
}

// Needs no skip: without the library BuildChartPage still fills the other markers.
TEST(ChartPageTest, NoInstrumentsGiveAnEmptyList) {
  ChartPageInput input;
  input.live = true;
  const std::string page = BuildChartPage(input);
  EXPECT_NE(page.find("var series = [];"), std::string::npos);
  EXPECT_NE(page.find("var live = true;"), std::string::npos);
}

}  // namespace
}  // namespace torva::tool
