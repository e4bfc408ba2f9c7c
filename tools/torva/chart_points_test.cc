#include "tools/torva/chart_points.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace torva::tool {
namespace {

// The tests run with TZ=CST-8. Wall-clock seconds of a local date and time, and the
// stored time of it.
constexpr int64_t kDay = 86400;
constexpr int64_t kMonday20260302 = 20514;  // days since 1970 of 2026-03-02, a Monday
int64_t Wall(int64_t days, int hour, int minute) { return days * kDay + hour * 3600 + minute * 60; }
int64_t Stored(int64_t wall) { return wall - 8 * 3600; }

TEST(ChartPointsTest, NightBarsGoToTheEveningTheyTradedOn) {
  struct Case {
    int64_t stamped_day;  // the trading day the bar carries
    int hour, minute;
    int64_t axis_day;     // the calendar day it traded on
  } cases[] = {
      {kMonday20260302, 21, 5, kMonday20260302 - 3},      // Monday's night: Friday evening
      {kMonday20260302, 0, 30, kMonday20260302 - 2},      // after midnight: Saturday
      {kMonday20260302, 9, 0, kMonday20260302},           // the day session stays
      {kMonday20260302, 15, 0, kMonday20260302},
      {kMonday20260302 + 1, 21, 0, kMonday20260302},      // Tuesday's night: Monday evening
      {kMonday20260302 + 1, 2, 29, kMonday20260302 + 1},  // after midnight: Tuesday itself
      {kMonday20260302 + 1, 18, 0, kMonday20260302},      // 18:00 counts as evening
      {kMonday20260302 + 1, 5, 59, kMonday20260302 + 1},
  };
  for (const Case& c : cases) {
    const int64_t stored = Stored(Wall(c.stamped_day, c.hour, c.minute));
    EXPECT_EQ(SessionAxisSeconds(stored, false), Wall(c.axis_day, c.hour, c.minute))
        << c.stamped_day << " " << c.hour << ":" << c.minute;
    EXPECT_EQ(SessionAxisSeconds(stored, true), Wall(c.stamped_day, c.hour, c.minute));
  }
}

KlineData BarAt(int64_t stored, double close) {
  KlineData bar{};
  bar.t = static_cast<uint64_t>(stored);
  bar.o = bar.h = bar.l = bar.c = close;
  bar.v = 1;
  return bar;
}

// Whole weeks of sessions as a recorder stores them (real order, trading-day dates), with
// partial bars repeated: every bar comes back once, at the time it traded, in that order.
TEST(ChartPointsTest, SeededSessionsComeBackInTradingOrder) {
  for (unsigned seed = 1; seed <= 40; ++seed) {
    std::mt19937 random(seed);
    std::vector<KlineData> stored;
    std::vector<int64_t> traded;  // the model: calendar wall clock of each distinct bar
    std::vector<double> last_close;
    size_t night = 0, repeats = 0;
    auto add = [&](int64_t stamped_day, int64_t traded_day, int hour, int minute) {
      if (random() % 3 == 0) return;  // minutes without trading
      const double close = static_cast<double>(random() % 1000);
      stored.push_back(BarAt(Stored(Wall(stamped_day, hour, minute)), close));
      traded.push_back(Wall(traded_day, hour, minute));
      last_close.push_back(close);
      night += stamped_day != traded_day;
      if (random() % 10 == 0) {  // a partial bar followed by the completed one
        last_close.back() = close + 1;
        stored.push_back(BarAt(Stored(Wall(stamped_day, hour, minute)), close + 1));
        ++repeats;
      }
    };
    for (int64_t day = kMonday20260302; day < kMonday20260302 + 12; ++day) {
      const int weekday = static_cast<int>((day + 4) % 7);  // 0 = Sunday
      if (weekday == 0 || weekday == 6) continue;
      const int64_t evening = weekday == 1 ? day - 3 : day - 1;
      for (int m = 0; m < 180; m += 7) add(day, evening, 21 + m / 60, m % 60);
      for (int m = 0; m < 150; m += 11) add(day, evening + 1, m / 60, m % 60);
      for (int m = 0; m < 360; m += 13) add(day, day, 9 + m / 60, m % 60);
    }
    ChartPointStats stats;
    const std::vector<ChartPoint> points = MakeChartPoints(stored.data(), stored.size(), &stats);
    ASSERT_EQ(points.size(), traded.size()) << "seed " << seed;
    EXPECT_EQ(stats.stored, stored.size());
    EXPECT_EQ(stats.shown, traded.size());
    EXPECT_EQ(stats.replaced, repeats) << "seed " << seed;
    size_t moved = 0;
    for (size_t i = 0; i < points.size(); ++i) {
      ASSERT_EQ(points[i].axis, traded[i]) << "seed " << seed << " bar " << i;
      EXPECT_EQ(points[i].bar.c, last_close[i]) << "seed " << seed << " bar " << i;
      moved += points[i].axis / kDay != (static_cast<int64_t>(points[i].bar.t) + 8 * 3600) / kDay;
    }
    EXPECT_EQ(stats.night, moved);
    EXPECT_LE(stats.night, night);  // after-midnight bars of Tuesday to Friday stay put
  }
}

TEST(ChartPointsTest, DailyBarsKeepTheirDatesAndBadBarsAreCounted) {
  std::vector<KlineData> bars = {BarAt(Stored(Wall(kMonday20260302, 0, 0)), 1),
                                 BarAt(Stored(Wall(kMonday20260302 + 1, 0, 0)), 2)};
  ChartPointStats stats;
  auto points = MakeChartPoints(bars.data(), bars.size(), &stats);
  ASSERT_EQ(points.size(), 2u);
  EXPECT_EQ(points[0].axis, Wall(kMonday20260302, 0, 0));
  EXPECT_EQ(points[0].trading_day, 20260302);
  EXPECT_EQ(stats.night, 0u);

  bars.push_back(BarAt(Stored(Wall(kMonday20260302, 9, 0)), std::nan("")));
  points = MakeChartPoints(bars.data(), bars.size(), &stats);
  EXPECT_EQ(stats.unreadable, 1u);
  EXPECT_EQ(points.size(), 2u);
  EXPECT_EQ(points[1].axis, Wall(kMonday20260302 + 1, 0, 0));
  EXPECT_EQ(DescribeChartPoints(stats), "3 bars, 1 left out as unreadable, 2 shown");
}

}  // namespace
}  // namespace torva::tool
