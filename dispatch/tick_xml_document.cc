#include "dispatch/tick_xml_document.h"

#include <tinyxml2.h>

#include <charconv>
#include <iterator>
#include <string>

#include "core/vendor_text.h"

namespace torva {
namespace {

// Writes the elements through tinyxml2's printer in its default layout. The printer
// is driven with the very calls its document visitor makes when it prints a built
// document (declaration, OpenElement, PushAttribute with the attribute's text,
// CloseElement), so the bytes are those of the printed document; skipping the
// document's nodes and their copied strings is most of the cost of a tick.
class XmlTickWriter {
 public:
  XmlTickWriter() : printer_(nullptr, /*compact=*/false) {}

  void Declaration() { printer_.PushDeclaration("xml version=\"1.0\" encoding=\"UTF-8\""); }
  void Open(const char* name) { printer_.OpenElement(name, /*compactMode=*/false); }
  void Close() { printer_.CloseElement(/*compactMode=*/false); }

  // Vendor texts need not be terminated; the printer takes zero-terminated values.
  template <size_t N>
  void Text(const char* name, const char (&field)[N]) {
    char text[N];
    CopyVendorText(field, text);
    printer_.PushAttribute(name, text);
  }
  // "%.17g" and "%d", the conversions of tinyxml2's number attributes. std::to_chars
  // is defined as printf's conversion in the C locale, without parsing a format.
  void Double(const char* name, double value) {
    char text[32];
    *std::to_chars(text, text + sizeof(text) - 1, value, std::chars_format::general, 17).ptr = '\0';
    printer_.PushAttribute(name, text);
  }
  void Integer(const char* name, int value) {
    char text[16];
    *std::to_chars(text, text + sizeof(text) - 1, value).ptr = '\0';
    printer_.PushAttribute(name, text);
  }

  std::string Take() {
    // CStrSize counts the terminator.
    return std::string(printer_.CStr(), static_cast<size_t>(printer_.CStrSize()) - 1);
  }

 private:
  tinyxml2::XMLPrinter printer_;
};

struct BookLevel {
  double bid_price;
  int bid_volume;
  double ask_price;
  int ask_volume;
};

}  // namespace

std::string MakeTickXmlDocument(const CThostFtdcDepthMarketDataField& tick) {
  XmlTickWriter xml;
  xml.Declaration();
  xml.Open("MarketData");

  xml.Open("BasicInfo");
  xml.Text("InstrumentID", tick.InstrumentID);
  xml.Text("ExchangeID", tick.ExchangeID);
  xml.Text("ExchangeInstID", tick.ExchangeInstID);
  xml.Text("TradingDay", tick.TradingDay);
  xml.Text("ActionDay", tick.ActionDay);
  xml.Text("UpdateTime", tick.UpdateTime);
  xml.Integer("UpdateMillisec", tick.UpdateMillisec);
  xml.Close();

  xml.Open("PriceInfo");
  xml.Double("LastPrice", tick.LastPrice);
  xml.Double("AveragePrice", tick.AveragePrice);
  xml.Double("PreClosePrice", tick.PreClosePrice);
  xml.Double("OpenPrice", tick.OpenPrice);
  xml.Double("HighestPrice", tick.HighestPrice);
  xml.Double("LowestPrice", tick.LowestPrice);
  xml.Double("ClosePrice", tick.ClosePrice);
  xml.Double("PreSettlementPrice", tick.PreSettlementPrice);
  xml.Double("SettlementPrice", tick.SettlementPrice);
  xml.Double("UpperLimitPrice", tick.UpperLimitPrice);
  xml.Double("LowerLimitPrice", tick.LowerLimitPrice);
  xml.Double("BandingUpperPrice", tick.BandingUpperPrice);
  xml.Double("BandingLowerPrice", tick.BandingLowerPrice);
  xml.Close();

  xml.Open("VolumeInfo");
  xml.Integer("Volume", tick.Volume);
  xml.Double("Turnover", tick.Turnover);
  xml.Double("OpenInterest", tick.OpenInterest);
  xml.Double("PreOpenInterest", tick.PreOpenInterest);
  xml.Double("PreDelta", tick.PreDelta);
  xml.Double("CurrDelta", tick.CurrDelta);
  xml.Close();

  const BookLevel levels[] = {
      {tick.BidPrice1, tick.BidVolume1, tick.AskPrice1, tick.AskVolume1},
      {tick.BidPrice2, tick.BidVolume2, tick.AskPrice2, tick.AskVolume2},
      {tick.BidPrice3, tick.BidVolume3, tick.AskPrice3, tick.AskVolume3},
      {tick.BidPrice4, tick.BidVolume4, tick.AskPrice4, tick.AskVolume4},
      {tick.BidPrice5, tick.BidVolume5, tick.AskPrice5, tick.AskVolume5},
  };
  static constexpr const char* kLevelNames[] = {"Level1", "Level2", "Level3", "Level4", "Level5"};
  xml.Open("OrderBook");
  for (size_t i = 0; i < std::size(levels); ++i) {
    xml.Open(kLevelNames[i]);
    xml.Double("BidPrice", levels[i].bid_price);
    xml.Integer("BidVolume", levels[i].bid_volume);
    xml.Double("AskPrice", levels[i].ask_price);
    xml.Integer("AskVolume", levels[i].ask_volume);
    xml.Close();
  }
  xml.Close();  // OrderBook

  xml.Close();  // MarketData
  return xml.Take();
}

}  // namespace torva
