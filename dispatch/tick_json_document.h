// Tick format 5: the JSON document of a vendor update, built and printed by
// nlohmann/json.
//
// One object with 27 members in ascending byte order of their keys (the library's
// default ordered object), an indentation of four spaces, ": " between key and value:
// six texts (ActionDay, ExchangeID, ExchangeInstID, InstrumentID, TradingDay,
// UpdateTime), two integers (UpdateMillisec, Volume), eighteen doubles and OrderBook,
// an array of five objects {AskPrice, AskVolume, BidPrice, BidVolume, Level 1..5}.
// Doubles print by the library's rule (shortest round trip; non-finite values as
// null). Texts are JSON strings with non-ASCII bytes unescaped; bytes that are not
// valid UTF-8 (GBK texts, damaged fields) are replaced by U+FFFD instead of failing.
// Pure function of the vendor record; safe on any thread. Throws only std::bad_alloc.
#ifndef TORVA_DISPATCH_TICK_JSON_DOCUMENT_H_
#define TORVA_DISPATCH_TICK_JSON_DOCUMENT_H_

#include <string>

#include "ThostFtdcUserApiStruct.h"

namespace torva {

std::string MakeTickJsonDocument(const CThostFtdcDepthMarketDataField& tick);

}  // namespace torva

#endif  // TORVA_DISPATCH_TICK_JSON_DOCUMENT_H_
