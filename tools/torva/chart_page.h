// The chart page: an HTML file with the charting library inlined, candles with volume in
// a pane of its own, an OHLC, volume and turnover readout under the cursor and a choice of
// instrument. Static pages carry their bars and open offline; a live page receives its
// bars from the server that serves it (server-sent events at "events", see live_chart.h).
#ifndef TORVA_TOOLS_TORVA_CHART_PAGE_H_
#define TORVA_TOOLS_TORVA_CHART_PAGE_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "tools/torva/chart_points.h"

namespace torva::tool {

// Candle colours: red for a rising bar as Chinese futures users read it, or the other way.
enum class CandleColours { kRedUp, kGreenUp };

struct ChartInstrument {
  std::string name;
  std::string note;                // what happened to its bars (DescribeChartPoints)
  std::vector<ChartPoint> points;  // in axis order
};

struct ChartPageInput {
  std::string title;                     // UTF-8, page title and heading
  std::vector<ChartInstrument> instruments;  // the first is shown first
  bool seconds_visible = false;          // axis labels with seconds (5-second bars)
  CandleColours colours = CandleColours::kRedUp;
  bool live = false;                     // bars arrive from the serving host
};

// The page as text (UTF-8).
std::string BuildChartPage(const ChartPageInput& input);
// Builds the page and writes it to `path` (binary, UTF-8). False with `error` filled
// when the tool was built without the charting library or the file cannot be written.
bool WriteChartPage(const std::string& path, const ChartPageInput& input, std::string* error);
// False with `error` filled when the tool was built without the charting library.
bool ChartLibraryPresent(std::string* error);

// The rows of `points` from index `from` on as a JSON array text.
std::string ChartRowsJson(const std::vector<ChartPoint>& points, size_t from = 0);

// Pieces of the page, generated at build time from tools/torva/chart/ and the
// lightweight-charts package (chart_assets.cc).
std::string_view ChartTemplate();
std::string_view ChartLibraryScript();
std::string_view ChartLibraryVersion();

}  // namespace torva::tool

#endif  // TORVA_TOOLS_TORVA_CHART_PAGE_H_
