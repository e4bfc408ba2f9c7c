// torva chart: stored bars as a self-contained interactive candlestick page.
#include <iostream>

#include "tools/torva/chart_page.h"
#include "tools/torva/commands.h"

namespace torva::tool {
namespace {

struct ChartArgs {
  std::string data;
  std::string instrument;
  std::string period;
  std::string day;
  int32_t last = 0;
  std::string out;
};

int RunChart(const HostOptions& host, const ChartArgs& args) {
  auto session = HostSession::Load(host, 1);
  if (session == nullptr || !session->InitForReading(args.data)) return 1;
  LibraryArray<KlineData> bars(session->library());
  bars.set_count(session->service().GetKlines(args.instrument.c_str(), args.day.c_str(),
                                              args.period.c_str(), args.last, bars.out()));
  session->PrintMessages();
  if (bars.empty()) return 1;
  ChartPageInput input;
  input.title = args.instrument + " " + args.period + (args.day.empty() ? "" : " " + args.day);
  input.summary = std::to_string(bars.size()) + " bars";
  input.bars = bars.begin();
  input.count = bars.size();
  input.seconds_visible = args.period == "sec5" || args.period == "KLineS5";
  std::string error;
  if (!WriteChartPage(args.out, input, &error)) {
    std::cerr << "torva: " << error << "\n";
    return 1;
  }
  std::cout << "wrote " << args.out << " (" << bars.size() << " bars)\n";
  return 0;
}

}  // namespace

void AddChartCommand(CLI::App& app, const HostOptions& host, int* exit_code) {
  auto args = std::make_shared<ChartArgs>();
  CLI::App* sub = app.add_subcommand(
      "chart", "Write stored bars as a candlestick chart with volume (HTML, opens offline)");
  sub->add_option("DIR", args->data, "Data directory")->required();
  sub->add_option("INSTRUMENT", args->instrument, "Instrument code")->required();
  sub->add_option("PERIOD", args->period, "sec5, min1, min5 or Day")->required();
  sub->add_option("--day", args->day, "Trading day YYYYMMDD: the sec5 file of that day; bars of that local date");
  sub->add_option("--last", args->last, "Only the newest N bars (0: all)")
      ->check(NonNegativeCount());
  sub->add_option("--out", args->out, "Output file, e.g. chart.html")->required();
  sub->callback([&host, args, exit_code] { *exit_code = RunChart(host, *args); });
}

}  // namespace torva::tool
