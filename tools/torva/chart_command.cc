// torva chart: stored bars as a self-contained interactive candlestick page, with every
// instrument recorded in the data directory for the period selectable on it.
#include <algorithm>
#include <iostream>

#include "tools/torva/chart_page.h"
#include "tools/torva/chart_source.h"
#include "tools/torva/commands.h"

namespace torva::tool {
namespace {

// Filled by the option parser and read by RunChart. The initial values are the defaults that apply
// when an option is not given.
struct ChartArgs {
  std::string data;
  std::string instrument;
  std::string period;
  std::string day;
  int32_t last = 0;
  std::string out;
  std::vector<std::string> instruments;  // empty: all recorded
  std::string colours = "red-up";
};

// Returns the exit code: 0 once the page is written, 1 on any failure. The library check comes
// first, so a build that cannot make pages fails before a session is loaded or bars are read.
int RunChart(const HostOptions& host, const ChartArgs& args) {
  std::string error;
  if (!ChartLibraryPresent(&error)) {
    std::cerr << "torva: " << error << "\n";
    return 1;
  }
  auto session = HostSession::Load(host, 1);
  if (session == nullptr || !session->InitForReading(args.data)) return 1;
  std::vector<std::string> names = args.instruments.empty()
                                       ? RecordedInstruments(args.data, args.period, args.day)
                                       : args.instruments;
  // INSTRUMENT first, then the others.
  names.erase(std::remove(names.begin(), names.end(), args.instrument), names.end());
  // With INSTRUMENT taken out above, this insert puts it in front exactly once, whether or not it
  // was in the list: b, a, c with INSTRUMENT a becomes a, b, c.
  names.insert(names.begin(), args.instrument);
  ChartPageInput input;
  input.instruments = ReadChartInstruments(*session, names, args.period, args.day, args.last);
  // The page shows its first entry first, so another name in front means there are no bars of
  // INSTRUMENT. That is an error even when other instruments have bars, and no file is written.
  if (input.instruments.empty() || input.instruments.front().name != args.instrument) {
    std::cerr << "torva: no " << args.period << " bars of " << args.instrument << " in "
              << args.data << "\n";
    return 1;
  }
  // Gives "min1" without a day and "min1 20260302" with one.
  input.title = args.period + (args.day.empty() ? "" : " " + args.day);
  input.seconds_visible = PeriodIdOf(args.period) == "sec5";
  // Only two spellings get past the option's check, so whatever is not green-up is red-up.
  input.colours = args.colours == "green-up" ? CandleColours::kGreenUp : CandleColours::kRedUp;
  if (!WriteChartPage(args.out, input, &error)) {
    std::cerr << "torva: " << error << "\n";
    return 1;
  }
  std::cout << "wrote " << args.out << ":";
  for (const ChartInstrument& instrument : input.instruments) {
    std::cout << "\n  " << instrument.name << ": " << instrument.note;
  }
  std::cout << "\n";
  return 0;
}

}  // namespace

void AddChartCommand(CLI::App& app, const HostOptions& host, int* exit_code) {
  // Shared because the options write into these fields and the callback reads them after this
  // function has returned; the callback's copy of the pointer keeps them alive.
  auto args = std::make_shared<ChartArgs>();
  CLI::App* sub = app.add_subcommand(
      "chart", "Write stored bars as a candlestick chart with volume (HTML, opens offline)");
  sub->footer(
      "Every instrument recorded for PERIOD can be chosen on the page, INSTRUMENT first.\n"
      "Night bars carry their trading day's date in the files; the chart places them on the\n"
      "evening they traded, labelled with that calendar time, and torva says how many bars\n"
      "it moved or replaced (a later bar of the same time replaces the earlier one).");
  sub->add_option("DIR", args->data, "Data directory")->required();
  sub->add_option("INSTRUMENT", args->instrument, "Instrument shown first")->required();
  sub->add_option("PERIOD", args->period, "sec5, min1, min5 or Day")->required();
  sub->add_option("--day", args->day, "Trading day YYYYMMDD: the sec5 file of that day; bars of that local date");
  sub->add_option("--last", args->last, "Only the newest N bars of each instrument (0: all)")
      ->check(NonNegativeCount());
  sub->add_option("--out", args->out, "Output file, e.g. chart.html")->required();
  sub->add_option("--instruments", args->instruments,
                  "Instruments on the page, comma separated (default: all recorded)")
      ->delimiter(',');
  // The default shown in the help is taken from the field as it stands here, so it follows the
  // initial value in ChartArgs.
  sub->add_option("--colours,--colors", args->colours,
                  "red-up (rising bars red, as in China) or green-up")
      ->capture_default_str()
      ->check(CLI::IsMember({"red-up", "green-up"}));
  // `host` is held by reference and `exit_code` as a pointer, so both must outlive the parsing of
  // the command line.
  sub->callback([&host, args, exit_code] { *exit_code = RunChart(host, *args); });
}

}  // namespace torva::tool
