// torva record: a live recording session against a market-data front.
#include <iostream>

#include "tools/torva/bus_commands.h"
#include "tools/torva/commands.h"
#include "tools/torva/event_sink.h"
#include "tools/torva/recorder.h"

namespace torva::tool {
namespace {

int RunRecord(const HostOptions& host, RecordOptions options, const PublishOptions& publish) {
  InstallInterruptHandler();
  std::unique_ptr<RecordingCompanion> publisher;
  if (!publish.servers.empty()) {
    std::string error;
    if (options.tick_mode != 2 || (options.bar_mode != 2 && options.bar_mode != 0)) {
      std::cerr << "torva: --publish sends the binary files: it needs --tick-mode 2 and "
                   "--bar-mode 2 (or 0)\n";
      return 2;
    }
    publisher = MakePublisher(publish, &error);
    if (publisher == nullptr) {
      std::cerr << "torva: " << error << "\n";
      return 2;
    }
    options.companion = publisher.get();
  }
  auto session = HostSession::Load(host, options.format);
  if (session == nullptr) return 1;
  const RecordOutcome outcome = RunRecording(*session, options, nullptr);
  if (!outcome.companion_report.empty()) {
    std::cerr << "torva: " << (outcome.companion_ok ? "" : "warning: ") << "bus: "
              << outcome.companion_report << "\n";
  }
  if (outcome.exit_code != 0) return outcome.exit_code;
  const InstrumentCounts totals = EventSink::Instance().totals();
  std::cout << "recorded " << totals.ticks << " ticks (" << totals.recorded_ticks
            << " stored) and " << totals.bars_5s << "/" << totals.bars_60s << "/"
            << totals.bars_300s << " bars of 5 s/60 s/5 min in " << outcome.elapsed_seconds
            << " s into " << options.data << (outcome.interrupted ? " (interrupted)" : "")
            << "\n";
  return 0;
}

// A front address names its scheme (tcp://host:port); without one the market-data API
// waits for a connection that never comes.
CLI::Validator FrontAddress() {
  return CLI::Validator(
      [](std::string& text) -> std::string {
        const size_t scheme = text.find("://");
        if (scheme != std::string::npos && scheme > 0) return {};
        return "needs a scheme: write tcp://" + text;
      },
      "tcp://HOST:PORT");
}

}  // namespace

void AddRecordCommand(CLI::App& app, const HostOptions& host, int* exit_code) {
  auto options = std::make_shared<RecordOptions>();
  auto publish = std::make_shared<PublishOptions>();
  CLI::App* sub = app.add_subcommand("record", "Record a live session from a market-data front");
  sub->add_option("--front", options->front,
                  "Front address, tcp://host:port (torva front listens on port 41213)")
      ->capture_default_str()
      ->check(FrontAddress());
  sub->add_option("--data", options->data, "Data directory")->capture_default_str();
  sub->add_option("--instruments", options->instruments, "Instrument codes, comma separated")
      ->required()
      ->delimiter(',');
  sub->add_option("--tick-mode", options->tick_mode,
                  "Tick storage: 0 off, 1 events only, 2 binary, 3 XML, 4 JSON")
      ->capture_default_str()
      ->check(CLI::Range(0, 4));
  sub->add_option("--bar-mode", options->bar_mode,
                  "Bar storage: 0 off, 1 events only, 2 binary, 3 XML, 4 JSON")
      ->capture_default_str()
      ->check(CLI::Range(0, 4));
  sub->add_option("--format", options->format,
                  "Tick format: 1 record, 2 vendor record, 3 text, 4 XML, 5 JSON")
      ->capture_default_str()
      ->check(CLI::Range(1, 5));
  sub->add_option("--flush", options->flush_seconds,
                  "Tick flush interval in seconds (0 at once, negative only at the end)")
      ->capture_default_str();
  sub->add_option("--seconds", options->seconds, "Stop after N seconds (default: Ctrl-C)");
  AddPublishOptions(sub, publish.get());
  sub->callback([&host, options, publish, exit_code] {
    *exit_code = RunRecord(host, *options, *publish);
  });
}

}  // namespace torva::tool
