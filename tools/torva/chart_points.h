// Stored bars as points of a chart's time axis. The axis runs on the calendar wall clock
// (local time counted as if it were UTC), in the order trading really happened.
//
// Bars of the night trading hours carry the date of the trading day they belong to, not
// the calendar date: the bar of 21:05 on Friday evening is stamped Monday 21:05, the bar of
// 00:30 after midnight Monday 00:30. In stored order they follow that trading day's day
// session. On the axis an evening bar (18:00 and later) goes to the weekday before its
// trading day and a bar after midnight (before 06:00) to the day after that weekday, so
// Monday's night bars land on Friday 21:05 and Saturday 00:30. Holidays are not known:
// the night before the first day after a holiday is placed on the weekday before it.
// A series whose bars all fall on midnight is a daily one and keeps its dates.
//
// Pure functions of their input and the process's time zone; thread-safe.
#ifndef TORVA_TOOLS_TORVA_CHART_POINTS_H_
#define TORVA_TOOLS_TORVA_CHART_POINTS_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "torva_ctp/records.h"

namespace torva::tool {

struct ChartPoint {
  int64_t axis = 0;         // calendar wall clock as seconds (see above)
  int64_t trading_day = 0;  // YYYYMMDD of the stored date
  KlineData bar{};
};

struct ChartPointStats {
  size_t stored = 0;        // bars given
  size_t shown = 0;         // points made
  size_t night = 0;         // bars moved to the evening or night before their trading day
  size_t replaced = 0;      // bars superseded by a later bar of the same time
  size_t unreadable = 0;    // bars with a price that is not a finite number, or no time
};

// The axis time of one stored bar time (seconds since 1970); `daily` leaves the date.
int64_t SessionAxisSeconds(int64_t stored_seconds, bool daily);

// One bar as a point (see SessionAxisSeconds).
ChartPoint MakeChartPoint(const KlineData& bar, bool daily);

// Points in axis order, one per axis time: a later bar of the same time replaces the
// earlier (a partial bar written at a session's end is followed by the completed one).
std::vector<ChartPoint> MakeChartPoints(const KlineData* bars, size_t count,
                                        ChartPointStats* stats);

// What happened to the bars, for the page and the terminal: "21 bars, 9 night bars moved
// to the calendar date they traded on, 1 replaced by a later bar of the same time".
std::string DescribeChartPoints(const ChartPointStats& stats);

// One point as the page's JSON row [axis, open, high, low, close, volume, turnover,
// trading day], prices in their shortest text.
std::string ChartPointJson(const ChartPoint& point);

}  // namespace torva::tool

#endif  // TORVA_TOOLS_TORVA_CHART_POINTS_H_
