// torva record: a live recording session against a market-data front.
#include <iostream>

#include "tools/torva/bus_commands.h"
#include "tools/torva/commands.h"
#include "tools/torva/event_sink.h"
#include "tools/torva/live_chart.h"
#include "tools/torva/recorder.h"

namespace torva::tool {
namespace {

// Stays at its defaults in a build without the live chart, where the options that fill it are not
// registered.
struct ChartOptions {
  std::string address;  // empty: no live chart
  std::string colours = "red-up";
};

// The live chart of a recording, serving before the session starts; null with the reason
// printed when it cannot.
std::unique_ptr<LiveChart> ServeLiveChart(const ChartOptions& chart, const RecordOptions& options,
                                          bool* failed) {
  *failed = false;
  // Null has two meanings that the caller tells apart by *failed: here no chart was asked for, and
  // the recording goes on without one. From the next line on failure is assumed, so each early
  // return below reports it, and the flag is cleared once the server has started.
  if (chart.address.empty()) return nullptr;
  *failed = true;
  if (options.bar_mode == 0) {
    std::cerr << "torva: --chart shows the recording's bars: it needs --bar-mode 1 or more\n";
    return nullptr;
  }
  LiveChartOptions live;
  std::string error;
  if (!ParseChartAddress(chart.address, &live.address, &error)) {
    std::cerr << "torva: --chart " << error << "\n";
    return nullptr;
  }
  live.title = "live min1 (" + options.data + ")";
  live.instruments = options.instruments;
  // Any text other than green-up gives red-up; the option's own check has already limited the
  // values to these two.
  live.colours = chart.colours == "green-up" ? CandleColours::kGreenUp : CandleColours::kRedUp;
  std::unique_ptr<LiveChart> served = StartLiveChart(live, &error);
  if (served == nullptr) {
    std::cerr << "torva: " << error << "\n";
    return nullptr;
  }
  *failed = false;
  // A warning, not a refusal: the chart is served on the address that was asked for.
  if (!IsLoopbackHost(live.address.host)) {
    std::cerr << "torva: warning: the live chart listens on " << live.address.host
              << ", where other machines can reach it\n";
  }
  std::cerr << "torva: live chart on " << served->url()
            << " (one-minute bars as they form; open it in a browser)" << std::endl;
  return served;
}

int RunRecord(const HostOptions& host, RecordOptions options, const PublishOptions& publish,
              const ChartOptions& chart_options) {
  // Installed before the chart is served and the library loaded, so a Ctrl-C during that setup is
  // remembered in the flag and ends the recording at its first check instead of killing the
  // process halfway.
  InstallInterruptHandler();
  bool chart_failed = false;
  std::unique_ptr<LiveChart> chart = ServeLiveChart(chart_options, options, &chart_failed);
  // Exit code 2 marks options that cannot be carried out (chart or publishing), found before the
  // library is loaded; 1 is for a library that does not load and for a recording that fails.
  if (chart_failed) return 2;
  // Owns the companion that options.companion points to without owning it. It lives in this scope
  // so that it outlasts RunRecording, which calls it until the end.
  std::unique_ptr<RecordingCompanion> publisher;
  if (!publish.servers.empty()) {
    std::string error;
    // With --tick-mode 2, bar modes 2 and 0 pass; bar mode 1, 3 or 4 is refused, as is any other
    // tick mode.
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
  // The listener is a plain pointer to the chart, or null without one. It must be set before
  // events can arrive, and taken away again before the chart is finished and destroyed.
  EventSink::Instance().SetListener(chart.get());
  // The null stop condition leaves --seconds, an interrupt or a failure to end the recording.
  const RecordOutcome outcome = RunRecording(*session, options, nullptr);
  EventSink::Instance().SetListener(nullptr);  // released: no more events
  if (chart != nullptr) std::cerr << "torva: " << chart->Finish() << "\n";
  // Reported before the exit code is checked, so the bus report is seen even when the recording
  // failed.
  if (!outcome.companion_report.empty()) {
    std::cerr << "torva: " << (outcome.companion_ok ? "" : "warning: ") << "bus: "
              << outcome.companion_report << "\n";
  }
  if (outcome.exit_code != 0) return outcome.exit_code;
  const InstrumentCounts totals = EventSink::Instance().totals();
  // Stored: what the tick writers reported as written to files, not the records made.
  const uint64_t stored = options.tick_mode >= 2 ? EventSink::Instance().written_ticks.load() : 0;
  // Modes 0 and 1 write no tick files, so a stored count of 0 is no loss there. With 100 ticks
  // recorded and 97 written the warning names 3; the comparison also keeps the unsigned
  // subtraction from wrapping.
  if (options.tick_mode >= 2 && stored < totals.recorded_ticks) {
    std::cerr << "torva: warning: " << totals.recorded_ticks - stored << " of "
              << totals.recorded_ticks << " recorded ticks were not written to the tick files\n";
  }
  std::cout << "recorded " << totals.ticks << " ticks (" << stored << " stored) and " << totals.bars_5s << "/" << totals.bars_60s << "/"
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
  // Held by shared pointers because the parser stores values through them and the callback uses
  // them after this function has returned.
  auto options = std::make_shared<RecordOptions>();
  auto publish = std::make_shared<PublishOptions>();
  CLI::App* sub = app.add_subcommand("record", "Record a live session from a market-data front");
  sub->add_option("--front", options->front,
                  "Front address, tcp://host:port (torva front listens on port 41213)")
      ->capture_default_str()
      ->check(FrontAddress());
  sub->add_option("--data", options->data, "Data directory")->capture_default_str();
  // The delimiter splits one argument such as rb2605,ag2606 into two codes.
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
  // Has no range check, because negative values are meaningful here.
  sub->add_option("--flush", options->flush_seconds,
                  "Tick flush interval in seconds (0 at once, negative only at the end)")
      ->capture_default_str();
  sub->add_option("--seconds", options->seconds, "Stop after N seconds (default: Ctrl-C)");
  AddPublishOptions(sub, publish.get());
  // Created in every build, so the callback can pass it on. Without the --chart option the address
  // stays empty and ServeLiveChart returns at once without a failure.
  auto chart = std::make_shared<ChartOptions>();
  if (LiveChartAvailable()) {
    sub->add_option("--chart", chart->address,
                    "Serve a live chart of the one-minute bars at [HOST:]PORT (host 127.0.0.1 "
                    "unless given; port 0: any free one)");
    sub->add_option("--colours,--colors", chart->colours,
                    "Live chart candles: red-up (rising bars red, as in China) or green-up")
        ->capture_default_str()
        ->check(CLI::IsMember({"red-up", "green-up"}));
  } else {
    sub->footer("This build has no live chart (--chart): it needs cpp-httplib, which the "
                "Windows build lacks.");
  }
  // RunRecord takes the recording options by value: it puts its companion pointer into its own
  // copy, so no pointer to the destroyed publisher is left in the shared one.
  sub->callback([&host, options, publish, chart, exit_code] {
    *exit_code = RunRecord(host, *options, *publish, *chart);
  });
}

}  // namespace torva::tool
