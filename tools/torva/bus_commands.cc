// torva record --publish, torva mirror and torva subscribe on the bus module.
#include "tools/torva/bus_commands.h"

#include <chrono>
#include <cstring>
#include <iostream>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "bus/mirror.h"
#include "bus/nats_link.h"
#include "bus/publisher.h"
#include "bus/restarting_child.h"
#include "bus/subscriber.h"
#include "tools/torva/host_os.h"
#include "tools/torva/record_tables.h"
#include "tools/torva/status_line.h"
#include "tools/torva/text_table.h"
#include "tools/torva/time_text.h"
#include "torva_ctp/records.h"

namespace torva::tool {
namespace {

using Clock = std::chrono::steady_clock;

// Adapts bus::Publisher to the companion interface of a recording. The publisher exists only from
// Start on, and the other methods use it without a check, so Start has to come first.
class PublishingCompanion : public RecordingCompanion {
 public:
  PublishingCompanion(bus::PublishSettings settings, double wait_seconds)
      : settings_(std::move(settings)), wait_seconds_(wait_seconds) {}

  bool Start(const std::string& data_dir, std::string* error) override {
    // Created here and not in the constructor, because the data directory is known only now.
    publisher_ = std::make_unique<bus::Publisher>(data_dir, settings_);
    return publisher_->Start(error);
  }
  std::string StatusText() const override { return publisher_->StatusText(); }
  std::string TakeNotice() override {
    // Read once, so that the state and the problem text below come from the same status.
    const bus::PublishStatus now = publisher_->status();
    // An unreachable bus gives 0 whatever stream_ready says; a connected one gives 2 with the
    // stream ready and 1 without.
    const int state = !now.connected ? 0 : (now.stream_ready ? 2 : 1);
    // A notice is given only when the state differs from that of the last call. As last_state_
    // starts at -1, the first call gives one in any state. A new problem text with the state still
    // at 1 gives none.
    if (state == last_state_) return {};
    last_state_ = state;
    if (state == 2) {
      return "bus: publishing to stream " + settings_.stream.name + ", catching up from the files";
    }
    return state == 1 ? "bus: " + (now.problem.empty() ? "waiting for the stream" : now.problem)
                      : "bus unreachable: recording goes on, the files are published once it is back";
  }
  bool Finish(std::string* report) override {
    // Fractions of a second count down to the millisecond: 2.5 seconds become 2500.
    return publisher_->Finish(
        std::chrono::milliseconds(static_cast<int64_t>(wait_seconds_ * 1000)), report);
  }

 private:
  bus::PublishSettings settings_;
  double wait_seconds_;
  std::unique_ptr<bus::Publisher> publisher_;
  int last_state_ = -1;  // 0 unreachable, 1 connected without a stream, 2 publishing
};

// Duplicates collapse and the order given on the command line is lost; an empty list gives an
// empty set.
std::set<std::string> InstrumentSet(const std::vector<std::string>& list) {
  return std::set<std::string>(list.begin(), list.end());
}

// Puts the separator between fields only, so one field comes back unchanged and an empty list
// gives an empty line. A separator inside a field is not escaped.
std::string JoinFields(const std::vector<std::string>& fields, char separator) {
  std::string line;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) line += separator;
    line += fields[i];
  }
  return line;
}

template <typename T>
T RecordOf(const std::string& bytes) {
  // Starts zeroed and copies no more than the record holds: with too few bytes the remaining
  // members stay zero, and surplus bytes are ignored. Copying also avoids reading the record in
  // place, where a string's bytes need not be aligned for it. T must be trivially copyable.
  T record{};
  std::memcpy(&record, bytes.data(), std::min(sizeof record, bytes.size()));
  return record;
}

// A field of a packed record as a value: the JSON initialiser binds references, which a
// packed field cannot give.
template <typename T>
T Copy(T value) {
  return value;
}

