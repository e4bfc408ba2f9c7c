/*
 * Writes one tick record as XML or JSON text. Both forms run through VisitFields, which alone
 * fixes the field names and their order and hands its callback a writer for each value; the
 * callers add the punctuation around it. The Append functions add to the end of the given string,
 * and the functions returning a string call them on an empty one.
 */
#include "ticks/tick_text.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <string_view>

namespace torva {
namespace {

// Room for the largest finite double in fixed notation (309 digits, sign, point, 2).
constexpr size_t kNumberBuffer = 330;

// For JSON, a price that is not a finite number is written as the JSON library writes
// it, null: "nan" and "inf" are not JSON. XML takes the text as it is.
void AppendPrice(double value, std::string* out, bool json = false) {
  if (json && !std::isfinite(value)) {
    out->append("null");
    return;
  }
  char buffer[kNumberBuffer];
  // Two decimals of the nearest value, with an exact tie going to the even digit: 3690.125 gives
  // 3690.12. The longest result has 313 characters, so the buffer cannot run out and the error
  // code is not looked at. No terminating zero is written; result.ptr marks the end.
  const auto result =
      std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::fixed, 2);
  out->append(buffer, result.ptr);
}

template <typename Integer>
void AppendInteger(Integer value, std::string* out) {
  // The longest 64-bit value takes 20 characters, sign included.
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value);
  out->append(buffer, result.ptr);
}

// Calls `field(name, append_value)` for every field in the order of the text forms.
template <typename Field>
void VisitFields(const TickData& tick, bool json, Field&& field) {
  // The type of each copy decides the sign of the text: 4294967196 in v stays that number, while
  // -1 in av1 prints as -1.
  const int64_t t = tick.t;
  const uint32_t ms = tick.ms;
  const uint32_t v = tick.v;
  const uint64_t oi = tick.oi;
  const uint64_t tv = tick.tv;
  const int32_t bv1 = tick.bv1;
  const int32_t av1 = tick.av1;
  // The writers refer to the locals above and to the tick, so a callback must run them before it
  // returns and not keep them.
  field("t", [&](std::string* out) { AppendInteger(t, out); });
  field("ms", [&](std::string* out) { AppendInteger(ms, out); });
  field("op", [&](std::string* out) { AppendPrice(tick.op, out, json); });
  field("hp", [&](std::string* out) { AppendPrice(tick.hp, out, json); });
  field("lop", [&](std::string* out) { AppendPrice(tick.lop, out, json); });
  field("lp", [&](std::string* out) { AppendPrice(tick.lp, out, json); });
  field("ap", [&](std::string* out) { AppendPrice(tick.ap, out, json); });
  field("v", [&](std::string* out) { AppendInteger(v, out); });
  field("oi", [&](std::string* out) { AppendInteger(oi, out); });
  field("tv", [&](std::string* out) { AppendInteger(tv, out); });
  field("tt", [&](std::string* out) { AppendPrice(tick.tt, out, json); });
  field("bp1", [&](std::string* out) { AppendPrice(tick.bp1, out, json); });
  field("bv1", [&](std::string* out) { AppendInteger(bv1, out); });
  field("ap1", [&](std::string* out) { AppendPrice(tick.ap1, out, json); });
  field("av1", [&](std::string* out) { AppendInteger(av1, out); });
}

}  // namespace

void AppendTickXml(const TickData& tick, std::string* out) {
  out->append("<tick>");
  VisitFields(tick, /*json=*/false, [out](std::string_view name, auto&& value) {
    out->push_back('<');
    out->append(name);
    out->push_back('>');
    // The value needs no escaping, as the writers give only number text.
    value(out);
    out->append("</");
    out->append(name);
    out->push_back('>');
  });
  out->append("</tick>");
}

void AppendTickJson(const TickData& tick, std::string* out) {
  out->push_back('{');
  bool first = true;
  VisitFields(tick, /*json=*/true, [out, &first](std::string_view name, auto&& value) {
    // The comma goes before each field but the first, so none trails the last.
    if (!first) out->push_back(',');
    first = false;
    out->push_back('"');
    out->append(name);
    out->append("\":");
    value(out);
  });
  out->push_back('}');
}

std::string TickToXml(const TickData& tick) {
  std::string text;
  AppendTickXml(tick, &text);
  return text;
}

std::string TickToJson(const TickData& tick) {
  std::string text;
  AppendTickJson(tick, &text);
  return text;
}

std::string FormatPrice(double value) {
  // The json flag stays false here, so a NaN gives "nan", not null.
  std::string text;
  AppendPrice(value, &text);
  return text;
}

}  // namespace torva
