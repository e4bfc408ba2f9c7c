// The synthetic market: determinism, the day's cumulative figures, the price walk's limits,
// trading hours and the night session's days.
#include "synthetic_market.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>

#include "trading_calendar.h"

namespace ctpsim {
namespace {

SimTime At(const char* text) { return *ParseSimTime(text); }

std::vector<MarketEvent> Take(SyntheticMarket* market, int n) {
  std::vector<MarketEvent> events(static_cast<std::size_t>(n));
  for (MarketEvent& e : events) EXPECT_TRUE(market->Next(&e));
  return events;
}

TEST(SyntheticMarketTest, SameSeedGivesTheSameTicksAndAnotherSeedDifferent) {
  SyntheticMarket a({"rb2510", "IF2501"}, 42, At("20250102-09:30:00"));
  SyntheticMarket b({"rb2510", "IF2501"}, 42, At("20250102-09:30:00"));
  SyntheticMarket c({"rb2510", "IF2501"}, 43, At("20250102-09:30:00"));
  const auto ea = Take(&a, 500), eb = Take(&b, 500), ec = Take(&c, 500);
  int differences = 0;
  for (std::size_t i = 0; i < ea.size(); ++i) {
    EXPECT_EQ(ea[i].time, eb[i].time);
    EXPECT_EQ(0, std::memcmp(&ea[i].tick, &eb[i].tick, sizeof(ea[i].tick)));
    differences += ea[i].tick.LastPrice != ec[i].tick.LastPrice ? 1 : 0;
  }
  EXPECT_GT(differences, 100);
}

TEST(SyntheticMarketTest, CumulativeFiguresAndBookStayConsistentWithinADay) {
  SyntheticMarket market({"cu2510"}, 5, At("20250102-09:00:00"));
  const auto events = Take(&market, 5000);
  const CThostFtdcDepthMarketDataField& first = events.front().tick;
  int volume = 0;
  double turnover = 0;
  double open_interest = first.OpenInterest;
  for (const MarketEvent& e : events) {
    const CThostFtdcDepthMarketDataField& t = e.tick;
    ASSERT_STREQ(t.TradingDay, "20250102");
    ASSERT_GE(t.Volume, volume);
    ASSERT_GE(t.Turnover, turnover);
    const int traded = t.Volume - volume;
    // Open interest moves by at most the volume traded since the previous tick.
    ASSERT_LE(std::fabs(t.OpenInterest - open_interest), traded + 1e-9);
    // Turnover grows by the traded volume at the last price times the contract size (5).
    ASSERT_NEAR(t.Turnover - turnover, traded * t.LastPrice * 5, 1e-6 * t.Turnover + 1e-6);
    volume = t.Volume;
    turnover = t.Turnover;
    open_interest = t.OpenInterest;
    // Prices on the 10-yuan grid, within the limits.
    ASSERT_EQ(std::fmod(t.LastPrice, 10.0), 0.0);
    ASSERT_LE(t.LastPrice, t.UpperLimitPrice);
    ASSERT_GE(t.LastPrice, t.LowerLimitPrice);
    ASSERT_EQ(t.PreSettlementPrice, first.PreSettlementPrice);
    ASSERT_EQ(t.OpenPrice, first.OpenPrice);
    ASSERT_LE(t.LowestPrice, t.LastPrice);
    ASSERT_GE(t.HighestPrice, t.LastPrice);
    ASSERT_EQ(t.SettlementPrice, DBL_MAX);
    ASSERT_EQ(t.AskPrice1 - t.BidPrice1, 10.0);
    ASSERT_EQ(t.BidPrice1 - t.BidPrice5, 40.0);
    ASSERT_TRUE(t.UpdateMillisec == 0 || t.UpdateMillisec == 500);
    ASSERT_GT(t.BidVolume1, 0);
  }
}

TEST(SyntheticMarketTest, ATickEvery500MillisecondsOnlyInTradingHours) {
  SyntheticMarket market({"IF2501"}, 1, At("20250102-11:29:58"));
  const auto events = Take(&market, 6);
  const char* expected[] = {"11:29:58", "11:29:58", "11:29:59", "11:29:59", "13:00:00",
                            "13:00:00"};
  const int expected_ms[] = {0, 500, 0, 500, 0, 500};
  for (int i = 0; i < 6; ++i) {
    EXPECT_STREQ(events[static_cast<std::size_t>(i)].tick.UpdateTime, expected[i]);
    EXPECT_EQ(events[static_cast<std::size_t>(i)].tick.UpdateMillisec, expected_ms[i]);
  }
}

TEST(SyntheticMarketTest, NightSessionBelongsToTheNextTradingDay) {
  struct Case {
    const char* start;
    const char* update_time;
    const char* trading_day;
    const char* action_day;
  };
  // au trades at night until 02:30.
  const Case cases[] = {
      {"20250102-21:00:00", "21:00:00", "20250103", "20250102"},  // Thursday night: Friday
      {"20250103-21:00:00", "21:00:00", "20250106", "20250103"},  // Friday night: Monday
      {"20250104-00:30:00", "00:30:00", "20250106", "20250104"},  // after midnight: Saturday
      {"20250104-03:00:00", "09:00:00", "20250106", "20250106"},  // closed until Monday
      {"20250103-15:00:00", "21:00:00", "20250106", "20250103"},  // afternoon close to night
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    SyntheticMarket market({"au2512"}, 3, At(c.start));
    MarketEvent e;
    ASSERT_TRUE(market.Next(&e));
    EXPECT_STREQ(e.tick.UpdateTime, c.update_time);
    EXPECT_STREQ(e.tick.TradingDay, c.trading_day);
    EXPECT_STREQ(e.tick.ActionDay, c.action_day);
  }
}

TEST(SyntheticMarketTest, ANewTradingDayStartsFromThePreviousClose) {
  SyntheticMarket market({"rb2510"}, 9, At("20250102-14:59:00"));
  MarketEvent e;
  CThostFtdcDepthMarketDataField last_of_day{};
  for (;;) {
    ASSERT_TRUE(market.Next(&e));
    if (std::strcmp(e.tick.TradingDay, "20250102") != 0) break;
    last_of_day = e.tick;
  }
  EXPECT_STREQ(e.tick.TradingDay, "20250103");
  EXPECT_STREQ(e.tick.UpdateTime, "21:00:00");
  EXPECT_EQ(e.tick.PreClosePrice, last_of_day.LastPrice);
  EXPECT_EQ(e.tick.PreOpenInterest, last_of_day.OpenInterest);
  EXPECT_LE(e.tick.Volume, 20);  // only the first tick's trades
  // Limits around the new settlement price (7% for rb), on the tick grid.
  EXPECT_NEAR(e.tick.UpperLimitPrice, e.tick.PreSettlementPrice * 1.07, 1.0);
  EXPECT_NEAR(e.tick.LowerLimitPrice, e.tick.PreSettlementPrice * 0.93, 1.0);
}

TEST(SyntheticMarketTest, AtTheLimitTheMissingSideIsTheLargestDouble) {
  // Walk long enough that some instrument reaches a limit: with a tiny limit it must.
  SyntheticMarket market({"zz2510"}, 11, At("20250102-09:00:00"));
  MarketEvent e;
  bool saw_limit = false;
  for (int i = 0; i < 200000 && !saw_limit; ++i) {
    ASSERT_TRUE(market.Next(&e));
    const CThostFtdcDepthMarketDataField& t = e.tick;
    if (t.LastPrice == t.UpperLimitPrice && t.AskPrice1 == DBL_MAX) {
      EXPECT_EQ(t.AskVolume1, 0);
      saw_limit = true;
    }
    if (t.LastPrice == t.LowerLimitPrice && t.BidPrice1 == t.LowerLimitPrice) {
      EXPECT_EQ(t.BidPrice2, DBL_MAX);
      EXPECT_EQ(t.BidVolume2, 0);
      saw_limit = true;
    }
  }
  EXPECT_TRUE(saw_limit);
}

}  // namespace
}  // namespace ctpsim
