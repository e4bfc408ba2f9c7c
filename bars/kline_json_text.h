// The JSON bar document and its exact bytes: the document pretty-printed by the JSON
// library with an indentation of 4, members in ascending byte order of their names,
// every line end CR LF, one CR LF after the closing brace.
//
//   {
//       "createTime": 1735693200,
//       "instrumentID": "IF2501",
//       "klines": [
//           {
//               "C": 3501.5, "H": ..., "L": ..., "O": 3500.0, "Pc": 2, "T": 1735693200,
//               "Tc": 3, "Td": "20250101", "To": 1234.5, "V": 12      (one per line)
//           }
//       ],
//       "type": "KLineS5"
//   }
//
// The pieces below let a writer add a bar to a document it wrote itself without
// printing the whole document again; they give the same bytes as printing it whole.
// Threads: pure functions. Failure: none but std::bad_alloc (texts go through JsonText;
// a number that is not finite prints as null, as the JSON library prints it).
#ifndef TORVA_BARS_KLINE_JSON_TEXT_H_
#define TORVA_BARS_KLINE_JSON_TEXT_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "torva_ctp/records.h"

namespace torva {

// A text as it goes into a document: UTF-8 as it is; other bytes are taken for GBK (the
// library's own encoding) and converted; what is neither is printed with U+FFFD for
// each byte that is not UTF-8. Printing a document thus never fails on a text.
std::string JsonText(std::string_view text);

// Whether the bytes `torn` behind a file's last complete bar are what an interrupted
// append of this library leaves there (`closing`: OwnTextAfterLastBar).
bool LooksLikeTornEnd(std::string_view torn, std::string_view closing);

// A new document: instrumentID, type, createTime and an empty klines array.
nlohmann::json NewBarDocument(std::string_view instrument, std::string_view type,
                              int64_t create_time);
// The object of one bar ("C" ... "V"; "Td" is `trading_day`).
nlohmann::json BarObject(const KlineData& bar, std::string_view trading_day);

// The bar of an object of the form of BarObject; none when a member is missing or not
// a number of its field's kind.
std::optional<KlineData> BarFromObject(const nlohmann::json& object);

// The file bytes of `document`.
std::string DocumentText(const nlohmann::json& document);

// The bytes of BarObject(bar, trading_day) as they stand inside the klines array of a
// document: from its opening brace's indentation to its closing brace, no line end.
std::string NestedBarText(const KlineData& bar, std::string_view trading_day);

// Of DocumentText(document): the bytes after the last element of "klines" (from the
// line end before "    ]" to the end of the file). Known only when "klines" is a
// non-empty array and every member after it prints on one line; none otherwise.
std::optional<std::string> TextAfterLastBar(const nlohmann::json& document);

// The document of a file whose end was torn during an append by this library, cut
// back to its last complete bar; none when `content` is not such a file.
std::optional<nlohmann::json> RepairTornBarDocument(const std::string& content,
                                                    std::string_view instrument,
                                                    std::string_view type);

// TextAfterLastBar of a document of this library's own shape (createTime,
// instrumentID, klines, type) with this type.
std::string OwnTextAfterLastBar(std::string_view type);

// Line end of the file forms and the opening of an element after the first.
inline constexpr std::string_view kJsonLineEnd = "\r\n";
inline constexpr std::string_view kJsonElementSeparator = ",\r\n";
// The end of a bar object inside the klines array.
inline constexpr std::string_view kJsonNestedBarEnd = "\r\n        }";

}  // namespace torva

#endif  // TORVA_BARS_KLINE_JSON_TEXT_H_
