// The bars a chart shows, read from a data directory through the library.
// Single-threaded: the command's thread, with a session whose Init has run.
#ifndef TORVA_TOOLS_TORVA_CHART_SOURCE_H_
#define TORVA_TOOLS_TORVA_CHART_SOURCE_H_

#include <cstdint>
#include <string>
#include <vector>

#include "tools/torva/chart_page.h"
#include "tools/torva/host_session.h"

namespace torva::tool {

// The short period identifier ("min1") of a period name or type code ("KLineM1"); the
// text itself when it is neither.
std::string PeriodIdOf(const std::string& period);

// Instruments with a binary bar file of `period` below `data`, sorted: "<I>.<period>"
// files, or for sec5 "<I>_<day>.sec5" (day empty: the file of the bar open at the end).
std::vector<std::string> RecordedInstruments(const std::string& data, const std::string& period,
                                             const std::string& day);

// The bars of each instrument (GetKlines with `day` and `last`) as chart points, in the
// order given; instruments without bars are left out. The library's messages are printed.
std::vector<ChartInstrument> ReadChartInstruments(HostSession& session,
                                                  const std::vector<std::string>& instruments,
                                                  const std::string& period,
                                                  const std::string& day, int32_t last);

}  // namespace torva::tool

#endif  // TORVA_TOOLS_TORVA_CHART_SOURCE_H_