// Builds the JSON object of one record: the common keys first, then those of its kind. The JSON
// library keeps its keys sorted, so the printed order is alphabetical, not the order here. Names
// go through GbkToUtf8 because dump() throws on text that is not UTF-8.
nlohmann::json RecordJson(const bus::BusRecord& record) {
  nlohmann::json out = {{"kind", record.kind == bus::RecordKind::kTick ? "tick" : "bar"},
                        {"instrument", GbkToUtf8(record.instrument)},
                        {"trading_day", record.trading_day},
                        {"seq", record.seq},
                        {"file", GbkToUtf8(record.file)}};
  if (record.kind == bus::RecordKind::kTick) {
    const auto tick = RecordOf<TickData>(record.bytes);
    out.update({{"t", Copy(tick.t)},
                {"ms", Copy(tick.ms)},
                {"lp", Copy(tick.lp)},
                {"op", Copy(tick.op)},
                {"hp", Copy(tick.hp)},
                {"lop", Copy(tick.lop)},
                {"ap", Copy(tick.ap)},
                {"v", Copy(tick.v)},
                {"oi", Copy(tick.oi)},
                {"tv", Copy(tick.tv)},
                {"tt", Copy(tick.tt)},
                {"bp1", Copy(tick.bp1)},
                {"bv1", Copy(tick.bv1)},
                {"ap1", Copy(tick.ap1)},
                {"av1", Copy(tick.av1)}});
  } else {
    // Any kind other than a tick is read as a bar.
    const auto bar = RecordOf<KlineData>(record.bytes);
    out.update({{"period", record.period},
                {"t", Copy(bar.t)},
                {"o", Copy(bar.o)},
                {"h", Copy(bar.h)},
                {"l", Copy(bar.l)},
                {"c", Copy(bar.c)},
                {"v", Copy(bar.v)},
                {"to", Copy(bar.to)},
                {"pc", Copy(bar.pc)},
                {"tc", Copy(bar.tc)}});
  }
  return out;
}

// The cells of one table line. Their number and order must match the header in
// RunSubscribeCommand: nine for a tick, eleven for a bar. A column added here has to be added
// there too.
std::vector<std::string> RecordRow(const bus::BusRecord& record) {
  if (record.kind == bus::RecordKind::kTick) {
    const auto tick = RecordOf<TickData>(record.bytes);
    // Bid and ask each take one cell, price and volume joined by " x ", so the blanks there do not
    // split a column; the tab does.
    return {GbkToUtf8(record.instrument), record.trading_day, std::to_string(record.seq),
            FormatLocalTime(tick.t, tick.ms), FormatPrice(tick.lp), std::to_string(tick.v),
            std::to_string(tick.oi), FormatPrice(tick.bp1) + " x " + std::to_string(tick.bv1),
            FormatPrice(tick.ap1) + " x " + std::to_string(tick.av1)};
  }
  const auto bar = RecordOf<KlineData>(record.bytes);
  return {GbkToUtf8(record.instrument), record.period, record.trading_day,
          std::to_string(record.seq), FormatLocalTime(static_cast<int64_t>(bar.t)),
          FormatPrice(bar.o), FormatPrice(bar.h), FormatPrice(bar.l), FormatPrice(bar.c),
          std::to_string(bar.v), std::to_string(bar.tc)};
}

// The values set here are the defaults of the mirror options, and the help shows those whose
// option captures its default. Zero in seconds means no time limit.
struct MirrorArgs {
  std::string servers;
  std::string data = "torva-mirror";
  std::vector<std::string> instruments;
  std::string stream = "TORVA";
  std::string durable = "torva-mirror";
  double idle_exit = 0;
  double seconds = 0;
};

// Declared ahead because RunMirrorCommand passes it on before its definition.
int MirrorOnce(const MirrorArgs& args, const bus::MirrorSettings& settings,
               const std::function<bool()>& time_is_up);

