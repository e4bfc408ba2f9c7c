#include "tools/torva/record_tables.h"

#include <cstdio>

#include "tools/torva/text_table.h"
#include "tools/torva/time_text.h"

namespace torva::tool {

std::string FormatPrice(double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof(buffer), "%.6f", value);
  std::string text = buffer;
  if (text.find('.') != std::string::npos) {
    text.erase(text.find_last_not_of('0') + 1);
    if (text.back() == '.') text.pop_back();
  }
  return text == "-0" ? "0" : text;
}

void PrintTicks(const TickData* ticks, size_t count, bool csv, std::ostream& out) {
  TextTable table({"time", "last", "volume", "total_volume", "open_interest", "turnover",
                   "bid1", "bid_volume1", "ask1", "ask_volume1"});
  for (size_t i = 0; i < count; ++i) {
    const TickData& tick = ticks[i];
    table.AddRow({FormatLocalTime(tick.t, tick.ms), FormatPrice(tick.lp), std::to_string(tick.v),
                  std::to_string(tick.tv), std::to_string(tick.oi), FormatFixed(tick.tt, 2),
                  FormatPrice(tick.bp1), std::to_string(tick.bv1), FormatPrice(tick.ap1),
                  std::to_string(tick.av1)});
  }
  csv ? table.PrintCsv(out) : table.PrintAligned(out);
}

void PrintBars(const KlineData* bars, size_t count, bool csv, std::ostream& out) {
  TextTable table({"time", "open", "high", "low", "close", "volume", "turnover", "oi_change",
                   "ticks"});
  for (size_t i = 0; i < count; ++i) {
    const KlineData& bar = bars[i];
    table.AddRow({FormatLocalTime(static_cast<int64_t>(bar.t)), FormatPrice(bar.o),
                  FormatPrice(bar.h), FormatPrice(bar.l), FormatPrice(bar.c),
                  std::to_string(bar.v), FormatFixed(bar.to, 2), std::to_string(bar.pc),
                  std::to_string(bar.tc)});
  }
  csv ? table.PrintCsv(out) : table.PrintAligned(out);
}

}  // namespace torva::tool
