// Stored ticks and bars as tables for the terminal or as CSV, with human local times.
#ifndef TORVA_TOOLS_TORVA_RECORD_TABLES_H_
#define TORVA_TOOLS_TORVA_RECORD_TABLES_H_

#include <cstddef>
#include <ostream>
#include <string>

#include "torva_ctp/records.h"

namespace torva::tool {

// A price or other double in its shortest plain form (3500, 3500.2, 0.05).
std::string FormatPrice(double value);

void PrintTicks(const TickData* ticks, size_t count, bool csv, std::ostream& out);
void PrintBars(const KlineData* bars, size_t count, bool csv, std::ostream& out);

}  // namespace torva::tool

#endif  // TORVA_TOOLS_TORVA_RECORD_TABLES_H_
