// The live chart where cpp-httplib is not part of the build (the Windows cross build).
#include "tools/torva/live_chart.h"

namespace torva::tool {

bool LiveChartAvailable() { return false; }

std::unique_ptr<LiveChart> StartLiveChart(const LiveChartOptions& /*options*/,
                                          std::string* error) {
  *error = "this torva has no live chart (built without cpp-httplib, as Windows builds are)";
  return nullptr;
}

}  // namespace torva::tool
