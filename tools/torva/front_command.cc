// torva front: runs the front simulator until Ctrl-C or --seconds.
#include <chrono>
#include <iostream>
#include <thread>

#include "front_simulator.h"
#include "tools/torva/commands.h"
#include "tools/torva/recorder.h"

namespace torva::tool {
namespace {

// What the command line fills in; seconds at 0 or below sets no time limit.
struct FrontArgs {
  ctpsim::FrontConfig config;
  double seconds = 0;
};

// Blocks until an interrupt or the time limit, and returns the process exit code: 1 if the
// simulator cannot start, otherwise 0.
int RunFront(const FrontArgs& args) {
  InstallInterruptHandler();
  ctpsim::FrontConfig config = args.config;
  ctpsim::FrontSimulator front(config);
  std::string error;
  if (!front.Start(&error)) {
    std::cerr << "torva: the front simulator cannot start: " << error << "\n";
    return 1;
  }
  // The flush by endl shows the address at once even when the output is a pipe.
  std::cout << "front simulator listening on " << front.address() << " (Ctrl-C stops)"
            << std::endl;
  // The steady clock keeps the limit and the reports unaffected by changes to the system time.
  const auto started = std::chrono::steady_clock::now();
  auto next_report = started + std::chrono::seconds(5);
  while (!InterruptRequested()) {
    // The sleep bounds how late the loop notices Ctrl-C or the limit: with --seconds 0.25 it ends
    // at about the third wake-up, near 300 ms.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto now = std::chrono::steady_clock::now();
    if (args.seconds > 0 && now - started >= std::chrono::duration<double>(args.seconds)) break;
    if (now >= next_report) {
      // Counted from now, not from the missed due time, so a long stall is followed by one report
      // and not by a burst.
      next_report = now + std::chrono::seconds(5);
      std::cout << front.simulated_time() << "  sessions " << front.active_sessions()
                << "  logins " << front.logins() << "  ticks sent " << front.ticks_sent()
                << std::endl;
    }
  }
  front.Stop();
  std::cout << "front simulator stopped after " << front.ticks_sent() << " ticks" << std::endl;
  return 0;
}

}  // namespace

// The options store references into args and are written during parsing, after this function has
// returned. The callback's copy of the shared pointer keeps args alive until then, and exit_code
// must live as long.
void AddFrontCommand(CLI::App& app, const HostOptions& /*host*/, int* exit_code) {
  auto args = std::make_shared<FrontArgs>();
  // Set before the option is added, because capture_default_str takes the value shown in the help
  // at the moment it is called.
  args->config.port = ctpsim::kDefaultFrontPort;
  CLI::App* sub = app.add_subcommand("front", "Run the market-data front simulator on loopback");
  sub->add_option("--host", args->config.listen_host, "Address to listen on")
      ->capture_default_str();
  sub->add_option("--port", args->config.port, "Port (0: any free port)")->capture_default_str();
  sub->add_option("--instruments", args->config.instruments,
                  "Instrument codes, comma separated (default rb2510,IF2501)")
      ->delimiter(',');
  sub->add_option("--speed", args->config.speed, "Simulated seconds per real second")
      ->capture_default_str();
  sub->add_option("--start", args->config.start,
                  "Simulated start, YYYYMMDD-HH:MM:SS (default: now)");
  sub->add_option("--seed", args->config.seed, "Seed of the synthetic market")
      ->capture_default_str();
  // The check runs while parsing, so a missing file is reported before the simulator is started.
  sub->add_option("--replay", args->config.replay_file, "Replay a binary tick file or CSV")
      ->check(CLI::ExistingFile);
  sub->add_option("--trading-day", args->config.login_trading_day,
                  "Trading day answered at login, YYYYMMDD");
  sub->add_option("--disconnect-at", args->config.faults.disconnect_at,
                  "Fault: close every connection once at this simulated time");
  sub->add_option("--seconds", args->seconds, "Stop after N seconds (default: Ctrl-C)");
  // The callback runs inside the parse call, so the simulator's whole run happens there and its
  // result can only leave through exit_code.
  sub->callback([args, exit_code] { *exit_code = RunFront(*args); });
}

}  // namespace torva::tool
