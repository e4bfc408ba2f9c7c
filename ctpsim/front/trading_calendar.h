// Trading hours and the trading-day rules of the simulated market.
//
// A product trades in day sessions (Monday to Friday) and, if it has one, a night session
// from 21:00 that may run past midnight. Night trading belongs to the next trading day:
// ticks from 18:00 carry the next business day (Friday night: Monday), ticks after midnight
// the business day after the previous calendar day (Saturday 01:00: Monday), and weekend
// daytime to the coming business day. ActionDay is the calendar day. Holidays are not modelled. Pure functions; thread-safe.
#ifndef CTPSIM_FRONT_TRADING_CALENDAR_H_
#define CTPSIM_FRONT_TRADING_CALENDAR_H_

#include <cstdint>
#include <optional>
#include <vector>

#include "civil_time.h"

namespace ctpsim {

struct SessionSpan {
  int begin_minute = 0;  // minutes after midnight
  int end_minute = 0;    // exclusive; above 1440 for a night session past midnight
};

struct TradingHours {
  std::vector<SessionSpan> day;              // e.g. 09:00-10:15, 10:30-11:30, 13:30-15:00
  std::optional<SessionSpan> night;          // e.g. 21:00-23:00 or 21:00-02:30 (end 1590)
};

bool IsBusinessDay(std::int64_t days);
std::int64_t NextBusinessDay(std::int64_t days);  // strictly after
std::int64_t PrevBusinessDay(std::int64_t days);  // strictly before

// Days (since 1970-01-01) of the trading day that a tick at t belongs to.
std::int64_t TradingDayOf(SimTime t);

// The calendar time of a tick known by its trading day and its time of day (the inverse of
// TradingDayOf for times within trading hours).
SimTime CalendarTimeOf(std::int64_t trading_day, SimTime time_of_day);

// Whether t lies in a trading session of the given hours.
bool IsTradingTime(const TradingHours& hours, SimTime t);

}  // namespace ctpsim

#endif  // CTPSIM_FRONT_TRADING_CALENDAR_H_
