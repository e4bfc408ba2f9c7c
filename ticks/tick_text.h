// The text forms of one stored tick, for the XML and JSON tick documents.
//
// Fields in this order: t, ms, op, hp, lop, lp, ap, v, oi, tv, tt, bp1, bv1, ap1, av1.
// Integers in decimal (v, oi, tv unsigned; bv1, av1 signed); prices with exactly two
// digits after the point, no exponent, whatever the process's locale (the vendor's
// "no price" marker, the largest double, gives its 309 digits). A price that is not a
// finite number is "nan", "inf" or "-inf" in XML and null in JSON (as the JSON library
// writes it). No blanks, no line ends.
//
// Threads: pure. Failure: none (std::bad_alloc only).
#ifndef TORVA_TICKS_TICK_TEXT_H_
#define TORVA_TICKS_TICK_TEXT_H_

#include <string>

#include "torva_ctp/records.h"

namespace torva {

// "<tick><t>...</t><ms>...</ms>...<av1>...</av1></tick>"
std::string TickToXml(const TickData& tick);
// {"t":...,"ms":...,...,"av1":...}
std::string TickToJson(const TickData& tick);

// Appends the same texts to `out` (no allocation beyond the growth of `out`).
void AppendTickXml(const TickData& tick, std::string* out);
void AppendTickJson(const TickData& tick, std::string* out);

// `value` with exactly two digits after the point, as printf's %.2f in the C locale.
std::string FormatPrice(double value);

}  // namespace torva

#endif  // TORVA_TICKS_TICK_TEXT_H_
