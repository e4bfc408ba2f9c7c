// torva tdx: bars of a TDX ".day", ".lc1" or ".lc5" file, optionally exported into the
// library's own bar files (which asks first, unless --yes).
#include <iostream>

#include "tools/torva/commands.h"
#include "tools/torva/confirm.h"
#include "tools/torva/host_os.h"
#include "tools/torva/record_tables.h"

namespace torva::tool {
namespace {

struct TdxArgs {
  std::string file;
  int32_t export_mode = 0;
  bool yes = false;
  std::string data = "torva-data";
  size_t last = 0;
  bool csv = false;
};

int RunTdx(const HostOptions& host, const TdxArgs& args) {
  const bool exporting = args.export_mode > 1;
  // The library asks before it exports; without a terminal nobody can answer.
  if (exporting && !args.yes && !StandardInputIsTerminal()) {
    std::cerr << "torva: --export asks before it writes, and standard input is not a terminal"
                 " to answer; add --yes to export without asking\n";
    return 1;
  }
  SetConfirmPolicy(args.yes ? ConfirmPolicy::kYes : ConfirmPolicy::kAsk);
  auto session = HostSession::Load(host, 1);
  if (session == nullptr) return 1;
  // A session carries the library's messages; the export writes below its data
  // directory, a plain read gets a scratch one.
  if (!(exporting ? session->Init(args.data) : session->InitScratch())) return 1;
  LibraryArray<KlineData> bars(session->library());
  bars.set_count(session->service().GetTDXKlines(args.file.c_str(), bars.out(), args.export_mode));
  const int errors = session->PrintMessages();
  if (bars.empty()) {
    if (errors == 0) std::cerr << "torva: no bars read from " << args.file << "\n";
    return 1;
  }
  const size_t skip = args.last > 0 && args.last < bars.size() ? bars.size() - args.last : 0;
  PrintBars(bars.begin() + skip, bars.size() - skip, args.csv, std::cout);
  return 0;
}

}  // namespace

void AddTdxCommand(CLI::App& app, const HostOptions& host, int* exit_code) {
  auto args = std::make_shared<TdxArgs>();
  CLI::App* sub = app.add_subcommand("tdx", "Read a TDX bar file (.day, .lc1, .lc5)");
  sub->add_option("FILE", args->file, "TDX file")->required()->check(CLI::ExistingFile);
  sub->add_option("--export", args->export_mode,
                  "Also export into the data directory: 2 binary, 3 XML, 4 JSON")
      ->check(CLI::IsMember({2, 3, 4}));
  sub->add_flag("--yes", args->yes, "Answer the export question with Yes");
  sub->add_option("--data", args->data, "Data directory of the export")->capture_default_str();
  sub->add_option("--last", args->last, "Only print the newest N bars (0: all)")
      ->check(NonNegativeCount());
  sub->add_flag("--csv", args->csv, "CSV instead of a table");
  sub->callback([&host, args, exit_code] { *exit_code = RunTdx(host, *args); });
}

}  // namespace torva::tool
