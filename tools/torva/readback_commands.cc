// torva ticks / torva bars: stored records read back through GetTicks and GetKlines.
#include <iostream>

#include "tools/torva/commands.h"
#include "tools/torva/record_tables.h"

namespace torva::tool {
namespace {

// Filled by the command-line parser through pointers to the fields, then read by RunTicks from the
// subcommand's callback.
struct TicksArgs {
  std::string data;
  std::string instrument;
  std::string day;
  int32_t last = 0;
  bool csv = false;
};

struct BarsArgs {
  std::string data;
  std::string instrument;
  std::string period;
  std::string day;
  int32_t last = 0;
  bool csv = false;
};

int RunTicks(const HostOptions& host, const TicksArgs& args) {
  auto session = HostSession::Load(host, 1);
  if (session == nullptr || !session->InitForReading(args.data)) return 1;
  // Declared after the session, so it is destroyed before the session whose library it was built
  // with. Keep this order.
  LibraryArray<TickData> ticks(session->library());
  // The library delivers the array through out() and returns its length, which set_count stores
  // before empty() and size() are asked.
  ticks.set_count(session->service().GetTicks(args.instrument.c_str(), args.day.c_str(),
                                              args.last, ticks.out()));
  // Printed before the result is looked at, so the library's own explanation comes first. The
  // error count then decides whether a line of our own is needed: an empty result with no reported
  // error would otherwise end with exit code 1 and no reason given.
  const int errors = session->PrintMessages();
  if (ticks.empty()) {
    if (errors == 0) {
      std::cerr << "torva: no ticks of " << args.instrument << " for trading day " << args.day
                << " in " << args.data << "\n";
    }
    return 1;
  }
  PrintTicks(ticks.begin(), ticks.size(), args.csv, std::cout);
  return 0;
}

int RunBars(const HostOptions& host, const BarsArgs& args) {
  auto session = HostSession::Load(host, 1);
  if (session == nullptr || !session->InitForReading(args.data)) return 1;
  LibraryArray<KlineData> bars(session->library());
  // An empty day is passed on as an empty string when --day was not given, and a last of 0 asks
  // for all bars.
  bars.set_count(session->service().GetKlines(args.instrument.c_str(), args.day.c_str(),
                                              args.period.c_str(), args.last, bars.out()));
  const int errors = session->PrintMessages();
  if (bars.empty()) {
    if (errors == 0) ReportNoBars(args.data, args.instrument, args.period, args.day);
    return 1;
  }
  PrintBars(bars.begin(), bars.size(), args.csv, std::cout);
  return 0;
}

}  // namespace

void AddTicksCommand(CLI::App& app, const HostOptions& host, int* exit_code) {
  // Shared with the callback, because the options write into these fields and the callback reads
  // them during parsing, after this function has returned. The host options and exit_code are
  // captured as a reference and a pointer, so the caller must keep both alive until parsing is
  // done.
  auto args = std::make_shared<TicksArgs>();
  CLI::App* sub = app.add_subcommand("ticks", "Print the stored ticks of one instrument and trading day");
  sub->add_option("DIR", args->data, "Data directory")->required();
  sub->add_option("INSTRUMENT", args->instrument, "Instrument code, e.g. rb2605")->required();
  sub->add_option("DAY", args->day, "Trading day, YYYYMMDD")->required();
  sub->add_option("--last", args->last, "Only the newest N ticks (0: all)")
      ->check(NonNegativeCount());
  sub->add_flag("--csv", args->csv, "CSV instead of a table");
  sub->callback([&host, args, exit_code] { *exit_code = RunTicks(host, *args); });
}

void AddBarsCommand(CLI::App& app, const HostOptions& host, int* exit_code) {
  auto args = std::make_shared<BarsArgs>();
  CLI::App* sub = app.add_subcommand("bars", "Print the stored bars of one instrument and period");
  sub->add_option("DIR", args->data, "Data directory")->required();
  sub->add_option("INSTRUMENT", args->instrument, "Instrument code")->required();
  sub->add_option("PERIOD", args->period, "sec5, min1, min5 or Day (or KLineS5 ...)")->required();
  // Optional here, while the ticks command requires its day: bars can be read across days.
  sub->add_option("--day", args->day, "Trading day YYYYMMDD: the sec5 file of that day; bars of that local date");
  sub->add_option("--last", args->last, "Only the newest N bars (0: all)")
      ->check(NonNegativeCount());
  sub->add_flag("--csv", args->csv, "CSV instead of a table");
  sub->callback([&host, args, exit_code] { *exit_code = RunBars(host, *args); });
}

}  // namespace torva::tool
