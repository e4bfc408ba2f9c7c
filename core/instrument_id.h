// Whether an instrument identifier (or a trading day) coming from the front may be used
// as a file or directory name below the data directory. The path builders of the tick
// store and of the bar files refuse every other value, so a front can never make the
// library write outside its data directory.
//
// Threads: pure functions. Failure: none.
#ifndef TORVA_CORE_INSTRUMENT_ID_H_
#define TORVA_CORE_INSTRUMENT_ID_H_

#include <string>
#include <string_view>

namespace torva {

// False for an empty text, a text of dots and blanks only ("." and ".." among them), and
// a text holding '/', '\\', ':' or a control character (0x00-0x1F, 0x7F). The text is
// read as GBK: the trail byte of a double-byte character is never taken for '\\'.
bool IsSafeInstrumentId(std::string_view id);

// The refusal message for such a value: msg::kUnsafeFileNamePartPrefix followed by the
// value, its control characters shown as '?'.
std::string UnsafeInstrumentIdText(std::string_view id);

}  // namespace torva

#endif  // TORVA_CORE_INSTRUMENT_ID_H_
