// The time zone the tool reads and writes times in. Chinese futures are stamped in China
// Standard Time, so that is the default when TZ is unset; --tz or TZ chooses another.
// The choice is applied to the whole process (the library loaded later converts its times
// through the same C runtime), once, before any command runs.
#ifndef TORVA_TOOLS_TORVA_TIME_ZONE_H_
#define TORVA_TOOLS_TORVA_TIME_ZONE_H_

#include <string>

namespace torva::tool {

// POSIX form of China Standard Time (UTC+8, no daylight saving); the Windows C runtime
// reads the same form.
inline constexpr const char* kChinaStandardTime = "CST-8";

// The zone to use: `option` (--tz) when given, else `environment` (TZ) when set and not
// empty, else China Standard Time. `note` receives the line that tells the user, empty
// when the user chose the zone.
std::string ChooseTimeZone(const std::string& option, const char* environment, std::string* note);

// Chooses as above from TZ and applies the zone to the process; returns the note.
std::string ApplyTimeZone(const std::string& option);

}  // namespace torva::tool

#endif  // TORVA_TOOLS_TORVA_TIME_ZONE_H_
