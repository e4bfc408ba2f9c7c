#include "bars/kline_xml_text.h"

#include <charconv>

namespace torva {
namespace {

constexpr std::string_view kLineEnd = "\r\n";

template <typename Integer>
void AppendInteger(std::string& out, Integer value) {
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value);
  out.append(buffer, result.ptr);
}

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

void AppendGeneralNotation(std::string& out, double value) {
  AppendDouble(out, value, std::chars_format::general, 6);
}

void AppendTwoDecimals(std::string& out, double value) {
  AppendDouble(out, value, std::chars_format::fixed, 2);
}

void AppendXmlHeaderLines(std::string& out, std::string_view instrument, std::string_view type,
                          int64_t create_time) {
  out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
  out += kLineEnd;
  out += "<KlineData instrumentID=\"";
  out += instrument;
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
  out += trading_day;
  out += "\">";
  out += kLineEnd;
}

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

}  // namespace torva
