/*
 * Merges completed one-minute bars with a forming bar built from smaller pieces, per instrument,
 * and hands each viewer the tail of rows it lacks. Incoming bars and ticks alter a series under
 * the mutex, and an accepted change raises the version counters and wakes waiters. A viewer
 * alternates WaitForChange and TakeDeltas on its own cursor, whose counters are compared with
 * those of the series.
 */
#include "tools/torva/live_bars.h"

#include <algorithm>
#include <cstdio>

namespace torva::tool {
namespace {

uint64_t MinuteStart(uint64_t seconds) { return seconds - seconds % 60; }

std::string ClockText(int64_t axis) {
  // The second modulo keeps a negative axis within the day: -60 gives 86340, shown as 23:59.
  const int64_t of_day = ((axis % 86400) + 86400) % 86400;
  char text[8];
  std::snprintf(text, sizeof(text), "%02d:%02d", static_cast<int>(of_day / 3600),
                static_cast<int>(of_day / 60 % 60));
  return text;
}

}  // namespace

// Both counters must rise: the series' own tells TakeDeltas which instrument to send, the shared
// one is what WaitForChange tests.
void LiveBars::Changed(Series& series) {
  ++series.version;
  ++version_;
  changed_.notify_all();
}

void LiveBars::OnBar(const std::string& instrument, const KlineData& bar) {
  const ChartPoint point = MakeChartPoint(bar, false);
  std::lock_guard<std::mutex> lock(mutex_);
  Series& series = series_[instrument];
  auto& completed = series.completed;
  if (completed.empty() || point.axis > completed.back().axis) {
    completed.push_back(point);
  } else if (point.axis == completed.back().axis) {
    completed.back() = point;
  } else {
    // Earlier than the newest completed bar: the viewers' past changes.
    auto at = std::lower_bound(completed.begin(), completed.end(), point.axis,
                               [](const ChartPoint& p, int64_t axis) { return p.axis < axis; });
    if (at != completed.end() && at->axis == point.axis) {
      *at = point;
    } else {
      completed.insert(at, point);
    }
    // A delta normally resends from the newest completed bar on, so a change further back needs a
    // new revision to make viewers reload from index 0.
    ++series.revision;
  }
  // A forming bar of a later minute stays, since the next minute's first tick may arrive before
  // this completion.
  if (series.forming && series.forming->axis <= point.axis) series.forming.reset();
  Changed(series);
}

void LiveBars::Feed(Series& series, const ChartPoint& piece) {
  // A piece older than the forming bar is merged into it too; the open stays that of the first
  // piece.
  if (series.forming && piece.axis <= series.forming->axis) {
    KlineData& bar = series.forming->bar;
    bar.h = std::max(bar.h, piece.bar.h);
    bar.l = std::min(bar.l, piece.bar.l);
    bar.c = piece.bar.c;
    bar.v += piece.bar.v;
    bar.to += piece.bar.to;
    bar.tc += piece.bar.tc;
  } else if (!series.completed.empty() && piece.axis <= series.completed.back().axis) {
    return;  // its minute is complete already
  } else {
    series.forming = piece;
  }
  Changed(series);
}

void LiveBars::OnTick(const std::string& instrument, const TickData& tick) {
  if (tick.t < 0) return;
  KlineData bar{};
  bar.t = MinuteStart(static_cast<uint64_t>(tick.t));
  bar.o = bar.h = bar.l = bar.c = tick.lp;
  // 4294967295 becomes -1 here and counts as volume 0.
  const int32_t volume = static_cast<int32_t>(tick.v);  // a difference: negative on a new day
  bar.v = volume > 0 ? static_cast<uint64_t>(volume) : 0;
  bar.tc = 1;
  std::lock_guard<std::mutex> lock(mutex_);
  Series& series = series_[instrument];
  series.ticks_seen = true;
  // The first tick only sets the base, as does a drop: after 100, a tick at 90 adds nothing and
  // the next is measured from 90.
  if (series.last_turnover >= 0 && tick.tt >= series.last_turnover) {
    bar.to = tick.tt - series.last_turnover;
  }
  series.last_turnover = tick.tt;
  Feed(series, MakeChartPoint(bar, false));
}

void LiveBars::OnFiveSecondBar(const std::string& instrument, const KlineData& bar) {
  KlineData piece = bar;
  piece.t = MinuteStart(bar.t);
  std::lock_guard<std::mutex> lock(mutex_);
  Series& series = series_[instrument];
  if (series.ticks_seen) return;  // the ticks tell the same, sooner
  Feed(series, MakeChartPoint(piece, false));
}

void LiveBars::Stop() {
  std::lock_guard<std::mutex> lock(mutex_);
  stopped_ = true;
  changed_.notify_all();
}

std::vector<ChartPoint> LiveBars::RowsOf(const Series& series) {
  std::vector<ChartPoint> rows = series.completed;
  // A forming bar not later than the last completed one is left out, which keeps the rows in axis
  // order.
  if (series.forming && (rows.empty() || series.forming->axis > rows.back().axis)) {
    rows.push_back(*series.forming);
  }
  return rows;
}

std::vector<ChartPoint> LiveBars::Rows(const std::string& instrument) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto it = series_.find(instrument);
  return it == series_.end() ? std::vector<ChartPoint>() : RowsOf(it->second);
}

std::vector<LiveDelta> LiveBars::TakeDeltas(LiveCursor* cursor) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<LiveDelta> deltas;
  for (const auto& [name, series] : series_) {
    LiveCursor::Seen& seen = cursor->seen[name];
    if (seen.version == series.version) continue;
    LiveDelta delta;
    delta.instrument = name;
    // With five completed bars held and six now present, `from` is 4: rows 4 and 5 are sent, then
    // the forming bar. A new viewer has version 0 and gets everything.
    const bool same_past = seen.version != 0 && seen.revision == series.revision;
    // The newest completed bar a viewer has may since have been replaced: send it again.
    delta.from = same_past && seen.completed > 0 ? seen.completed - 1 : 0;
    const std::vector<ChartPoint> rows = RowsOf(series);
    delta.rows.assign(rows.begin() + static_cast<std::ptrdiff_t>(std::min(delta.from, rows.size())),
                      rows.end());
    delta.note = std::to_string(series.completed.size()) + " completed bars";
    if (series.forming && rows.size() > series.completed.size()) {
      delta.note += ", forming " + ClockText(series.forming->axis);
    }
    seen.version = series.version;
    seen.revision = series.revision;
    seen.completed = series.completed.size();
    deltas.push_back(std::move(delta));
  }
  // Taken under the same lock as the rows, so a change made after this call makes the next wait
  // return at once.
  cursor->version = version_;
  return deltas;
}

bool LiveBars::WaitForChange(const LiveCursor& cursor, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait_for(lock, timeout, [&] { return stopped_ || version_ != cursor.version; });
  return !stopped_;
}

}  // namespace torva::tool
