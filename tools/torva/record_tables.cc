/*
 * Turns tick and bar arrays into text tables: each record becomes one row of strings, and the
 * finished table is written either as CSV or in aligned columns. Prices go through FormatPrice,
 * which looks for the shortest readable text, while turnover keeps two fixed decimals. The
 * functions keep no state between calls and only read the arrays they are given.
 */
#include "tools/torva/record_tables.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <iostream>

#include "tools/torva/text_table.h"
#include "tools/torva/time_text.h"

namespace torva::tool {

std::string FormatPrice(double value) {
  // Large enough for the "%.6f" below: the largest double has 309 digits before the point, which
  // with sign, point, six decimals and the final zero byte makes 318 characters.
  char buffer[400];
  // A value that is exactly a float32 (TDX files store float32 prices) prints as the
  // shortest text that reads back to that float: 14.43, not 14.429999.
  const float narrow = static_cast<float>(value);
  // Infinity equals itself after narrowing, so it is kept out by the finite test. A double such as
  // 3588.2 changes when narrowed and takes the six-decimal path below.
  if (std::isfinite(value) && static_cast<double>(narrow) == value) {
    // Plain digits for every sensible price; exponent form only for the values far outside
    // (a misread field), which would otherwise print as dozens of zeros.
    const double magnitude = std::fabs(value);
    // 1e-7f lies below the plain range and prints as 1e-07; zero is let in explicitly because it
    // is below 1e-4 too.
    const auto result =
        magnitude == 0 || (magnitude >= 1e-4 && magnitude < 1e15)
            ? std::to_chars(buffer, buffer + sizeof(buffer), narrow, std::chars_format::fixed)
            : std::to_chars(buffer, buffer + sizeof(buffer), narrow);
    if (result.ec == std::errc()) {
      const std::string text(buffer, result.ptr);
      return text == "-0" ? "0" : text;
    }
  }
  // Six decimals hide binary rounding: 0.1 + 0.2 becomes 0.300000 and then 0.3.
  std::snprintf(buffer, sizeof(buffer), "%.6f", value);
  std::string text = buffer;
  // Zeros are cut only behind a decimal point, and a point left bare goes too: 5.000000 gives "5."
  // and then "5". Infinity and NaN have no point and stay as printed.
  if (text.find('.') != std::string::npos) {
    text.erase(text.find_last_not_of('0') + 1);
    if (text.back() == '.') text.pop_back();
  }
  // A tiny negative value rounds to -0.000000 and is trimmed to -0, which is shown as 0.
  return text == "-0" ? "0" : text;
}

std::string SignedVolumeText(uint32_t volume) {
  // 4294895664 is 71632 short of 2^32, so it prints as -71632.
  return std::to_string(static_cast<int32_t>(volume));
}

void ReportNoBars(const std::string& data, const std::string& instrument,
                  const std::string& period, const std::string& day) {
  std::cerr << "torva: no " << period << " bars of " << instrument
            << (day.empty() ? std::string() : " for " + day) << " in " << data << "\n";
}

void PrintTicks(const TickData* ticks, size_t count, bool csv, std::ostream& out) {
  TextTable table({"time", "last", "volume", "total_volume", "open_interest", "turnover",
                   "bid1", "bid_volume1", "ask1", "ask_volume1"});
  for (size_t i = 0; i < count; ++i) {
    const TickData& tick = ticks[i];
    table.AddRow({FormatLocalTime(tick.t, tick.ms), FormatPrice(tick.lp), SignedVolumeText(tick.v),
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
