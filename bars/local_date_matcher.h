// Whether bar times fall on a given local calendar date ("%Y%m%d" of the time in the
// machine's time zone), for scans of many ordered records.
//
// The local date of one time is remembered with the stretch of seconds around it
// that provably has the same date (it begins at a local 00:00:00 and ends at a local
// 23:59:59 one day minus a second later), so a scan converts about once per day.
// Threads: one matcher per scan.
#ifndef TORVA_BARS_LOCAL_DATE_MATCHER_H_
#define TORVA_BARS_LOCAL_DATE_MATCHER_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace torva {

class LocalDateMatcher {
 public:
  explicit LocalDateMatcher(std::string_view date) : date_(date) {}

  // True when the local date of `t` (seconds since 1970), printed as four-digit year,
  // month and day, equals the date text. A time the runtime cannot convert (or
  // beyond year 9999, or at or above 2^63) matches nothing.
  bool Matches(uint64_t t);

 private:
  std::string date_;
  bool known_ = false;
  int64_t from_ = 0, to_ = 0;  // seconds [from_, to_] share the remembered date
  bool match_ = false;         // whether that date equals date_
};

// "%Y%m%d" of the local date of `seconds`; false when it cannot be converted or the
// year lies outside 0..9999.
bool LocalDateText(int64_t seconds, std::string* text);

}  // namespace torva

#endif  // TORVA_BARS_LOCAL_DATE_MATCHER_H_
