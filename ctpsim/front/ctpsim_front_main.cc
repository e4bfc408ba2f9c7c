// ctpsim-front: the front simulator as a program. Prints the port it listens on as its first
// line (and, with --end, "finished" once every tick before the end has been sent), then runs
// until interrupted (SIGINT / SIGTERM).
#include <CLI/CLI.hpp>
#include <asio.hpp>
#include <cstdio>
#include <functional>
#include <iostream>

#include "front_simulator.h"
#include "listen_address.h"

namespace {

// Binds the options to a FrontConfig, starts the simulator and blocks in io.run() until a signal
// arrives. Returns 2 for an unusable listen address, 1 when the start fails, 0 after an orderly
// stop, and CLI11's own code when parsing ends early.
int Run(int argc, char** argv) {
  ctpsim::FrontConfig config;
  config.port = ctpsim::kDefaultFrontPort;
  std::string listen = "127.0.0.1:" + std::to_string(ctpsim::kDefaultFrontPort);
  std::string instruments;
  bool keep_closed_hours = false;

  CLI::App app{"Simulated CTP market-data front for the ctpsim client library."};
  app.add_option("--listen", listen, "HOST:PORT to listen on (port 0: any free port)")
      ->capture_default_str();
  app.add_option("--instruments", instruments, "comma-separated instruments (default rb2510,IF2501)");
  // Options bound to config fields write straight into them, and capture_default_str reads the
  // field at this moment, so the help text shows the defaults of FrontConfig without repeating
  // them here.
  app.add_option("--seed", config.seed, "seed of the synthetic market")->capture_default_str();
  app.add_option("--speed", config.speed, "simulated seconds per real second")
      ->capture_default_str()
      ->check(CLI::PositiveNumber);
  app.add_option("--start", config.start, "simulated start YYYYMMDD-HH:MM:SS (default: now)");
  app.add_option("--end", config.end, "simulated time YYYYMMDD-HH:MM:SS from which no tick is sent");
  app.add_option("--replay", config.replay_file, "binary tick file or CSV to replay");
  app.add_flag("--wait-for-subscriber", config.wait_for_subscriber,
               "hold the simulated clock until a client has subscribed");
  app.add_flag("--keep-closed-hours", keep_closed_hours,
               "let the clock run through closed hours instead of jumping over them");
  app.add_option("--trading-day", config.login_trading_day,
                 "trading day YYYYMMDD answered at login (default: the clock's)");

  auto* hb = app.add_option_group("heartbeats", "intervals announced to clients (milliseconds)");
  hb->add_option("--heartbeat-interval", config.heartbeat.front_interval_ms,
                 "front heartbeat interval")->capture_default_str();
  hb->add_option("--client-heartbeat-interval", config.heartbeat.client_interval_ms,
                 "client heartbeat interval")->capture_default_str();
  hb->add_option("--receive-timeout", config.heartbeat.receive_timeout_ms,
                 "silence that ends a link")->capture_default_str();
  hb->add_option("--warning-after", config.heartbeat.warning_ms,
                 "silence before the client's heartbeat warning")->capture_default_str();
  hb->add_option("--reconnect-delay", config.heartbeat.reconnect_delay_ms,
                 "client's wait before reconnecting")->capture_default_str();

  auto* limits = app.add_option_group("limits", "request limits (0: none)");
  limits->add_option("--max-requests-per-second", config.limits.max_requests_per_second);
  limits->add_option("--max-pending-requests", config.limits.max_pending_requests);
  limits->add_option("--max-subscriptions", config.limits.max_subscriptions);

  auto* faults = app.add_option_group("faults", "faults on request");
  faults->add_flag("--refuse-login", config.faults.refuse_login, "answer every login with error 3");
  faults->add_option("--connect-delay", config.faults.connect_delay_ms,
                     "hold back the connection's first frame (ms)");
  faults->add_flag("--never-connect", config.faults.never_connect,
                   "accept TCP but never complete the connection");
  faults->add_option("--disconnect-after-ticks", config.faults.disconnect_after_ticks,
                     "close each session after N ticks");
  faults->add_option("--disconnect-at", config.faults.disconnect_at,
                     "close every session at simulated time YYYYMMDD-HH:MM:SS");
  faults->add_option("--stop-heartbeats-after", config.faults.stop_heartbeats_after_ms,
                     "each session goes silent after this many ms");
  faults->add_flag("--flood", config.faults.flood, "send ticks as fast as the link takes them");
  faults->add_option("--malformed-after-ticks", config.faults.malformed_after_ticks,
                     "send a malformed frame after N ticks");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // Asking for --help also arrives here as a ParseError; exit prints the help or the error and
    // gives the matching code, 0 for help.
    return app.exit(e);
  }

  const auto address = ctpsim::ParseListenAddress(listen);
  if (!address) {
    std::cerr << "ctpsim-front: invalid --listen '" << listen << "'\n";
    return 2;
  }
  config.listen_host = address->host;
  config.port = address->port;
  // The flag is the negative of the field: without it closed hours are skipped.
  config.skip_closed = !keep_closed_hours;
  // Without the option the list stays empty, which selects the default instruments. Trimming lets
  // "rb2510, IF2501" name the same codes as the form without the blank.
  if (!instruments.empty()) {
    config.instruments = CLI::detail::split(instruments, ',');
    for (std::string& code : config.instruments) code = CLI::detail::trim_copy(code);
  }

  // The simulator copies the configuration here, so every setting must be in place before this
  // line.
  ctpsim::FrontSimulator front(config);
  std::string error;
  if (!front.Start(&error)) {
    std::cerr << "ctpsim-front: " << error << "\n";
    return 1;
  }
  // With port 0 this is the port really obtained. std::endl flushes, so a program reading through
  // a pipe gets the line at once; status messages go to stderr to keep stdout for the lines meant
  // to be read by programs.
  std::cout << front.port() << std::endl;
  std::cerr << "ctpsim-front: listening on " << front.address() << "\n";

  asio::io_context io;
  asio::signal_set signals(io, SIGINT, SIGTERM);
  // The handler runs inside io.run() as ordinary code, not in signal context. It only ends the
  // loop; front.Stop() follows on the main thread.
  signals.async_wait([&](const std::error_code&, int) { io.stop(); });
  // With --end, a second line "finished" tells when every tick up to the end has been sent.
  asio::steady_timer poll(io);
  // Polls every 50 ms by arming the timer again from its own handler. The handler refers to watch,
  // poll and front by reference, so they must stay alive until io.run() has returned. After
  // "finished" it does not arm again, so the line is printed once, while the signal wait keeps the
  // program running.
  std::function<void()> watch = [&] {
    poll.expires_after(std::chrono::milliseconds(50));
    poll.async_wait([&](const std::error_code& ec) {
      if (ec) return;
      if (front.finished()) {
        std::cout << "finished" << std::endl;
        return;
      }
      watch();
    });
  };
  if (!config.end.empty()) watch();
  // The outstanding signal wait counts as work, so this blocks even when no poll timer was armed.
  io.run();
  front.Stop();
  std::cerr << "ctpsim-front: stopped after " << front.ticks_sent() << " ticks sent\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const std::exception& e) {
    // Exceptions from setup or from a handler in io.run() end up here and give exit code 1.
    std::cerr << "ctpsim-front: " << e.what() << "\n";
    return 1;
  }
}
