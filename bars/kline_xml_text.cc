/*
 * Builds the text of the XML bar file piece by piece and reads the end of such a file back. The
 * writers append to a caller's string: header lines first, then a TradingDay line, then K blocks.
 * XmlTornTailStart judges whether the bytes behind the last complete append may be cut off, and
 * FindLastXmlKBlock parses the last bar through ReadNumber and ElementText. Both look for literal
 * text that the writers produce, so tags and line layout must change on both sides together.
 * Nothing is kept between calls.
 */
#include "bars/kline_xml_text.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <type_traits>

namespace torva {
namespace {

constexpr std::string_view kLineEnd = "\r\n";

template <typename Integer>
void AppendInteger(std::string& out, Integer value) {
  // A 64-bit value takes at most 20 characters, sign included. to_chars adds no terminating zero,
  // so the text ends at result.ptr.
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value);
  out.append(buffer, result.ptr);
}

// At two decimals the longest text is 313 characters: sign, 309 digits, point and two decimals.
// Raising the precision means checking the buffer size again.
void AppendDouble(std::string& out, double value, std::chars_format format, int precision) {
  char buffer[400];  // fixed notation of the largest double needs 309 digits
  const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value, format, precision);
  out.append(buffer, result.ptr);
}

void AppendElement(std::string& out, std::string_view name, const std::string& value) {
  out += "      <";
  out += name;
  out += '>';
  out += value;
  out += "</";
  out += name;
  out += '>';
  out += kLineEnd;
}

}  // namespace

// Digits beyond the sixth are lost: 1234567 is written as 1.23457e+06 and reads back as 1234570.
void AppendGeneralNotation(std::string& out, double value) {
  AppendDouble(out, value, std::chars_format::general, 6);
}

void AppendTwoDecimals(std::string& out, double value) {
  AppendDouble(out, value, std::chars_format::fixed, 2);
}

std::string XmlAttributeText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // Each input character is looked at once, so the ampersand of an entity just written is not
  // escaped again; input that is already escaped gets escaped a second time.
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      // A raw quote would end the value early for LastXmlTradingDay too, which reads a day up to
      // the next double quote.
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out += c; break;
    }
  }
  return out;
}

void AppendXmlHeaderLines(std::string& out, std::string_view instrument, std::string_view type,
                          int64_t create_time) {
  out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
  out += kLineEnd;
  out += "<KlineData instrumentID=\"";
  out += XmlAttributeText(instrument);
  out += "\" type=\"";
  out += type;
  out += "\" createTime=\"";
  AppendInteger(out, create_time);
  out += "\">";
  out += kLineEnd;
}

void AppendXmlTradingDayLine(std::string& out, std::string_view trading_day) {
  out += "  ";
  out += kXmlTradingDayPattern;
  out += XmlAttributeText(trading_day);
  out += "\">";
  out += kLineEnd;
}

// With `closing_root` set, the last two lines must equal kXmlLastBlockEnd, the mark by which
// XmlTornTailStart knows a complete append; the first line must equal its kBlockStart.
void AppendXmlKBlock(std::string& out, const KlineData& bar, bool closing_root) {
  std::string value;
  out += "    <K>";
  out += kLineEnd;
  value.clear(); AppendInteger(value, bar.t); AppendElement(out, "t", value);
  value.clear(); AppendGeneralNotation(value, bar.o); AppendElement(out, "o", value);
  value.clear(); AppendGeneralNotation(value, bar.h); AppendElement(out, "h", value);
  value.clear(); AppendGeneralNotation(value, bar.l); AppendElement(out, "l", value);
  value.clear(); AppendGeneralNotation(value, bar.c); AppendElement(out, "c", value);
  value.clear(); AppendInteger(value, bar.v); AppendElement(out, "v", value);
  value.clear(); AppendTwoDecimals(value, bar.to); AppendElement(out, "to", value);
  value.clear(); AppendInteger(value, bar.pc); AppendElement(out, "pc", value);
  value.clear(); AppendInteger(value, bar.tc); AppendElement(out, "tc", value);
  out += "    </K>";
  out += kLineEnd;
  if (closing_root) AppendXmlRootClosingLine(out);
}

void AppendXmlTradingDayClosingLine(std::string& out) {
  out += "  </TradingDay>";
  out += kLineEnd;
}

void AppendXmlRootClosingLine(std::string& out) {
  out += "</KlineData>";
  out += kLineEnd;
}

