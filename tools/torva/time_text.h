// Human times for stored tick and bar times (seconds since 1970, UTC), shown in the
// machine's local time zone as the library wrote them.
#ifndef TORVA_TOOLS_TORVA_TIME_TEXT_H_
#define TORVA_TOOLS_TORVA_TIME_TEXT_H_

#include <cstdint>
#include <string>

namespace torva::tool {

// "YYYY-MM-DD HH:MM:SS", with ".mmm" appended when milliseconds >= 0. A time the
// runtime cannot convert prints as the plain number.
std::string FormatLocalTime(int64_t seconds, int milliseconds = -1);
// "YYYYMMDD" of the local calendar date; empty when it cannot be converted.
std::string LocalDateText(int64_t seconds);
// The local wall-clock time of `seconds`, counted as if it were UTC (for chart axes that
// show UTC). `seconds` itself when it cannot be converted.
int64_t LocalWallSeconds(int64_t seconds);

}  // namespace torva::tool

#endif  // TORVA_TOOLS_TORVA_TIME_TEXT_H_
