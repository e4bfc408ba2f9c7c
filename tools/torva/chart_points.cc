/*
 * Turns stored bars into points on the chart's time axis, which counts local wall-clock seconds.
 * Night bars are stored under their trading day, so SessionAxisSeconds moves them back to the
 * evening or early morning they traded. MakeChartPoints then sorts by axis time, keeps one point
 * per time and counts what it did; DescribeChartPoints puts those counts into words, and
 * ChartPointJson writes a point as a row.
 */
#include "tools/torva/chart_points.h"

#include <algorithm>
#include <cmath>

#include "tools/torva/record_tables.h"
#include "tools/torva/time_text.h"

namespace torva::tool {
namespace {

constexpr int64_t kDay = 86400;
constexpr int64_t kEveningStart = 18 * 3600;
constexpr int64_t kNightEnd = 6 * 3600;

// Rounds down where plain division rounds towards zero: -1 second is day -1, not day 0.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// 0 = Sunday ... 6 = Saturday; 1970-01-01 was a Thursday.
int WeekdayOf(int64_t days) { return static_cast<int>(((days % 7) + 11) % 7); }

// Steps over weekends only: the day before a Monday is the Friday, three days back.
int64_t WeekdayBefore(int64_t days) {
  int64_t before = days - 1;
  while (WeekdayOf(before) == 0 || WeekdayOf(before) == 6) --before;
  return before;
}

// The limit on t keeps the later casts to int64_t from turning negative.
bool Readable(const KlineData& bar) {
  return std::isfinite(bar.o) && std::isfinite(bar.h) && std::isfinite(bar.l) &&
         std::isfinite(bar.c) && std::isfinite(bar.to) &&
         bar.t <= static_cast<uint64_t>(INT64_MAX);
}

int64_t DateNumber(int64_t wall_seconds) {
  // Civil date of a wall-clock count (H. Hinnant's algorithm, inverse direction).
  const int64_t z = FloorDiv(wall_seconds, kDay) + 719468;
  // The Gregorian calendar repeats every 146097 days, which is 400 years. Years are counted from 1
  // March here, so a leap day falls at the end. Wall time 1772442000 is day 20514, giving z
  // 739982, era 5, doe 9497, yoe 26, doy 1 and mp 0: 20260302.
  const int64_t era = FloorDiv(z, 146097);
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const int64_t month = mp < 10 ? mp + 3 : mp - 9;
  // January and February end a year that began in March, so they belong to the next civil year.
  const int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  return year * 10000 + month * 100 + day;
}

}  // namespace

int64_t SessionAxisSeconds(int64_t stored_seconds, bool daily) {
  const int64_t wall = LocalWallSeconds(stored_seconds);
  // Daily bars sit at midnight, which the night rule below would take for early morning: Monday's
  // bar would land on Saturday.
  if (daily) return wall;
  const int64_t day = FloorDiv(wall, kDay);
  const int64_t time_of_day = wall - day * kDay;
  // A bar stored as Monday 21:00 moves to Friday 21:00.
  if (time_of_day >= kEveningStart) return WeekdayBefore(day) * kDay + time_of_day;
  // The early hours follow that evening: Monday 01:00 moves to Saturday 01:00, while Tuesday 01:00
  // stays where it is.
  if (time_of_day < kNightEnd) return (WeekdayBefore(day) + 1) * kDay + time_of_day;
  return wall;
}

ChartPoint MakeChartPoint(const KlineData& bar, bool daily) {
  ChartPoint point;
  const int64_t stored = static_cast<int64_t>(bar.t);
  point.axis = SessionAxisSeconds(stored, daily);
  // Taken from the stored time, not the axis, so a moved bar still shows its trading day.
  point.trading_day = DateNumber(LocalWallSeconds(stored));
  point.bar = bar;
  return point;
}

std::vector<ChartPoint> MakeChartPoints(const KlineData* bars, size_t count,
                                        ChartPointStats* stats) {
  *stats = ChartPointStats{};
  stats->stored = count;
  // Decided for the whole series: a single readable bar off midnight makes all of them intraday.
  // Unreadable bars have no say.
  bool daily = count > 0;
  for (size_t i = 0; i < count && daily; ++i) {
    daily = !Readable(bars[i]) || LocalWallSeconds(static_cast<int64_t>(bars[i].t)) % kDay == 0;
  }
  std::vector<ChartPoint> points;
  points.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    if (!Readable(bars[i])) {
      ++stats->unreadable;
      continue;
    }
    points.push_back(MakeChartPoint(bars[i], daily));
  }
  // Stable: bars of one axis time keep their stored order, and the last of them stays.
  std::stable_sort(points.begin(), points.end(),
                   [](const ChartPoint& a, const ChartPoint& b) { return a.axis < b.axis; });
  std::vector<ChartPoint> unique;
  unique.reserve(points.size());
  for (const ChartPoint& point : points) {
    if (!unique.empty() && unique.back().axis == point.axis) {
      unique.back() = point;
      ++stats->replaced;
    } else {
      unique.push_back(point);
    }
  }
  // Counted after duplicates are gone, and by date, so an early bar that kept its date is not
  // reported as moved.
  for (const ChartPoint& point : unique) {
    const int64_t wall = LocalWallSeconds(static_cast<int64_t>(point.bar.t));
    if (FloorDiv(point.axis, kDay) != FloorDiv(wall, kDay)) ++stats->night;
  }
  // The counts add up: stored = shown + replaced + unreadable.
  stats->shown = unique.size();
  return unique;
}

std::string DescribeChartPoints(const ChartPointStats& stats) {
  std::string text = std::to_string(stats.stored) + " bars";
  if (stats.night > 0) {
    text += ", " + std::to_string(stats.night) +
            " night bars moved to the calendar date they traded on";
  }
  if (stats.replaced > 0) {
    text += ", " + std::to_string(stats.replaced) + " replaced by a later bar of the same time";
  }
  if (stats.unreadable > 0) {
    text += ", " + std::to_string(stats.unreadable) + " left out as unreadable";
  }
  // Ten stored bars with one replaced read "10 bars, 1 replaced by a later bar of the same time, 9
  // shown".
  if (stats.shown != stats.stored) text += ", " + std::to_string(stats.shown) + " shown";
  return text;
}

// Cells are known by position alone, so a change of order here must be matched by whatever reads
// the rows.
std::string ChartPointJson(const ChartPoint& point) {
  const KlineData& bar = point.bar;
  std::string row = "[";
  for (const std::string& cell :
       {std::to_string(point.axis), FormatPrice(bar.o), FormatPrice(bar.h), FormatPrice(bar.l),
        FormatPrice(bar.c), std::to_string(bar.v), FormatPrice(bar.to),
        std::to_string(point.trading_day)}) {
    if (row.size() > 1) row += ',';
    row += cell;
  }
  return row + "]";
}

}  // namespace torva::tool
