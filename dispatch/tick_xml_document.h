// Tick format 4: the XML document of a vendor update, printed by tinyxml2's default
// (non-compact) printer.
//
//   <?xml version="1.0" encoding="UTF-8"?>
//   <MarketData>
//       <BasicInfo InstrumentID=".." ExchangeID=".." ExchangeInstID=".." TradingDay=".."
//                  ActionDay=".." UpdateTime=".." UpdateMillisec="500"/>
//       <PriceInfo LastPrice=".." ... BandingLowerPrice=".."/>   (13 doubles)
//       <VolumeInfo Volume=".." Turnover=".." OpenInterest=".." PreOpenInterest=".."
//                   PreDelta=".." CurrDelta=".."/>
//       <OrderBook>
//           <Level1 BidPrice=".." BidVolume=".." AskPrice=".." AskVolume=".."/>
//           ... Level5
//       </OrderBook>
//   </MarketData>
// (each element on one line; four spaces per level; a line feed at the end). Doubles
// "%.17g" (NaN keeps its sign, "nan" or "-nan", on every platform), integers "%d",
// texts escaped as attribute values by the library and otherwise byte for byte.
// Pure function of the vendor record; safe on any thread. Throws only std::bad_alloc.
#ifndef TORVA_DISPATCH_TICK_XML_DOCUMENT_H_
#define TORVA_DISPATCH_TICK_XML_DOCUMENT_H_

#include <string>

#include "ThostFtdcUserApiStruct.h"

namespace torva {

std::string MakeTickXmlDocument(const CThostFtdcDepthMarketDataField& tick);

}  // namespace torva

#endif  // TORVA_DISPATCH_TICK_XML_DOCUMENT_H_
