/*
 * Works from the files on disk to the points of a chart. RecordedInstruments only looks at file
 * names below the data directory and opens none of them, while ReadChartInstruments asks the
 * library session for the bars and turns them into points. The two are independent: the second
 * takes any list of names, whether or not it came from the first.
 */
#include "tools/torva/chart_source.h"

#include <algorithm>
#include <filesystem>

namespace torva::tool {

std::string PeriodIdOf(const std::string& period) {
  static const std::pair<const char*, const char*> kCodes[] = {
      {"KLineS5", "sec5"}, {"KLineM1", "min1"}, {"KLineM5", "min5"}, {"KLineD1", "Day"}};
  for (const auto& [code, id] : kCodes) {
    if (period == code) return id;
  }
  return period;
}

std::vector<std::string> RecordedInstruments(const std::string& data, const std::string& period,
                                             const std::string& day) {
  namespace fs = std::filesystem;
  const std::string id = PeriodIdOf(period);
  // With day "20260302" the sec5 suffix is "_20260302.sec5"; an empty day gives "_.sec5". Other
  // periods ignore the day, so min1 looks for ".min1".
  const std::string suffix = id == "sec5" ? "_" + day + ".sec5" : "." + id;
  std::vector<std::string> names;
  std::error_code ec;
  const fs::path folder = fs::path(data) / "KLineBinary" / id;
  // A missing or unreadable folder sets ec and ends the loop, so the result is an empty list
  // rather than an exception.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string file = it->path().filename().string();
    // The size test comes before the subtraction below so that it cannot wrap, and it also skips a
    // file whose name is nothing but the suffix.
    if (!it->is_regular_file(ec) || file.size() <= suffix.size() ||
        file.compare(file.size() - suffix.size(), suffix.size(), suffix) != 0) {
      continue;
    }
    const std::string name = file.substr(0, file.size() - suffix.size());
    names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<ChartInstrument> ReadChartInstruments(HostSession& session,
                                                  const std::vector<std::string>& instruments,
                                                  const std::string& period,
                                                  const std::string& day, int32_t last) {
  std::vector<ChartInstrument> result;
  for (const std::string& name : instruments) {
    LibraryArray<KlineData> bars(session.library());
    bars.set_count(session.service().GetKlines(name.c_str(), day.c_str(), period.c_str(), last,
                                               bars.out()));
    // Printed before the empty check, so that an instrument left out of the chart still shows what
    // the library said about it.
    session.PrintMessages();
    if (bars.empty()) continue;
    ChartInstrument instrument;
    instrument.name = name;
    ChartPointStats stats;
    instrument.points = MakeChartPoints(bars.begin(), bars.size(), &stats);
    instrument.note = DescribeChartPoints(stats);
    result.push_back(std::move(instrument));
  }
  return result;
}

}  // namespace torva::tool
