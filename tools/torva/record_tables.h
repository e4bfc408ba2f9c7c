// Stored ticks and bars as tables for the terminal or as CSV, with human local times.
#ifndef TORVA_TOOLS_TORVA_RECORD_TABLES_H_
#define TORVA_TOOLS_TORVA_RECORD_TABLES_H_

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>

#include "torva_ctp/records.h"

namespace torva::tool {

// A price or other double in its shortest plain form (3500, 3500.2, 0.05); a value that
// is exactly a float32 as the shortest text that reads back to the same float32.
std::string FormatPrice(double value);
// A tick's volume since the previous tick: the 32-bit difference read as signed, so a
// cumulative volume that went down (a new trading day) shows as negative, not as 4294...
std::string SignedVolumeText(uint32_t volume);

// Says on standard error that a read found no bars (for a read whose library messages
// named no error).
void ReportNoBars(const std::string& data, const std::string& instrument,
                  const std::string& period, const std::string& day);

void PrintTicks(const TickData* ticks, size_t count, bool csv, std::ostream& out);
void PrintBars(const KlineData* bars, size_t count, bool csv, std::ostream& out);

}  // namespace torva::tool

#endif  // TORVA_TOOLS_TORVA_RECORD_TABLES_H_
