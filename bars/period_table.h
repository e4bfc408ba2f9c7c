// The four bar periods the system knows, constant for the library's lifetime.
//
// Row 4 ("Day") is 60 seconds long like row 2: daily bars are cut every minute and are
// reported with the one-minute bar event, but stored under their own directory and type.
#ifndef TORVA_BARS_PERIOD_TABLE_H_
#define TORVA_BARS_PERIOD_TABLE_H_

#include <array>
#include <cstdint>
#include <string_view>

namespace torva {

struct PeriodConfig {
  const char* type;      // "KLineS5": the type code of XML/JSON files and real-time keys
  const char* periodId;  // "sec5": directory name and binary file extension
  int32_t seconds;       // bar length
  int32_t barCount;      // bars in ten hours (seconds * barCount == 36000)
};

// The rows in table order: sec5, min1, min5, Day.
const std::array<PeriodConfig, 4>& PeriodTable();

// First row, in table order, whose periodId or type equals `text` byte for byte.
// Null for a null or empty text or no match.
const PeriodConfig* FindPeriodConfig(const char* text);
const PeriodConfig* FindPeriodConfig(std::string_view text);

// First row whose type alone equals `type`; null when none.
const PeriodConfig* FindPeriodConfigByType(std::string_view type);

}  // namespace torva

#endif  // TORVA_BARS_PERIOD_TABLE_H_