// Checks the server list, turns the options into settings and lets RunRestartingOnCrash call
// MirrorOnce. A bad server list ends with 2 before anything is started; otherwise the exit code is
// the one RunRestartingOnCrash returns.
int RunMirrorCommand(const MirrorArgs& args) {
  InstallInterruptHandler();
  std::string error;
  const auto servers = bus::ParseServerList(args.servers, &error);
  if (!servers) {
    std::cerr << "torva mirror: " << error << "\n";
    return 2;
  }
  bus::MirrorSettings settings;
  settings.servers = *servers;
  settings.stream = args.stream;
  settings.durable = args.durable;
  settings.instruments = InstrumentSet(args.instruments);
  settings.idle_exit_seconds = args.idle_exit;
  // Taken once, outside MirrorOnce, so every call of it measures against the same start: with
  // --seconds 60, a call made after 40 seconds has 20 left, not another 60.
  const auto started = Clock::now();
  auto time_is_up = [&] {
    return args.seconds > 0 && Clock::now() - started >= std::chrono::duration<double>(args.seconds);
  };
  return bus::RunRestartingOnCrash(
      [&] { return MirrorOnce(args, settings, time_is_up); },
      [&] { return InterruptRequested() || time_is_up(); },
      [](const std::string& note) { std::cerr << "torva mirror: " << note << "\n"; });
}

// One run of the mirror, from its settings to the summary line. The progress callback keeps the
// latest counts, as the summary needs them after RunMirror has returned.
int MirrorOnce(const MirrorArgs& args, const bus::MirrorSettings& settings,
               const std::function<bool()>& time_is_up) {
  StatusLine line(StandardErrorIsTerminal());
  std::string last_problem;
  bus::MirrorProgress last;
  const int result = bus::RunMirror(
      args.data, settings,
      [&] { return InterruptRequested() || time_is_up(); },
      [&](const bus::MirrorProgress& progress) {
        last = progress;
        // A problem is printed when it changes, not with each progress report. Once it clears, the
        // remembered text is empty, so the same problem coming back later is printed again.
        if (progress.problem != last_problem) {
          last_problem = progress.problem;
          if (!last_problem.empty()) {
            // The status line is taken away first, so the message does not run into it.
            line.Clear();
            std::cerr << "torva mirror: " << last_problem << "\n";
          }
        }
        std::ostringstream text;
        text << "[" << (progress.connected ? "connected" : "bus unreachable") << "] "
             << progress.written << " written, " << progress.present << " already in place";
        line.Show(text.str());
      });
  line.Clear();
  // The summary goes to standard output and the problems to standard error, so the two can be
  // redirected apart.
  std::cout << "mirror: " << last.written << " records written, " << last.present
            << " already in place, " << last.skipped << " of other instruments, " << last.refused
            << " refused, into " << args.data << "\n";
  return result;
}

struct PublishArgs {
  PublishOptions options;
  std::string data = "torva-data";
};

// Publishes what a data directory holds that the stream lacks, then stops.
int RunPublishCommand(const PublishArgs& args) {
  std::string error;
  // The same companion as for record --publish, used here without a recording. Exit codes: 2 when
  // the options are refused, 1 when the start fails or the publishing stays incomplete, 0 when it
  // is complete.
  auto companion = MakePublisher(args.options, &error);
  if (companion == nullptr) {
    std::cerr << "torva publish: " << error << "\n";
    return 2;
  }
  if (!companion->Start(args.data, &error)) {
    std::cerr << "torva publish: " << error << "\n";
    return 1;
  }
  std::string report;
  // Called straight after Start, so the whole work has to fit into the wait time of the options.
  const bool complete = companion->Finish(&report);
  std::cout << "publish: " << report << "\n";
  return complete ? 0 : 1;
}

// An empty bars asks for ticks, otherwise it names the bar period. Zero in count or seconds means
// no limit.
struct SubscribeArgs {
  std::string servers;
  std::vector<std::string> instruments;
  std::string bars;
  bool json = false;
  bool from_start = false;
  std::string stream = "TORVA";
  uint64_t count = 0;
  double seconds = 0;
};

