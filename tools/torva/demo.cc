/*
 * Runs recording and verification as one straight sequence: check the options, start the
 * simulator, prepare the directory, record until the simulated end, then read the files back
 * through the same session. The delivered counts come from the process-wide EventSink, which the
 * recording fills, and are compared with what GetTicks returns from disk. Failures before or
 * during the recording return at once; later ones clear `ok` and add a line to `problems`, so the
 * tables and the remaining checks are still printed before the final verdict.
 */
#include "tools/torva/demo.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>

#include "civil_time.h"
#include "front_simulator.h"
#include "tools/torva/chart_page.h"
#include "tools/torva/chart_source.h"
#include "tools/torva/event_sink.h"
#include "tools/torva/record_tables.h"
#include "tools/torva/recorder.h"
#include "tools/torva/text_table.h"

namespace torva::tool {
namespace {

namespace fs = std::filesystem;

// Marks a directory as the demo's own, so that a later run may empty it.
constexpr const char* kMarkerFile = ".torva-demo";

// Starts from an empty directory: one left by an earlier demo is emptied; anything else
// that is not empty is left alone and refused.
bool PrepareDirectory(const std::string& directory, std::string* error) {
  // The error_code overloads keep file system failures from throwing. Their results are not
  // examined one by one; the marker check at the end decides.
  std::error_code ec;
  const fs::path root(directory);
  if (fs::exists(root, ec)) {
    if (!fs::is_directory(root, ec)) {
      *error = directory + " exists and is not a directory";
      return false;
    }
    // The marker alone grants permission to empty a directory. An existing empty directory without
    // it is accepted too, since there is nothing to lose.
    const bool ours = fs::exists(root / kMarkerFile, ec);
    if (!ours && !fs::is_empty(root, ec)) {
      *error = directory + " is not empty and was not made by torva demo; choose --dir";
      return false;
    }
    // This removes the old marker along with everything else, so it has to be written again below.
    for (const auto& entry : fs::directory_iterator(root, ec)) fs::remove_all(entry.path(), ec);
  }
  fs::create_directories(root, ec);
  std::ofstream(root / kMarkerFile) << "made by torva demo; emptied by the next run\n";
  // One test covers the whole preparation: if the directory could not be created or written to,
  // the marker is not there.
  if (!fs::exists(root / kMarkerFile, ec)) {
    *error = "cannot create " + directory;
    return false;
  }
  return true;
}

// Everything the demo can tell about its options before it touches the directory.
bool ValidateOptions(const DemoOptions& options, std::string* error) {
  // Both times are parsed first, but the chain below tests each for presence before comparing
  // them, so an unparsed time is never dereferenced. The speed test is written as a negated "above
  // 0" so that NaN fails it as well.
  const auto start = ctpsim::ParseSimTime(options.start);
  const auto end = ctpsim::ParseSimTime(options.end);
  if (options.instruments.empty()) {
    *error = "--instruments names no instrument";
  } else if (!start) {
    *error = "--start " + options.start + " is not YYYYMMDD-HH:MM:SS";
  } else if (!end) {
    *error = "--end " + options.end + " is not YYYYMMDD-HH:MM:SS";
  } else if (*end <= *start) {
    *error = "--end " + options.end + " is not after --start " + options.start;
  } else if (!(options.speed > 0) || !std::isfinite(options.speed)) {
    *error = "--speed must be above 0";
  } else {
    // Both the short identifiers and the type codes pass, as PeriodIdOf later maps the codes. This
    // loop holds the only successful return; every path to the end of the function has set *error.
    for (const char* period : {"sec5", "min1", "min5", "Day", "KLineS5", "KLineM1", "KLineM5",
                               "KLineD1"}) {
      if (options.chart_period == period) return true;
    }
    *error = "--chart-period " + options.chart_period + " is not sec5, min1, min5 or Day";
  }
  return false;
}

// Summary of one stored series in stored order. With count 0 the prices are all 0 and mean
// nothing.
struct BarStats {
  size_t count = 0;
  double low = 0;
  double high = 0;
  double first_open = 0;
  double last_close = 0;
};

BarStats StatsOf(const LibraryArray<KlineData>& bars) {
  BarStats stats;
  stats.count = bars.size();
  if (bars.empty()) return stats;
  // Low and high start from the first bar, not from 0: with lows of 3100 and 3090 a start at 0
  // would report 0 instead of 3090.
  stats.low = bars[0].l;
  stats.high = bars[0].h;
  stats.first_open = bars[0].o;
  stats.last_close = bars[bars.size() - 1].c;
  for (const KlineData& bar : bars) {
    stats.low = std::min(stats.low, bar.l);
    stats.high = std::max(stats.high, bar.h);
  }
  return stats;
}

}  // namespace

int RunDemo(const HostOptions& host, const DemoOptions& options, std::ostream& out) {
  InstallInterruptHandler();
  std::string error;
  if (!ValidateOptions(options, &error)) {
    std::cerr << "torva demo: " << error << "\n";
    // Status 2 stands for unusable options, 1 for a run that failed.
    return 2;
  }

  ctpsim::FrontConfig config;
  // Port 0 lets the system choose a free port, so the real address is known only from
  // front.address() after Start has succeeded.
  config.port = 0;
  config.instruments = options.instruments;
  config.seed = options.seed;
  config.speed = options.speed;
  config.start = options.start;
  ctpsim::FrontSimulator front(config);
  // Started before the directory is prepared, so a simulator that cannot start leaves the files of
  // an earlier demo untouched.
  if (!front.Start(&error)) {
    std::cerr << "torva demo: the front simulator cannot start: " << error << "\n";
    return 1;
  }
  // The directory is emptied only once the options have proved valid.
  if (!PrepareDirectory(options.directory, &error)) {
    std::cerr << "torva demo: " << error << "\n";
    return 1;
  }
  out << "torva demo: front simulator on " << front.address() << ", "
      << options.instruments.size() << " instruments, simulated " << options.start << " to "
      << options.end << " at " << options.speed << "x" << std::endl;

  auto session = HostSession::Load(host, 1);
  if (session == nullptr) return 1;
  const char* version = session->service().GetVersion();
  out << "library " << (version != nullptr ? version : "?") << ", recording into "
      << options.directory << " ..." << std::endl;

  RecordOptions record;
  // The recorder connects to the simulator as it would to any front, through its address.
  record.front = front.address();
  record.data = options.directory;
  record.instruments = options.instruments;
  record.tick_mode = 2;
  record.bar_mode = 2;
  record.format = 1;
  record.flush_seconds = 1;
  record.seconds = options.timeout_seconds;
  record.companion = options.companion;
  const std::string end = options.end;
  // The stop condition compares times as text. This works because the fixed-width form
  // YYYYMMDD-HH:MM:SS sorts in time order: "20260302-21:59:59" is below "20260302-22:00:00". The
  // lambda refers to locals, which outlive the call.
  const RecordOutcome outcome =
      RunRecording(*session, record, [&front, &end] { return front.simulated_time() >= end; });
  // Taken before Stop, so the summary reports the time the running simulator had reached.
  const std::string reached = front.simulated_time();
  front.Stop();
  // A failed recording ends here with its own status; nothing is read back or charted.
  if (outcome.exit_code != 0) return outcome.exit_code;

  EventSink& sink = EventSink::Instance();
  const InstrumentCounts totals = sink.totals();
  out << "recorded " << totals.ticks << " ticks and "
      << totals.bars_5s + totals.bars_60s + totals.bars_300s << " bars in "
      << FormatFixed(outcome.elapsed_seconds, 1) << " s (simulated time reached " << reached
      << ")\n\n";

  // An interrupted run still goes through all the checks and prints its tables, but can no longer
  // end as OK.
  bool ok = !outcome.interrupted;
  std::vector<std::string> problems;
  if (!outcome.companion_report.empty()) out << outcome.companion_report << "\n\n";
  if (!outcome.companion_ok) {
    ok = false;
    problems.push_back("the bus: see above");
  }

  // Ticks: every delivered tick must come back from the tick file of its trading day.
  TextTable ticks_table({"instrument", "trading_day", "delivered", "read_back", "first", "last"});
  const auto by_day = sink.ticks_by_day();
  // The key is the pair of instrument and trading day, so one instrument recorded across the start
  // of a night session gets two rows, each checked against its own day.
  for (const auto& [key, delivered] : by_day) {
    const auto& [instrument, day] = key;
    LibraryArray<TickData> ticks(session->library());
    ticks.set_count(session->service().GetTicks(instrument.c_str(), day.c_str(), 0, ticks.out()));
    // The comparison is by number: 500 delivered and 499 read back gives a problem line and exit
    // status 1.
    const bool match = ticks.size() == delivered;
    if (!match) {
      ok = false;
      problems.push_back(instrument + " " + day + ": " + std::to_string(delivered) +
                         " ticks delivered, " + std::to_string(ticks.size()) + " read back");
    }
    ticks_table.AddRow({instrument, day, std::to_string(delivered), std::to_string(ticks.size()),
                        ticks.empty() ? "" : FormatPrice(ticks[0].lp),
                        ticks.empty() ? "" : FormatPrice(ticks[ticks.size() - 1].lp)});
  }
  ticks_table.PrintAligned(out);
  out << "\n";

  // Bars: the stored 1- and 5-minute series of every instrument.
  TextTable bars_table({"instrument", "min1_bars", "min5_bars", "open", "low", "high", "close"});
  for (const std::string& instrument : options.instruments) {
    LibraryArray<KlineData> min1(session->library());
    // An empty day with a count of 0 asks for the whole stored series instead of one day or the
    // last few bars.
    min1.set_count(session->service().GetKlines(instrument.c_str(), "", "min1", 0, min1.out()));
    LibraryArray<KlineData> min5(session->library());
    min5.set_count(session->service().GetKlines(instrument.c_str(), "", "min5", 0, min5.out()));
    const BarStats stats = StatsOf(min1);
    // Either series being empty fails the instrument. The row is still added, with zeros for the
    // prices when min1 has no bars.
    if (stats.count == 0 || min5.empty()) {
      ok = false;
      problems.push_back(instrument + ": no stored bars read back");
    }
    bars_table.AddRow({instrument, std::to_string(stats.count), std::to_string(min5.size()),
                       FormatPrice(stats.first_open), FormatPrice(stats.low),
                       FormatPrice(stats.high), FormatPrice(stats.last_close)});
  }
  bars_table.PrintAligned(out);
  out << "\n";

  // The chart: every instrument, the first one shown first.
  const std::string& charted = options.instruments.front();
  ChartPageInput input;
  input.title = options.chart_period + " (torva demo, simulated " + options.start + " to " +
                options.end + ")";
  // Instruments without bars are left out of the result, which is why the sizes are compared below
  // before the page is written.
  input.instruments = ReadChartInstruments(*session, options.instruments, options.chart_period,
                                           "", 0);
  // Goes through PeriodIdOf so that "KLineS5" shows seconds just as "sec5" does.
  input.seconds_visible = PeriodIdOf(options.chart_period) == "sec5";
  const std::string chart_path = JoinPath(options.directory, "chart.html");
  if (input.instruments.size() != options.instruments.size()) {
    ok = false;
    problems.push_back("chart: not every instrument has " + options.chart_period + " bars");
  } else if (WriteChartPage(chart_path, input, &error)) {
    out << "chart: " << chart_path << " (" << options.chart_period << " bars of "
        << input.instruments.size() << " instruments, " << charted << " first: "
        << input.instruments.front().note << "; opens in a browser, no network needed)\n";
  } else {
    ok = false;
    problems.push_back("chart: " + error);
  }
  session->PrintMessages();

  // The printed commands can be pasted as they are; DAY is a placeholder for when no tick was
  // counted.
  out << "read back: torva ticks " << options.directory << " " << charted << " "
      << (by_day.empty() ? std::string("DAY") : by_day.begin()->first.second) << " --last 5\n";
  out << "           torva bars " << options.directory << " " << charted << " min5 --last 5\n";
  // `ok` was already cleared above; this only adds the reason to the list.
  if (outcome.interrupted) problems.push_back("interrupted");
  for (const std::string& problem : problems) out << "problem: " << problem << "\n";
  out << (ok ? "torva demo: OK" : "torva demo: FAILED") << std::endl;
  return ok ? 0 : 1;
}

}  // namespace torva::tool
