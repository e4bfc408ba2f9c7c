// torva: a command line host of the torva_ctp library. It loads the library by path
// and uses only its exports and the public headers.
#include <exception>
#include <iostream>

#include <CLI/CLI.hpp>

#include "tools/torva/bus_commands.h"
#include "tools/torva/commands.h"
#include "tools/torva/host_os.h"
#include "tools/torva/time_zone.h"

int main(int argc, char** argv) {
  using namespace torva::tool;
  PrepareConsole();
  CLI::App app{"torva: record CTP market data with torva_ctp, read it back, convert and chart it"};
  app.require_subcommand(1);
  app.fallthrough();
  // Paths such as /data/x are arguments, never "/option" switches (CLI11's Windows default).
  app.allow_windows_style_options(false);
  HostOptions host;
  app.add_option("--library", host.library,
                 "Path of the torva_ctp library (default: beside torva, then ../lib)");
  app.add_option("--flow", host.flow, "Flow directory of the market-data API (default: DATA/flow)");
  app.add_flag("-v,--verbose", host.verbose, "Also print the library's information messages");
  std::string zone;
  app.add_option("--tz", zone,
                 "Time zone of the times recorded and shown, as TZ takes it (default: TZ; "
                 "when unset, China Standard Time CST-8)");
  // Before any command runs and before the library is loaded.
  app.parse_complete_callback([&zone] {
    const std::string note = ApplyTimeZone(zone);
    if (!note.empty()) std::cerr << note << std::endl;
  });

  int exit_code = 0;
  AddDemoCommand(app, host, &exit_code);
  AddRecordCommand(app, host, &exit_code);
  AddTicksCommand(app, host, &exit_code);
  AddBarsCommand(app, host, &exit_code);
  AddChartCommand(app, host, &exit_code);
  AddResampleCommand(app, host, &exit_code);
  AddTdxCommand(app, host, &exit_code);
  AddFrontCommand(app, host, &exit_code);
  AddBusCommands(app, host, &exit_code);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e);
  } catch (const std::exception& e) {
    std::cerr << "torva: " << e.what() << "\n";
    return 1;
  }
  return exit_code;
}
