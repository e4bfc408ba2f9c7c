/*
 * Picks the zone in a function that takes its inputs as arguments, then applies it to the process
 * in a thin wrapper that reads TZ.
 */
#include "tools/torva/time_zone.h"

#include <cstdlib>

#include "tools/torva/host_os.h"

namespace torva::tool {

std::string ChooseTimeZone(const std::string& option, const char* environment,
                           std::string* note) {
  // Cleared first, so a non-empty note means the default was used.
  note->clear();
  if (!option.empty()) return option;
  if (environment != nullptr && environment[0] != '\0') return environment;
  *note = std::string("torva: times in China Standard Time (UTC+8, TZ=") + kChinaStandardTime +
          ") as TZ is unset; --tz ZONE or TZ chooses another zone";
  return kChinaStandardTime;
}

std::string ApplyTimeZone(const std::string& option) {
  std::string note;
  const std::string zone = ChooseTimeZone(option, std::getenv("TZ"), &note);
  SetProcessTimeZone(zone);
  return note;
}

}  // namespace torva::tool
