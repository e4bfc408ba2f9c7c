// Fuzzes the delivered tick formats with arbitrary vendor records: texts without
// terminators, any bytes in texts, NaN, infinities and every other bit pattern in the
// numbers. Besides memory errors (AddressSanitizer) it checks what must hold for any
// record: the 470-byte record copies numbers bit for bit and keeps its texts
// terminated, the JSON document is valid JSON with 27 members, the XML document reads
// back, and the text line has its 28 columns.
#include <tinyxml2.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "dispatch/delivered_tick_record.h"
#include "dispatch/tick_json_document.h"
#include "dispatch/tick_text_line.h"
#include "dispatch/tick_xml_document.h"
#include "core/vendor_text.h"

namespace {

// The live deliveries read every vendor field this way.
constexpr torva::FieldEnd kCut = torva::FieldEnd::kLastButOne;

void Require(bool condition) {
  if (!condition) std::abort();
}

template <typename T>
bool SameBytes(const void* a, const T& b) {
  return std::memcmp(a, &b, sizeof(T)) == 0;
}

void CheckRecord(const CThostFtdcDepthMarketDataField& tick) {
  DeliveredTick record;
  torva::FillDeliveredTick(tick, &record);
  Require(record.InstrumentID[80] == '\0' && record.ExchangeInstID[80] == '\0');
  Require(record.ExchangeID[8] == '\0' && record.UpdateTime[8] == '\0');
  Require(record.TradingDay[8] == '\0' && record.ActionDay[8] == '\0');
  Require(std::string_view(record.InstrumentID) == torva::VendorText(tick.InstrumentID, kCut));
  const int32_t ms = record.UpdateMillisec;
  Require(ms >= 0 && ms <= 999);
  Require(SameBytes(&record.LastPrice, tick.LastPrice));
  Require(SameBytes(&record.Turnover, tick.Turnover));
  Require(SameBytes(&record.SettlementPrice, tick.SettlementPrice));
  Require(SameBytes(&record.BandingLowerPrice, tick.BandingLowerPrice));
  Require(SameBytes(&record.AskPrice5, tick.AskPrice5));
  Require(record.Volume == tick.Volume);
}

size_t TabsIn(std::string_view text) {
  size_t tabs = 0;
  for (char c : text) tabs += c == '\t' ? 1 : 0;
  return tabs;
}

void CheckTextLine(const CThostFtdcDepthMarketDataField& tick) {
  const std::string line = torva::MakeTickTextLine(tick);
  using torva::VendorText;
  const size_t text_tabs =
      TabsIn(VendorText(tick.reserve1, kCut)) + TabsIn(VendorText(tick.TradingDay, kCut)) +
      2 * TabsIn(VendorText(tick.UpdateTime, kCut)) + TabsIn(VendorText(tick.ActionDay, kCut)) +
      TabsIn(VendorText(tick.InstrumentID, kCut)) + TabsIn(VendorText(tick.ExchangeInstID, kCut));
  Require(TabsIn(line) == 27 + text_tabs);
  Require(line.find('\0') == std::string::npos);
}

void CheckJson(const CThostFtdcDepthMarketDataField& tick) {
  const std::string text = torva::MakeTickJsonDocument(tick);
  const nlohmann::json document = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  Require(document.is_object() && document.size() == 27);
  Require(document["Volume"] == tick.Volume);
  Require(document["OrderBook"].size() == 5);
}

void CheckXml(const CThostFtdcDepthMarketDataField& tick) {
  const std::string text = torva::MakeTickXmlDocument(tick);
  tinyxml2::XMLDocument document;
  Require(document.Parse(text.c_str(), text.size()) == tinyxml2::XML_SUCCESS);
  const tinyxml2::XMLElement* basic = document.RootElement()->FirstChildElement("BasicInfo");
  Require(basic != nullptr && basic->IntAttribute("UpdateMillisec", -1) == tick.UpdateMillisec);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CThostFtdcDepthMarketDataField tick;
  std::memset(&tick, 0, sizeof(tick));
  std::memcpy(&tick, data, size < sizeof(tick) ? size : sizeof(tick));
  CheckRecord(tick);
  CheckTextLine(tick);
  CheckJson(tick);
  CheckXml(tick);
  return 0;
}