// Prints records as they arrive, either as tab-separated lines under a header or as one JSON
// object per line. A bad server list gives 2; otherwise the exit code is that of RunSubscriber.
int RunSubscribeCommand(const SubscribeArgs& args) {
  InstallInterruptHandler();
  std::string error;
  const auto servers = bus::ParseServerList(args.servers, &error);
  if (!servers) {
    std::cerr << "torva subscribe: " << error << "\n";
    return 2;
  }
  bus::SubscribeSettings settings;
  settings.servers = *servers;
  settings.stream = args.stream;
  settings.instruments = InstrumentSet(args.instruments);
  settings.bar_period = args.bars;
  settings.from_start = args.from_start;
  const auto started = Clock::now();
  uint64_t seen = 0;
  // The header follows the option, while RecordRow follows the kind of each record; the columns
  // line up only while the two agree.
  const std::vector<std::string> header =
      args.bars.empty()
          ? std::vector<std::string>{"instrument", "trading_day", "seq", "time", "last",
                                     "volume", "open_interest", "bid", "ask"}
          : std::vector<std::string>{"instrument", "period", "trading_day", "seq", "time",
                                     "open", "high", "low", "close", "volume", "ticks"};
  // JSON output has no header, so each of its lines can be parsed alone. The flush shows the
  // header before the first record arrives.
  if (!args.json) std::cout << JoinFields(header, '\t') << std::endl;
  const int result = bus::RunSubscriber(
      settings,
      [&] {
        // The interrupt and the time limit are tested apart from the records, so neither needs a
        // record to arrive.
        return InterruptRequested() ||
               (args.seconds > 0 &&
                Clock::now() - started >= std::chrono::duration<double>(args.seconds));
      },
      [&](const bus::BusRecord& record) {
        if (args.json) {
          std::cout << RecordJson(record).dump() << "\n";
        } else {
          std::cout << JoinFields(RecordRow(record), '\t') << "\n";
        }
        // Flushed per record, so that a program reading through a pipe gets each one at once and
        // not a buffer later.
        std::cout.flush();
        // False asks for the end. With --count 2 the first record gives 1 < 2, true, and the
        // second 2 < 2, false, so both are printed. With 0 the test ends early and seen is not
        // counted.
        return args.count == 0 || ++seen < args.count;
      },
      &error);
  if (result != 0) std::cerr << "torva subscribe: " << error << "\n";
  return result;
}

}  // namespace

// bus_absent.cc defines this function and the three below as well, so a program can link only one
// of the two files, and a changed signature has to be changed in both.
bool BusAvailable() { return true; }

// The options are bound to the fields of the caller's object, which must therefore live until the
// command line has been parsed.
void AddPublishOptions(CLI::App* record, PublishOptions* options) {
  record->add_option("--publish", options->servers,
                     "Publish ticks and bars to NATS JetStream: nats://HOST:PORT[,HOST:PORT...]");
  record->add_option("--stream", options->stream, "JetStream stream (created when missing)")
      ->capture_default_str();
  // No default is captured, since it depends on the number of servers and is worked out in
  // MakePublisher. The range applies to a value that is given.
  record->add_option("--replicas", options->replicas,
                     "Replicas of a new stream (default: 3 with several servers, else 1)")
      ->check(CLI::Range(1, 5));
  record->add_option("--publish-wait", options->wait_seconds,
                     "Seconds to wait for the bus at the end")
      ->capture_default_str();
}

// Returns null with the reason in error when the server list cannot be read. Otherwise only
// settings are stored; the publisher itself is made in Start.
std::unique_ptr<RecordingCompanion> MakePublisher(const PublishOptions& options,
                                                  std::string* error) {
  const auto servers = bus::ParseServerList(options.servers, error);
  if (!servers) return nullptr;
  bus::PublishSettings settings;
  settings.servers = *servers;
  settings.stream.name = options.stream;
  // A given number wins. Without one, two servers give 3 replicas and a single server gives 1.
  settings.stream.replicas = options.replicas > 0 ? options.replicas : (servers->size() > 1 ? 3 : 1);
  return std::make_unique<PublishingCompanion>(settings, options.wait_seconds);
}

