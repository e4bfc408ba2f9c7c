// torva demo: see demo.h.
#include <iostream>

#include "tools/torva/bus_demo.h"
#include "tools/torva/commands.h"
#include "tools/torva/demo.h"

namespace torva::tool {

void AddDemoCommand(CLI::App& app, const HostOptions& host, int* exit_code) {
  // Shared ownership, because the parser writes into these fields and the callback reads them
  // after this function has returned. The callback's copy of the pointer keeps them alive.
  auto options = std::make_shared<DemoOptions>();
  CLI::App* sub = app.add_subcommand(
      "demo", "Record a simulated day and night session, read it back and chart it");
  sub->add_option("--dir", options->directory, "Output directory (emptied first if it is a demo's)")
      ->capture_default_str();
  sub->add_option("--instruments", options->instruments, "Instrument codes, comma separated")
      ->delimiter(',');
  sub->add_option("--start", options->start, "Simulated start, YYYYMMDD-HH:MM:SS")
      ->capture_default_str();
  sub->add_option("--end", options->end, "Simulated end, YYYYMMDD-HH:MM:SS")
      ->capture_default_str();
  sub->add_option("--speed", options->speed, "Simulated seconds per real second")
      ->capture_default_str();
  sub->add_option("--seed", options->seed, "Seed of the synthetic market")->capture_default_str();
  sub->add_option("--chart-period", options->chart_period, "Period of the chart")
      ->capture_default_str();
  auto bus = std::make_shared<bool>(false);
  sub->add_flag("--bus", *bus,
                "Also start a local nats-server, publish the recording and mirror it beside");
  // `host` is held by reference and exit_code as a pointer, so both must outlive the parsing of
  // the command line.
  sub->callback([&host, options, bus, exit_code] {
    // Owned here for the whole of RunDemo, which gets only a plain pointer. Without --bus it stays
    // null and the demo records alone.
    std::unique_ptr<RecordingCompanion> companion;
    if (*bus) {
      companion = MakeBusDemo();
      if (companion == nullptr) {
        std::cerr << "torva demo: this build of torva has no market-data bus\n";
        *exit_code = 2;
        return;
      }
    }
    // The companion is set on a copy, so the shared options never keep a pointer to an object that
    // dies with this callback.
    DemoOptions run = *options;
    run.companion = companion.get();
    *exit_code = RunDemo(host, run, std::cout);
  });
}

}  // namespace torva::tool
