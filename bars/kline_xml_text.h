// The lines of the XML bar file, CR LF terminated, byte for byte on every target.
//
//   <?xml version="1.0" encoding="UTF-8"?>
//   <KlineData instrumentID="I" type="KLineS5" createTime="1735693200">
//     <TradingDay day="20250101">
//       <K>
//         <t>..</t> <o>..</o> <h>..</h> <l>..</l> <c>..</c> <v>..</v> <to>..</to>
//         <pc>..</pc> <tc>..</tc>           (one per line, six spaces of indent)
//       </K>
//     </TradingDay>                     (only in exported files)
//   </KlineData>
//
// Prices in general notation (6 significant digits, like printf's %g), turnover with
// exactly two decimals, integers in decimal. Texts are written as they are (no
// escaping). Threads: pure functions.
#ifndef TORVA_BARS_KLINE_XML_TEXT_H_
#define TORVA_BARS_KLINE_XML_TEXT_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "torva_ctp/records.h"

namespace torva {

// `text` as an attribute value: & < > " and ' written as their entities.
std::string XmlAttributeText(std::string_view text);

// Appends the declaration line and the root line (the instrument escaped as above).
void AppendXmlHeaderLines(std::string& out, std::string_view instrument, std::string_view type,
                          int64_t create_time);
// Appends `  <TradingDay day="D">` (D escaped as above).
void AppendXmlTradingDayLine(std::string& out, std::string_view trading_day);
// Appends the K block ("    <K>" to "    </K>"), then the line "</KlineData>" when
// `closing_root` is set (the live append closes the root after every bar).
void AppendXmlKBlock(std::string& out, const KlineData& bar, bool closing_root);
// Appends `  </TradingDay>`, which only an export writes (a live file leaves its
// TradingDay elements open).
void AppendXmlTradingDayClosingLine(std::string& out);
// Appends `</KlineData>`.
void AppendXmlRootClosingLine(std::string& out);

// The last K block of `content`: where its line starts and its values. False when there
// is none, or a value does not read.
bool FindLastXmlKBlock(std::string_view content, size_t* start, KlineData* bar);

// Where the torn end of `content` begins: the bytes behind its last complete append
// (the last kXmlLastBlockEnd) when they are what an append cut short leaves there (the
// start of a TradingDay line or of a K block, or zeros the system never wrote, at
// most 1 KiB, with no closing root line but a cut one at its end; whole TradingDay
// lines behind the last complete append are kept). npos when the content ends with a
// complete append, or its end is not such a torn one.
size_t XmlTornTailStart(std::string_view content);

// `value` in general notation with 6 significant digits ("3500", "3500.25",
// "1.23457e+06", "1e-05"), and with exactly two decimals ("1234.50").
void AppendGeneralNotation(std::string& out, double value);
void AppendTwoDecimals(std::string& out, double value);

// How the file ends after a bar: the last K block's end and the closing root line.
inline constexpr std::string_view kXmlLastBlockEnd = "    </K>\r\n</KlineData>\r\n";

// The pattern that starts a TradingDay line's value.
inline constexpr std::string_view kXmlTradingDayPattern = "<TradingDay day=\"";

}  // namespace torva

#endif  // TORVA_BARS_KLINE_XML_TEXT_H_