void AddBusCommands(CLI::App& app, const HostOptions& /*host*/, int* exit_code) {
  // Parsing happens after this function has returned. The callback holds a share of the arguments,
  // which keeps the fields bound to the options alive until then; the other two commands do the
  // same. exit_code is a plain pointer, so its target must outlive the parsing.
  auto mirror = std::make_shared<MirrorArgs>();
  CLI::App* sub = app.add_subcommand(
      "mirror", "Write a recorder's binary tick and bar files from the bus (durable consumer)");
  sub->add_option("--from", mirror->servers, "The bus: nats://HOST:PORT[,HOST:PORT...]")->required();
  sub->add_option("--data", mirror->data, "Data directory of the mirror")->capture_default_str();
  sub->add_option("--instruments", mirror->instruments, "Only these instruments, comma separated")
      ->delimiter(',');
  sub->add_option("--stream", mirror->stream, "JetStream stream")->capture_default_str();
  sub->add_option("--durable", mirror->durable, "Name of the durable consumer on the bus")
      ->capture_default_str();
  sub->add_option("--idle-exit", mirror->idle_exit,
                  "Stop once nothing arrived for N seconds (default: run until Ctrl-C)");
  sub->add_option("--seconds", mirror->seconds, "Stop after N seconds");
  sub->callback([mirror, exit_code] { *exit_code = RunMirrorCommand(*mirror); });

  auto push = std::make_shared<PublishArgs>();
  // Set before --wait is added below, because capture_default_str takes the value at that moment:
  // the help shows 60, and 60 applies when the option is left out.
  push->options.wait_seconds = 60;
  CLI::App* publish = app.add_subcommand(
      "publish", "Publish what a data directory holds and the bus lacks (after an outage), then stop");
  // Fills the same PublishOptions as record --publish under other option names, so MakePublisher
  // serves both commands.
  publish->add_option("--to", push->options.servers, "The bus: nats://HOST:PORT[,HOST:PORT...]")
      ->required();
  publish->add_option("--data", push->data, "Data directory of the recorder")->capture_default_str();
  publish->add_option("--stream", push->options.stream, "JetStream stream (created when missing)")
      ->capture_default_str();
  publish->add_option("--replicas", push->options.replicas,
                      "Replicas of a new stream (default: 3 with several servers, else 1)")
      ->check(CLI::Range(1, 5));
  publish->add_option("--wait", push->options.wait_seconds, "Seconds to wait for the bus")
      ->capture_default_str();
  publish->callback([push, exit_code] { *exit_code = RunPublishCommand(*push); });

  auto watch = std::make_shared<SubscribeArgs>();
  CLI::App* subscribe =
      app.add_subcommand("subscribe", "Print live ticks or bars from the bus, as a table or JSON lines");
  subscribe->add_option("--from", watch->servers, "The bus: nats://HOST:PORT[,HOST:PORT...]")
      ->required();
  subscribe->add_option("--instruments", watch->instruments, "Only these instruments")
      ->delimiter(',');
  // Other names are refused while parsing, and case counts: "Day" passes, "day" does not. Left
  // out, the text stays empty and ticks are printed.
  subscribe->add_option("--bars", watch->bars, "Bars of this period instead of ticks")
      ->check(CLI::IsMember({"sec5", "min1", "min5", "Day"}));
  subscribe->add_flag("--json", watch->json, "One JSON object per line");
  subscribe->add_flag("--from-start", watch->from_start, "Replay what the stream holds first");
  subscribe->add_option("--stream", watch->stream, "JetStream stream")->capture_default_str();
  subscribe->add_option("--count", watch->count, "Stop after N records");
  subscribe->add_option("--seconds", watch->seconds, "Stop after N seconds");
  subscribe->callback([watch, exit_code] { *exit_code = RunSubscribeCommand(*watch); });
}

}  // namespace torva::tool
