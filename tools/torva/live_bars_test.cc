#include "tools/torva/live_bars.h"

#include <gtest/gtest.h>

#include <random>

namespace torva::tool {
namespace {

constexpr int64_t kMarch2At2100 = 1772413200 + 12 * 3600;  // stored 21:00 of a night session

// A viewer applies deltas as the page does: cut its rows at `from`, append the rest.
struct Viewer {
  LiveCursor cursor;
  std::map<std::string, std::vector<ChartPoint>> rows;
  void Take(LiveBars& bars) {
    for (const LiveDelta& delta : bars.TakeDeltas(&cursor)) {
      auto& mine = rows[delta.instrument];
      ASSERT_LE(delta.from, mine.size()) << delta.instrument;
      mine.resize(delta.from);
      mine.insert(mine.end(), delta.rows.begin(), delta.rows.end());
    }
  }
};

bool SameRows(const std::vector<ChartPoint>& a, const std::vector<ChartPoint>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].axis != b[i].axis || a[i].bar.c != b[i].bar.c || a[i].bar.v != b[i].bar.v ||
        a[i].bar.h != b[i].bar.h || a[i].bar.l != b[i].bar.l) {
      return false;
    }
  }
  return true;
}

TickData Tick(int64_t t, double price, uint32_t volume, double turnover) {
  TickData tick{};
  tick.t = t;
  tick.lp = price;
  tick.v = volume;
  tick.tt = turnover;
  return tick;
}

// Ticks and completed bars in the library's order (a new minute's first tick before the
// completion of the minute it ends, each completed bar twice, now and then a late bar of an
// earlier minute or a partial version of a bar before it), with viewers joining and taking deltas at random:
// every viewer holds what LiveBars holds, and that is the completed bars plus the bar the
// ticks since the last completion form.
TEST(LiveBarsTest, SeededSessionsReachEveryViewerWhole) {
  for (unsigned seed = 1; seed <= 30; ++seed) {
    std::mt19937 random(seed);
    LiveBars live;
    std::vector<Viewer> viewers(3);
    std::map<int64_t, KlineData> completed;  // the model, by stored minute
    KlineData forming{};
    bool has_forming = false;
    double turnover = 0, price = 3500;
    auto look = [&] {
      for (Viewer& viewer : viewers) {
        if (random() % 3 == 0) viewer.Take(live);
      }
    };
    for (int minute = 0; minute < 40; ++minute) {
      const int64_t start = kMarch2At2100 + 60 * minute;
      const int ticks = 1 + static_cast<int>(random() % 6);
      for (int k = 0; k < ticks; ++k) {
        price += static_cast<double>(random() % 7) - 3;
        const uint32_t volume = random() % 9;
        turnover += volume * price;
        live.OnTick("rb2605", Tick(start + k * 5, price, volume, turnover));
        if (k == 0 && has_forming) {  // the first tick of a minute completes the one before
          completed[static_cast<int64_t>(forming.t)] = forming;
          if (random() % 4 == 0) {  // a partial version of the bar first, then the bar
            KlineData partial = forming;
            partial.c += 2;
            live.OnBar("rb2605", partial);
            look();
          }
          live.OnBar("rb2605", forming);
          live.OnBar("rb2605", forming);  // the daily row reports the same bar
        }
        if (k == 0) {
          forming = KlineData{};
          forming.t = static_cast<uint64_t>(start);
          forming.o = forming.h = forming.l = price;
          has_forming = true;
        }
        forming.h = std::max(forming.h, price);
        forming.l = std::min(forming.l, price);
        forming.c = price;
        forming.v += volume;
        look();
      }
      if (minute > 3 && random() % 8 == 0) {  // a late correction of an earlier minute
        KlineData late = completed.begin()->second;
        late.c += 1;
        completed[static_cast<int64_t>(late.t)] = late;
        live.OnBar("rb2605", late);
        look();
      }
    }
    std::vector<ChartPoint> expected;
    for (const auto& [t, bar] : completed) expected.push_back(MakeChartPoint(bar, false));
    expected.push_back(MakeChartPoint(forming, false));
    const std::vector<ChartPoint> rows = live.Rows("rb2605");
    ASSERT_TRUE(SameRows(rows, expected)) << "seed " << seed;
    for (Viewer& viewer : viewers) {
      viewer.Take(live);
      EXPECT_TRUE(SameRows(viewer.rows["rb2605"], rows)) << "seed " << seed;
    }
    Viewer late_joiner;
    late_joiner.Take(live);
    EXPECT_TRUE(SameRows(late_joiner.rows["rb2605"], rows)) << "seed " << seed;
  }
}

TEST(LiveBarsTest, FiveSecondBarsFormTheMinuteOnlyWithoutTicks) {
  LiveBars live;
  KlineData five{};
  five.t = static_cast<uint64_t>(kMarch2At2100 + 5);
  five.o = five.h = five.l = five.c = 10;
  five.v = 3;
  live.OnFiveSecondBar("a", five);
  five.t += 5;
  five.h = 12;
  five.c = 11;
  live.OnFiveSecondBar("a", five);
  auto rows = live.Rows("a");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].bar.t, static_cast<uint64_t>(kMarch2At2100));
  EXPECT_EQ(rows[0].bar.h, 12);
  EXPECT_EQ(rows[0].bar.c, 11);
  EXPECT_EQ(rows[0].bar.v, 6u);

  live.OnTick("b", Tick(kMarch2At2100, 20, 1, 100));
  live.OnFiveSecondBar("b", five);  // ticks seen: the 5-second bar adds nothing
  live.OnTick("b", Tick(kMarch2At2100 + 1, 21, 4294967295u, 90));  // a negative difference
  rows = live.Rows("b");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].bar.h, 21);
  EXPECT_EQ(rows[0].bar.v, 1u);
  EXPECT_EQ(rows[0].bar.to, 0);
}

TEST(LiveBarsTest, WaitEndsOnChangeAndOnStop) {
  LiveBars live;
  LiveCursor cursor;
  live.TakeDeltas(&cursor);
  EXPECT_TRUE(live.WaitForChange(cursor, std::chrono::milliseconds(1)));  // timed out
  live.OnTick("a", Tick(kMarch2At2100, 1, 1, 1));
  EXPECT_TRUE(live.WaitForChange(cursor, std::chrono::hours(1)));  // returns at once
  live.Stop();
  EXPECT_FALSE(live.WaitForChange(cursor, std::chrono::hours(1)));
}

}  // namespace
}  // namespace torva::tool
