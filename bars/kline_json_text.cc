#include "bars/kline_json_text.h"

namespace torva {
namespace {

// `text` (the library's output, '\n' line ends) with CR LF line ends and every line
// indented by `indent` further spaces.
std::string WithCrLf(std::string_view text, size_t indent) {
  std::string out;
  out.reserve(text.size() + text.size() / 8 + indent);
  out.append(indent, ' ');
  for (const char c : text) {
    if (c == '\n') {
      out += kJsonLineEnd;
      out.append(indent, ' ');
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

nlohmann::json NewBarDocument(std::string_view instrument, std::string_view type,
                              int64_t create_time) {
  nlohmann::json document = nlohmann::json::object();
  document["instrumentID"] = std::string(instrument);
  document["type"] = std::string(type);
  document["createTime"] = create_time;
  document["klines"] = nlohmann::json::array();
  return document;
}

nlohmann::json BarObject(const KlineData& bar, std::string_view trading_day) {
  nlohmann::json object = nlohmann::json::object();
  object["T"] = bar.t;
  object["O"] = bar.o;
  object["H"] = bar.h;
  object["L"] = bar.l;
  object["C"] = bar.c;
  object["V"] = bar.v;
  object["To"] = bar.to;
  object["Pc"] = bar.pc;
  object["Tc"] = bar.tc;
  object["Td"] = std::string(trading_day);
  return object;
}

std::string DocumentText(const nlohmann::json& document) {
  // Strings are printed escaped, so every '\n' of the output is a line end.
  std::string text = WithCrLf(document.dump(4), 0);
  text += kJsonLineEnd;
  return text;
}

std::string NestedBarText(const KlineData& bar, std::string_view trading_day) {
  return WithCrLf(BarObject(bar, trading_day).dump(4), 8);
}

std::optional<std::string> TextAfterLastBar(const nlohmann::json& document) {
  if (!document.is_object()) return std::nullopt;
  const auto klines = document.find("klines");
  if (klines == document.end() || !klines->is_array() || klines->empty()) return std::nullopt;
  std::string text = "\r\n    ]";
  for (auto member = std::next(klines); member != document.end(); ++member) {
    const nlohmann::json& value = member.value();
    if (value.is_structured() && !value.empty()) return std::nullopt;
    text += kJsonElementSeparator;
    text += "    ";
    text += nlohmann::json(member.key()).dump();
    text += ": ";
    text += value.dump();
  }
  text += "\r\n}\r\n";
  return text;
}

std::string OwnTextAfterLastBar(std::string_view type) {
  return "\r\n    ],\r\n    \"type\": " + nlohmann::json(std::string(type)).dump() + "\r\n}\r\n";
}

}  // namespace torva
