// A live chart while recording: a small HTTP server that serves the chart page at "/" and
// pushes the one-minute bars at "/events" as server-sent events, each completed bar and
// the forming bar as it changes (LiveBars), so candles grow in the browser as the
// recording goes on. It listens on loopback unless the address names another host.
//
// Threads: the server runs on threads of its own from StartLiveChart to Finish; the
// RecordListener calls come from the market-data thread. Builds without cpp-httplib
// (Windows) have no live chart: LiveChartAvailable() is false there.
#ifndef TORVA_TOOLS_TORVA_LIVE_CHART_H_
#define TORVA_TOOLS_TORVA_LIVE_CHART_H_

#include <memory>
#include <string>
#include <vector>

#include "tools/torva/chart_address.h"
#include "tools/torva/chart_page.h"
#include "tools/torva/event_sink.h"

namespace torva::tool {

struct LiveChartOptions {
  ChartAddress address;
  std::string title;                     // UTF-8
  std::vector<std::string> instruments;  // selectable from the start, the first shown
  CandleColours colours = CandleColours::kRedUp;
};

class LiveChart : public RecordListener {
 public:
  // "http://HOST:PORT/" with the port really bound.
  virtual std::string url() const = 0;
  // Stops serving (open pages see the stream end); says what it served. Idempotent.
  virtual std::string Finish() = 0;
};

bool LiveChartAvailable();
// Starts serving; null with `error` filled when the address cannot be bound or this build
// has no live chart.
std::unique_ptr<LiveChart> StartLiveChart(const LiveChartOptions& options, std::string* error);

}  // namespace torva::tool

#endif  // TORVA_TOOLS_TORVA_LIVE_CHART_H_
