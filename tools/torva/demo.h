// torva demo: the whole library on the built-in simulator in one run. Starts the front
// simulator in-process on a free loopback port, records a few instruments across the
// end of a simulated day session and the start of the night session at high speed,
// reads the ticks and bars back, checks them against what was delivered, prints a
// summary and writes a chart.
//
// Threads: runs on the calling thread; the simulator and the market-data API have
// their own threads for the length of the recording.
#ifndef TORVA_TOOLS_TORVA_DEMO_H_
#define TORVA_TOOLS_TORVA_DEMO_H_

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "tools/torva/host_session.h"
#include "tools/torva/recorder.h"

namespace torva::tool {

struct DemoOptions {
  std::string directory = "torva-demo";
  std::vector<std::string> instruments = {"rb2605", "cu2605", "au2606", "IF2603"};
  // Simulated window: from the afternoon of a Monday's day session to the night session
  // (closed hours are skipped), which belongs to the next trading day.
  std::string start = "20260302-14:00:00";
  std::string end = "20260302-22:00:00";
  double speed = 360;
  uint64_t seed = 7;
  std::string chart_period = "min1";
  double timeout_seconds = 120;  // real time allowed for the recording
  RecordingCompanion* companion = nullptr;  // work beside the recording (the bus); not owned
};

// Runs the demo; prints to `out` (summary) and standard error (messages, status).
// Returns the exit status: 0 when everything read back matches what was recorded.
int RunDemo(const HostOptions& host, const DemoOptions& options, std::ostream& out);

}  // namespace torva::tool

#endif  // TORVA_TOOLS_TORVA_DEMO_H_
