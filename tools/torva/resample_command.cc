// torva resample: the batch conversions.
//   resample ticks DIR INSTRUMENT DAY PERIOD [--write]   stored ticks to bars (GetTickToKlines)
//   resample tick-array DIR INSTRUMENT DAY PERIOD        read ticks, convert them as a host
//                                                        array (GetTicks + DataTicksToKlines)
//   resample bars DIR INSTRUMENT PERIOD --target N       bars to a longer period (GetKlines +
//                                                        ConvertKlines)
#include <iostream>

#include "tools/torva/commands.h"
#include "tools/torva/record_tables.h"

namespace torva::tool {
namespace {

// Shared by the three subcommands, each of which fills what it needs: write belongs to ticks,
// target to bars, and day may stay empty for bars. Fields without an option keep the defaults
// given here.
struct ResampleArgs {
  std::string data;
  std::string instrument;
  std::string day;
  std::string period;
  int32_t target = 0;
  bool write = false;
  size_t last = 0;
  bool csv = false;
};

// Common end of the three conversions. `errors` is the number of errors the library has already
// printed, so a line of our own appears only when an empty result would otherwise go unexplained.
int PrintResult(const LibraryArray<KlineData>& bars, const ResampleArgs& args, int errors) {
  if (bars.empty()) {
    if (errors == 0) std::cerr << "torva: the conversion gave no bars\n";
    return 1;
  }
  // The newest bars are at the end, so the older ones are skipped: with 10 bars, a last of 3 skips
  // 7. A last of 0, or one not smaller than the number of bars, skips none.
  const size_t skip = args.last > 0 && args.last < bars.size() ? bars.size() - args.last : 0;
  PrintBars(bars.begin() + skip, bars.size() - skip, args.csv, std::cout);
  return 0;
}

// Help text for users, shown under both resample and resample bars. It states the same limits as
// TargetAdjustment, so the two must be changed together. The first interval has 16 bars because
// both of its ends count: 09:00 through 09:15.
constexpr const char* kMergeRule =
    "How resample bars merges: the result bars lie on a grid of --target length anchored\n"
    "at the first source bar's time and are stamped with the end of their interval. A\n"
    "result bar takes the source bars stamped after its start up to and including its\n"
    "end; the bar that opens an interval (the first, or one after a gap) may lie on its\n"
    "start. Real-time bars are stamped with the start of their minute, so with --target 15\n"
    "the first bar, stamped 09:15, merges the one-minute bars stamped 09:00 through 09:15\n"
    "(16 bars) and the next, stamped 09:30, those stamped 09:16 through 09:30. min1 and Day\n"
    "sources merge into 60 minutes at most, min5 sources into multiples of 5 minutes, sec5\n"
    "sources into multiples of 5 seconds; torva says when it changes --target.";

// What the conversion makes of --target, said before it runs: 1-minute (and daily-row)
// sources merge into at most 60 minutes, 5-minute sources into whole multiples of 5
// minutes, 5-second sources into multiples of 5 seconds. Empty when the target is kept.
std::string TargetAdjustment(const std::string& period, int32_t target) {
  // There is nothing to describe for a target that is not positive; the option's check has already
  // refused such values on the command line.
  if (target <= 0) return {};
  // A period may be given by its short name or its KLine name, so both spellings are compared.
  const bool minute = period == "min1" || period == "KLineM1" || period == "Day" ||
                      period == "KLineD1";
  // A target of 90 for min1 gives the note that it is capped at 60; 60 itself is kept and gives
  // none.
  if (minute && target > 60) {
    return "--target " + std::to_string(target) +
           " is capped at 60: one-minute bars merge into one hour at most";
  }
  const bool five_minutes = period == "min5" || period == "KLineM5";
  const bool five_seconds = period == "sec5" || period == "KLineS5";
  // For min5 and a target of 17 the remainder is 2, so the note names 15 minutes; for sec5 the
  // same numbers are seconds.
  if ((five_minutes || five_seconds) && target % 5 != 0) {
    return "--target " + std::to_string(target) + " is rounded down to " +
           std::to_string(target - target % 5) + (five_minutes ? " minutes" : " seconds") +
           ": " + period + " bars merge in whole multiples of 5";
  }
  return {};
}

int RunStoredTicks(const HostOptions& host, const ResampleArgs& args) {
  auto session = HostSession::Load(host, 1);
  if (session == nullptr) return 1;
  // --write makes bar files; without it the command only reads.
  if (!(args.write ? session->Init(args.data) : session->InitForReading(args.data))) return 1;
  LibraryArray<KlineData> bars(session->library());
  // Writing happens inside this one call, switched by its last argument, which must agree with the
  // way the session was initialised above.
  bars.set_count(session->service().GetTickToKlines(args.instrument.c_str(), args.day.c_str(),
                                                    args.period.c_str(), bars.out(), args.write));
  // The messages are printed while the arguments are evaluated, so warnings and errors come out
  // before the table.
  return PrintResult(bars, args, session->PrintMessages());
}

int RunTickArray(const HostOptions& host, const ResampleArgs& args) {
  auto session = HostSession::Load(host, 1);
  if (session == nullptr || !session->InitForReading(args.data)) return 1;
  LibraryArray<TickData> ticks(session->library());
  // The 0 asks for all ticks of the day. --last applies to the finished bars in PrintResult;
  // cutting the ticks here would change the bars.
  ticks.set_count(
      session->service().GetTicks(args.instrument.c_str(), args.day.c_str(), 0, ticks.out()));
  LibraryArray<KlineData> bars(session->library());
  // Without ticks the conversion is skipped and bars stays empty, so PrintResult reports the
  // failure and returns 1.
  if (!ticks.empty()) {
    // The ticks array must stay alive during this call, which reads it through a plain pointer and
    // a count.
    bars.set_count(session->service().DataTicksToKlines(
        args.period.c_str(), ticks.begin(), static_cast<int32_t>(ticks.size()), bars.out()));
  }
  return PrintResult(bars, args, session->PrintMessages());
}

int RunBars(const HostOptions& host, const ResampleArgs& args) {
  auto session = HostSession::Load(host, 1);
  if (session == nullptr || !session->InitForReading(args.data)) return 1;
  LibraryArray<KlineData> source(session->library());
  // Reads all source bars, of one date if a day was given. As with ticks, --last must not shorten
  // the source, because the result grid is anchored at its first bar.
  source.set_count(session->service().GetKlines(args.instrument.c_str(), args.day.c_str(),
                                                args.period.c_str(), 0, source.out()));
  LibraryArray<KlineData> bars(session->library());
  if (!source.empty()) {
    // Worked out only when there are source bars, so a note about the target never comes before a
    // report that nothing was found.
    const std::string note = TargetAdjustment(args.period, args.target);
    if (!note.empty()) std::cerr << "torva: " << note << "\n";
    // The target is passed on as the user gave it. The note above only describes what the
    // conversion makes of it and changes nothing.
    bars.set_count(session->service().ConvertKlines(
        source.begin(), static_cast<int32_t>(source.size()), args.target, bars.out()));
  } else if (session->PrintMessages() == 0) {
    // No source bars and no error from the library: the reason is given here in terms of the
    // source period, and the return keeps PrintResult from adding a second line about the
    // conversion.
    ReportNoBars(args.data, args.instrument, args.period, args.day);
    return 1;
  }
  return PrintResult(bars, args, session->PrintMessages());
}

// Takes a plain pointer, so the caller must keep the arguments alive until parsing is done; the
// callbacks do so by holding the shared pointer.
void AddOutputOptions(CLI::App* sub, ResampleArgs* args) {
  sub->add_option("--last", args->last, "Only print the newest N bars (0: all)")
      ->check(NonNegativeCount());
  sub->add_flag("--csv", args->csv, "CSV instead of a table");
}

}  // namespace

void AddResampleCommand(CLI::App& app, const HostOptions& host, int* exit_code) {
  CLI::App* resample = app.add_subcommand("resample", "Convert ticks to bars or bars to bars");
  // Plain "resample" without one of the three conversions is a usage error.
  resample->require_subcommand(1);
  resample->footer(kMergeRule);

  // Each subcommand has its own arguments, so the defaults and values of one cannot leak into
  // another. The variable sub is reused and points to the subcommand being built.
  auto ticks = std::make_shared<ResampleArgs>();
  CLI::App* sub = resample->add_subcommand("ticks", "Bars from a stored day of ticks");
  sub->add_option("DIR", ticks->data, "Data directory")->required();
  sub->add_option("INSTRUMENT", ticks->instrument, "Instrument code")->required();
  sub->add_option("DAY", ticks->day, "Trading day, YYYYMMDD")->required();
  sub->add_option("PERIOD", ticks->period, "sec5, min1, min5 or Day")->required();
  // Offered for this conversion alone, as the other two open the data directory for reading.
  sub->add_flag("--write", ticks->write, "Also write the bars to the binary bar file");
  AddOutputOptions(sub, ticks.get());
  sub->callback([&host, ticks, exit_code] { *exit_code = RunStoredTicks(host, *ticks); });

  auto array = std::make_shared<ResampleArgs>();
  sub = resample->add_subcommand("tick-array",
                                 "Bars from stored ticks passed as the host's own tick array");
  sub->add_option("DIR", array->data, "Data directory")->required();
  sub->add_option("INSTRUMENT", array->instrument, "Instrument code")->required();
  sub->add_option("DAY", array->day, "Trading day, YYYYMMDD")->required();
  // The period goes to the library as typed; no check is made here.
  sub->add_option("PERIOD", array->period, "sec5, min1, min5 or Day")->required();
  AddOutputOptions(sub, array.get());
  sub->callback([&host, array, exit_code] { *exit_code = RunTickArray(host, *array); });

  auto bars = std::make_shared<ResampleArgs>();
  sub = resample->add_subcommand("bars", "Stored bars merged into a longer period (rule below)");
  // Repeated here because the footer set above belongs to the parent command, and a subcommand
  // shows its own in its help.
  sub->footer(kMergeRule);
  sub->add_option("DIR", bars->data, "Data directory")->required();
  sub->add_option("INSTRUMENT", bars->instrument, "Instrument code")->required();
  sub->add_option("PERIOD", bars->period, "Source period: sec5, min1 or min5")->required();
  sub->add_option("--target", bars->target,
                  "Target length: minutes for min1/min5 sources, seconds for sec5")
      ->required()
      ->check(CLI::PositiveNumber);
  // Left out, the day stays empty, and the bars are not limited to one date.
  sub->add_option("--day", bars->day, "Only source bars of this local date, YYYYMMDD");
  AddOutputOptions(sub, bars.get());
  sub->callback([&host, bars, exit_code] { *exit_code = RunBars(host, *bars); });
}

}  // namespace torva::tool
