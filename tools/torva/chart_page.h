// The self-contained chart page: an HTML file with the charting library inlined, a
// candlestick series and a volume histogram of the given bars. Opens offline.
#ifndef TORVA_TOOLS_TORVA_CHART_PAGE_H_
#define TORVA_TOOLS_TORVA_CHART_PAGE_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "torva_ctp/records.h"

namespace torva::tool {

struct ChartPageInput {
  std::string title;    // UTF-8, shown as page title and heading
  std::string summary;  // UTF-8, shown beside the heading
  const KlineData* bars = nullptr;
  size_t count = 0;
  bool seconds_visible = false;  // axis labels with seconds (5-second bars)
};

// The page as text (UTF-8). Bars are placed on the local wall-clock time axis.
std::string BuildChartPage(const ChartPageInput& input);
// Builds the page and writes it to `path` (binary, UTF-8). False with `error` filled
// when the tool was built without the charting library or the file cannot be written.
bool WriteChartPage(const std::string& path, const ChartPageInput& input, std::string* error);

// Pieces of the page, generated at build time from tools/torva/chart/ and the
// lightweight-charts package (chart_assets.cc).
std::string_view ChartTemplate();
std::string_view ChartLibraryScript();
std::string_view ChartLibraryVersion();

}  // namespace torva::tool

#endif  // TORVA_TOOLS_TORVA_CHART_PAGE_H_