namespace {

// The text between "<name>" and "</name>" of the first such element in `block`.
bool ElementText(std::string_view block, std::string_view name, std::string* text) {
  // Appended piece by piece: GCC 12 at -O3 takes "<" + std::string(...) for an overlapping
  // copy (-Wrestrict), which stops the optimised build.
  std::string open("<");
  open.append(name).append(">");
  std::string close("</");
  close.append(name).append(">");
  // The closing bracket belongs to the pattern, so looking for "t" does not stop at the "to" or
  // "tc" element.
  const size_t from = block.find(open);
  if (from == std::string_view::npos) return false;
  const size_t value = from + open.size();
  const size_t to = block.find(close, value);
  if (to == std::string_view::npos) return false;
  *text = std::string(block.substr(value, to - value));
  // An empty element counts as missing, which lets ReadNumber look at text[0].
  return !text->empty();
}

template <typename T>
bool ReadNumber(std::string_view block, std::string_view name, T* out) {
  std::string text;
  if (!ElementText(block, name, &text)) return false;
  char* end = nullptr;
  // The strto functions set errno on a range error but do not clear it on success, so an old value
  // would fail a good number.
  errno = 0;
  if constexpr (std::is_floating_point_v<T>) {
    *out = std::strtod(text.c_str(), &end);
    // A tiny value read as a subnormal (or zero) is what was written, though the runtime
    // reports the underflow; only an overflow is refused.
    if (errno == ERANGE && std::fabs(*out) <= std::numeric_limits<double>::min()) errno = 0;
  } else if constexpr (std::is_unsigned_v<T>) {
    // strtoull accepts a minus sign and wraps: "-1" would become 18446744073709551615.
    if (text[0] == '-') return false;
    *out = static_cast<T>(std::strtoull(text.c_str(), &end, 10));
  } else {
    const long long value = std::strtoll(text.c_str(), &end, 10);
    if (value < INT32_MIN || value > INT32_MAX) return false;
    *out = static_cast<T>(value);
  }
  // The whole text must be consumed, so "12x" is refused.
  return errno == 0 && end == text.c_str() + text.size();
}

}  // namespace

// Example: the last complete append ends at byte 500, then come a whole 31-byte TradingDay line
// and the start of a K block. The day line is kept and the result is 531.
size_t XmlTornTailStart(std::string_view content) {
  if (content.ends_with(kXmlLastBlockEnd)) return std::string_view::npos;
  const size_t last = content.rfind(kXmlLastBlockEnd);
  // Without one complete append there is no sound point to cut back to, so a file holding only its
  // header lines is left alone.
  if (last == std::string_view::npos) return std::string_view::npos;
  constexpr std::string_view kDayStart = "  <TradingDay day=\"";
  constexpr std::string_view kBlockStart = "    <K>\r\n";
  // Whole TradingDay lines behind it stay: such a line is sound on its own.
  size_t kept = last + kXmlLastBlockEnd.size();
  for (;;) {
    // When no line end follows, the count is huge and substr stops at the end of the content; the
    // size check below then ends the loop.
    const std::string_view line = content.substr(kept, content.find("\r\n", kept) - kept);
    if (kept + line.size() >= content.size() || !line.starts_with(kDayStart) ||
        !line.ends_with("\">")) {
      break;
    }
    kept += line.size() + 2;
  }
  const std::string_view rest = content.substr(kept);
  if (rest.empty()) return std::string_view::npos;
  constexpr size_t kMaxTornBytes = 1024;
  // Compares both ways because the tail may be shorter than the expected start (a cut inside the
  // indent) or run on past it (a cut inside a later element).
  const auto opens_with = [&](std::string_view start) {
    return rest.starts_with(start) || start.starts_with(rest);
  };
  const bool zeros = rest.find_first_not_of('\0') == std::string_view::npos;
  // A closing root line may be there only as the start of the append's last line.
  constexpr std::string_view kRootEnd = "</KlineData>\r\n";
  // The first 12 characters are the closing root tag without its CR LF. A tag cut shorter than
  // that is not found here and passes as part of the torn block.
  const size_t root = rest.find(kRootEnd.substr(0, 12));
  const bool root_ok = root == std::string_view::npos || kRootEnd.starts_with(rest.substr(root));
  if (rest.size() > kMaxTornBytes || !root_ok ||
      !(zeros || opens_with(kDayStart) || opens_with(kBlockStart))) {
    return std::string_view::npos;
  }
  return kept;
}

bool FindLastXmlKBlock(std::string_view content, size_t* start, KlineData* bar) {
  // The bracket right after K keeps the KlineData root tag from matching.
  const size_t open = content.rfind("<K>");
  if (open == std::string_view::npos) return false;
  const std::string_view block = content.substr(open);
  const size_t close = block.find("</K>");
  if (close == std::string_view::npos) return false;
  const std::string_view inner = block.substr(0, close);
  KlineData read{};
  uint64_t t = 0, v = 0;
  double o = 0, h = 0, l = 0, c = 0, to = 0;
  int32_t pc = 0, tc = 0;
  if (!ReadNumber(inner, "t", &t) || !ReadNumber(inner, "o", &o) || !ReadNumber(inner, "h", &h) ||
      !ReadNumber(inner, "l", &l) || !ReadNumber(inner, "c", &c) || !ReadNumber(inner, "v", &v) ||
      !ReadNumber(inner, "to", &to) || !ReadNumber(inner, "pc", &pc) ||
      !ReadNumber(inner, "tc", &tc)) {
    // One unreadable value refuses the whole block; `start` and `bar` are still untouched then.
    return false;
  }
  read.t = t; read.o = o; read.h = h; read.l = l; read.c = c;
  read.v = v; read.to = to; read.pc = pc; read.tc = tc;
  *bar = read;
  // Backs up to the start of the line, so that `start` includes the indent before the tag.
  const size_t line_start = content.rfind('\n', open);
  *start = line_start == std::string_view::npos ? 0 : line_start + 1;
  return true;
}

}  // namespace torva
