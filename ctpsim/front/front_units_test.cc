// Small pure pieces of the front and the client: calendar texts, addresses, request limits.
#include <gtest/gtest.h>

#include "civil_time.h"
#include "front_address.h"
#include "listen_address.h"
#include "request_limiter.h"
#include "sim_clock.h"
#include "trading_calendar.h"

namespace ctpsim {
namespace {

// 2024 is a leap year, so 29 February survives the round trip, while the same day in 2023 must be
// rejected below.
TEST(CivilTimeTest, ParseAndFormatRoundTripAndRejectBadTexts) {
  EXPECT_EQ(FormatSimTime(*ParseSimTime("20240229-23:59:59")), "20240229-23:59:59");
  EXPECT_EQ(FormatDate(DaysFromCivil({1970, 1, 1})), "19700101");
  EXPECT_EQ(Weekday(*ParseDate("20250103")), 5);  // Friday
  // Each text breaks one rule: a day the month lacks, hour 24, a space for the dash, a date one
  // digit short, minute 60.
  for (const char* bad : {"20230229-10:00:00", "20250132-10:00:00", "20250101-24:00:00",
                          "20250101 10:00:00", "2025010-10:00:00", "20250101-10:60:00"}) {
    EXPECT_FALSE(ParseSimTime(bad).has_value()) << bad;
  }
  // Every second of a day, and the milliseconds within one, format as the parser reads.
  const SimTime day = *ParseSimTime("20250102-00:00:00");
  // The added second % 1000 gives the times varying milliseconds, yet the parsed text must equal
  // the whole second, so FormatTimeOfDay has to drop them and not round up.
  for (SimTime second = 0; second < 86400; ++second) {
    const std::string text = FormatTimeOfDay(day + second * kMsPerSecond + second % 1000);
    ASSERT_EQ(ParseTimeOfDay(text), second * kMsPerSecond) << text;
  }
}

// 2 January 2025 is a Thursday. 17:59:59 still belongs to it, 21:00 already to Friday, and Friday
// night through Sunday all map to Monday the 6th.
TEST(TradingCalendarTest, TradingDayOfEveryPartOfTheWeek) {
  const struct {
    const char* at;
    const char* trading_day;
  } cases[] = {
      {"20250102-09:00:00", "20250102"}, {"20250102-17:59:59", "20250102"},
      {"20250102-21:00:00", "20250103"}, {"20250103-00:30:00", "20250103"},
      {"20250103-21:00:00", "20250106"}, {"20250104-02:00:00", "20250106"},
      {"20250105-12:00:00", "20250106"}, {"20250106-01:00:00", "20250106"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatDate(TradingDayOf(*ParseSimTime(c.at))), c.trading_day) << c.at;
  }
  // And back: Monday's 21:00 is Friday evening, Monday's 00:30 is Saturday.
  const std::int64_t monday = *ParseDate("20250106");
  EXPECT_EQ(FormatSimTime(CalendarTimeOf(monday, 21 * 3600000)), "20250103-21:00:00");
  EXPECT_EQ(FormatSimTime(CalendarTimeOf(monday, 1800000)), "20250104-00:30:00");
}

// Time points are built from origin instead of being read again, so exact results can be expected:
// at speed 10, 50 real milliseconds add 500 to the start of 1000.
TEST(SimClockTest, RunsAtItsSpeedAndJumpsForward) {
  const auto origin = SimClock::Clock::now();
  SimClock clock(1000, 10.0, origin);
  EXPECT_EQ(clock.Now(origin), 1000);
  EXPECT_EQ(clock.Now(origin + std::chrono::milliseconds(50)), 1500);
  clock.Advance(60000);
  EXPECT_EQ(clock.Now(origin), 61000);
  // 100 simulated milliseconds at speed 10 take 10 real ones, plus the one clock unit Until adds
  // against rounding down.
  EXPECT_EQ(clock.Until(61000 + 100, origin), std::chrono::milliseconds(10) +
                                                  SimClock::Clock::duration(1));
  EXPECT_EQ(clock.Until(0, origin), SimClock::Clock::duration::zero());
}

TEST(FrontAddressTest, Forms) {
  const struct {
    const char* text;
    bool ok;
    const char* host;
    int port;
  } cases[] = {
      {"tcp://127.0.0.1:41213", true, "127.0.0.1", 41213},
      {"tcp://localhost:1/", true, "localhost", 1},
      {"tcp6://::1:41213", true, "::1", 41213},
      {"tcp://[::1]:7", true, "::1", 7},
      {"ssl://127.0.0.1:41213", false, "", 0},
      {"tcp://127.0.0.1", false, "", 0},
      {"tcp://127.0.0.1:0", false, "", 0},
      {"tcp://127.0.0.1:65536", false, "", 0},
      {"tcp://:80", false, "", 0},
      {"tcp://h:8x", false, "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto a = ParseFrontAddress(c.text);
    // ASSERT leaves the test on a mismatch, before an empty result could be dereferenced below.
    ASSERT_EQ(a.has_value(), c.ok);
    if (c.ok) {
      EXPECT_EQ(a->host, c.host);
      EXPECT_EQ(a->port, c.port);
    }
  }
  EXPECT_FALSE(ParseFrontAddress(nullptr).has_value());
}

TEST(ListenAddressTest, Forms) {
  EXPECT_EQ(ParseListenAddress("127.0.0.1:41213")->port, 41213);
  // Without a colon the whole text is the port and the host keeps its default.
  EXPECT_EQ(ParseListenAddress("0")->host, "127.0.0.1");
  EXPECT_EQ(ParseListenAddress("[::1]:5")->host, "::1");
  EXPECT_EQ(ParseListenAddress("0.0.0.0:0")->port, 0);
  for (const char* bad : {"", ":5", "h:", "h:70000", "h:12a", "h:123456"}) {
    EXPECT_FALSE(ParseListenAddress(bad).has_value()) << bad;
  }
}

TEST(RequestLimiterTest, PerSecondAndPendingLimits) {
  RequestLimiter limiter;
  const auto t0 = RequestLimiter::Clock::now();
  EXPECT_EQ(limiter.Admit(t0), 0);  // no limits
  limiter.Reset();
  limiter.SetLimits(2, 3);
  EXPECT_EQ(limiter.Admit(t0), 0);
  EXPECT_EQ(limiter.Admit(t0), 0);
  // At 999 ms both requests from t0 still fill the second. This refusal must not count as pending,
  // or the next call would already meet the limit of three.
  EXPECT_EQ(limiter.Admit(t0 + std::chrono::milliseconds(999)), -3);
  EXPECT_EQ(limiter.Admit(t0 + std::chrono::seconds(1)), 0);  // a second later
  EXPECT_EQ(limiter.Admit(t0 + std::chrono::seconds(5)), -2);  // three unanswered
  // One answer lowers the pending count from 3 to 2, leaving room for exactly one more request.
  limiter.Answered();
  EXPECT_EQ(limiter.Admit(t0 + std::chrono::seconds(5)), 0);
  // Three requests are pending again here, so the Admit below passes only because Reset forgets
  // them.
  limiter.Reset();
  EXPECT_EQ(limiter.Admit(t0 + std::chrono::seconds(9)), 0);
}

}  // namespace
}  // namespace ctpsim
