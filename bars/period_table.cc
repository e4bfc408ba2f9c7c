/*
 * Keeps the bar periods in one constant array and searches it row by row; lookups return pointers
 * into that static storage, so callers own nothing.
 */
#include "bars/period_table.h"

namespace torva {

const std::array<PeriodConfig, 4>& PeriodTable() {
  static constexpr std::array<PeriodConfig, 4> kTable{{
      {"KLineS5", "sec5", 5, 7200},
      {"KLineM1", "min1", 60, 600},
      {"KLineM5", "min5", 300, 120},
      {"KLineD1", "Day", 60, 600},
  }};
  return kTable;
}

const PeriodConfig* FindPeriodConfig(std::string_view text) {
  if (text.empty()) return nullptr;
  for (const PeriodConfig& row : PeriodTable()) {
    if (text == row.periodId || text == row.type) return &row;
  }
  return nullptr;
}

const PeriodConfig* FindPeriodConfig(const char* text) {
  // A string_view must not be built from a null pointer.
  return text == nullptr ? nullptr : FindPeriodConfig(std::string_view(text));
}

// No row has an empty type, so empty text needs no guard here.
const PeriodConfig* FindPeriodConfigByType(std::string_view type) {
  for (const PeriodConfig& row : PeriodTable()) {
    if (type == row.type) return &row;
  }
  return nullptr;
}

}  // namespace torva
