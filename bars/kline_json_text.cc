/*
 * Turns KlineData records into a JSON bar document and its file text, and back. Going out, a bar
 * becomes a JSON object, Dump prints it and WithCrLf sets the line ends and indentation. The
 * piecewise texts (one nested bar, the tail after the last bar) are built to match slices of the
 * whole printed document, so an indentation change in one place must be made in all of them.
 * Repair goes the other way: it cuts file text after its last whole bar, adds a fresh tail and
 * parses the result.
 */
#include "bars/kline_json_text.h"

#include <cstdint>
#include <type_traits>

#include "platform/platform.h"

namespace torva {
namespace {

// `text` (the library's output, '\n' line ends) with CR LF line ends and every line
// indented by `indent` further spaces.
std::string WithCrLf(std::string_view text, size_t indent) {
  std::string out;
  out.reserve(text.size() + text.size() / 8 + indent);
  // The first line has no line end before it, so its indentation is added here; the loop indents
  // the lines that follow.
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

// A torn end is at most one bar and the closing lines; anything longer is not ours.
constexpr size_t kMaxTornBytes = 4096;

bool IsUtf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    size_t length = 1;
    if (byte >= 0xF0 && byte <= 0xF4) {
      length = 4;
    } else if (byte >= 0xE0) {
      length = 3;
    } else if (byte >= 0xC2 && byte < 0xE0) {
      length = 2;
    } else if (byte >= 0x80) {
      // Reached by 0x80 to 0xC1: continuation bytes with no lead byte, and 0xC0 and 0xC1, which
      // UTF-8 never uses.
      return false;
    }
    // Must come before the loop below, which would otherwise read past the end of a text cut off
    // inside a character.
    if (i + length > text.size()) return false;
    for (size_t k = 1; k < length; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    }
    i += length;
  }
  return true;
}

// Printing never fails: a byte that is still not UTF-8 is printed as U+FFFD.
std::string Dump(const nlohmann::json& value, int indent) {
  return value.dump(indent, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

std::string JsonText(std::string_view text) {
  if (IsUtf8(text)) return std::string(text);
  std::string utf8;
  if (platform::GbkToUtf8(text, &utf8)) return utf8;
  return std::string(text);
}

bool LooksLikeTornEnd(std::string_view torn, std::string_view closing) {
  // What an interrupted append leaves behind the last bar: the start of ",\r\n" and a
  // new bar over the old closing lines, a piece of the closing lines after a complete
  // new bar, or bytes the system never wrote (zeros).
  return torn.size() <= kMaxTornBytes &&
         (torn.empty() || torn[0] == ',' || torn[0] == '\0' ||
          closing.substr(0, torn.size()) == torn);
}

nlohmann::json NewBarDocument(std::string_view instrument, std::string_view type,
                              int64_t create_time) {
  // The library's default object sorts its members by name, so the order of these assignments does
  // not matter: "type" is still printed after "klines", as the tail functions expect.
  nlohmann::json document = nlohmann::json::object();
  document["instrumentID"] = JsonText(instrument);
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
  object["Td"] = JsonText(trading_day);
  return object;
}

std::optional<KlineData> BarFromObject(const nlohmann::json& object) {
  if (!object.is_object()) return std::nullopt;
  const auto number = [&](const char* key, double* out) {
    const auto found = object.find(key);
    // Integers count too, so 3500 reads as 3500.0. A null, which is how a non-finite number is
    // printed, makes the whole bar unreadable.
    if (found == object.end() || !found->is_number()) return false;
    *out = found->get<double>();
    return true;
  };
  const auto whole = [&](const char* key, auto* out) {
    using T = std::remove_pointer_t<decltype(out)>;
    const auto found = object.find(key);
    if (found == object.end()) return false;
    if constexpr (std::is_unsigned_v<T>) {
      // Refuses -1 and 5.0. A value assigned in code from a signed type is refused as well, even
      // when it is positive.
      if (!found->is_number_unsigned()) return false;
    } else {
      if (!found->is_number_integer()) return false;
      const int64_t value = found->get<int64_t>();
      // The value is read as 64 bits first because get<int32_t>() does not check the range;
      // 3000000000 is refused here.
      if (value < INT32_MIN || value > INT32_MAX) return false;
    }
    *out = found->get<T>();
    return true;
  };
  // The record is filled only once all nine numbers have been read. "Td" is not looked at, so the
  // trading day does not come back with the bar.
  KlineData bar{};
  uint64_t t = 0, v = 0;
  double o = 0, h = 0, l = 0, c = 0, to = 0;
  int32_t pc = 0, tc = 0;
  if (!whole("T", &t) || !number("O", &o) || !number("H", &h) || !number("L", &l) ||
      !number("C", &c) || !whole("V", &v) || !number("To", &to) || !whole("Pc", &pc) ||
      !whole("Tc", &tc)) {
    return std::nullopt;
  }
  bar.t = t; bar.o = o; bar.h = h; bar.l = l; bar.c = c;
  bar.v = v; bar.to = to; bar.pc = pc; bar.tc = tc;
  return bar;
}

std::string DocumentText(const nlohmann::json& document) {
  // Strings are printed escaped, so every '\n' of the output is a line end.
  std::string text = WithCrLf(Dump(document, 4), 0);
  text += kJsonLineEnd;
  return text;
}

std::string NestedBarText(const KlineData& bar, std::string_view trading_day) {
  // A bar stands two levels deep in the document, hence 2 * 4 = 8 further spaces: its braces stand
  // at 8 and its members at 12.
  return WithCrLf(Dump(BarObject(bar, trading_day), 4), 8);
}

std::optional<std::string> TextAfterLastBar(const nlohmann::json& document) {
  if (!document.is_object()) return std::nullopt;
  const auto klines = document.find("klines");
  // An empty array is printed as "[]", so there would be no line end before the bracket.
  if (klines == document.end() || !klines->is_array() || klines->empty()) return std::nullopt;
  std::string text = "\r\n    ]";
  // Starts at the first member whose name sorts after "klines".
  for (auto member = std::next(klines); member != document.end(); ++member) {
    const nlohmann::json& value = member.value();
    // A non-empty array or object would be spread over several lines in the full document, unlike
    // the one-line Dump below; empty ones print as [] or {} either way.
    if (value.is_structured() && !value.empty()) return std::nullopt;
    text += kJsonElementSeparator;
    text += "    ";
    text += Dump(nlohmann::json(member.key()), -1);
    text += ": ";
    text += Dump(value, -1);
  }
  text += "\r\n}\r\n";
  return text;
}

std::string OwnTextAfterLastBar(std::string_view type) {
  return "\r\n    ],\r\n    \"type\": " + Dump(nlohmann::json(JsonText(type)), -1) + "\r\n}\r\n";
}

std::optional<nlohmann::json> RepairTornBarDocument(const std::string& content,
                                                    std::string_view instrument,
                                                    std::string_view type) {
  // Line ends inside strings are printed escaped, so this pattern matches only real layout.
  const size_t last_bar = content.rfind(kJsonNestedBarEnd);
  if (last_bar == std::string::npos) return std::nullopt;
  const size_t cut = last_bar + kJsonNestedBarEnd.size();
  const std::string closing = OwnTextAfterLastBar(type);
  if (!LooksLikeTornEnd(std::string_view(content).substr(cut), closing)) return std::nullopt;
  // Parsing the kept text together with the new tail also checks everything before the cut.
  nlohmann::json document =
      nlohmann::json::parse(content.substr(0, cut) + closing, nullptr, /*allow_exceptions=*/false);
  if (!document.is_object()) return std::nullopt;  // also a discarded (invalid) parse
  const auto id = document.find("instrumentID");
  const auto klines = document.find("klines");
  if (id == document.end() || !id->is_string() ||
      id->get_ref<const std::string&>() != JsonText(instrument) ||
      klines == document.end() || !klines->is_array()) {
    return std::nullopt;
  }
  return document;
}

}  // namespace torva
