/*
 * Checks the JSON text that MakeTickJsonDocument makes from a vendor record. Each test starts from
 * SampleTick, overwrites the fields it is about, and compares either the whole document or single
 * values that Printed cuts out of it. The comparisons work on raw text because parsing would hide
 * number spelling, escapes and member order. A parse is added in two tests to show that the text
 * is one complete document.
 */
#include "dispatch/tick_json_document.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cfloat>
#include <cstring>
#include <limits>
#include <string>

#include "dispatch/tick_test_records.h"

namespace torva {
namespace {

using testing::SampleTick;
using testing::SetText;

// Prices come as text so that the expected spelling, such as "3501.0", is fixed here and not
// produced by a formatter under test. `last` drops the comma that JSON forbids after the final
// array element.
std::string Level(int n, const char* ask, int ask_volume, const char* bid, int bid_volume,
                  bool last) {
  return std::string("        {\n") +
         "            \"AskPrice\": " + ask + ",\n" +
         "            \"AskVolume\": " + std::to_string(ask_volume) + ",\n" +
         "            \"BidPrice\": " + bid + ",\n" +
         "            \"BidVolume\": " + std::to_string(bid_volume) + ",\n" +
         "            \"Level\": " + std::to_string(n) + "\n" +
         "        }" + (last ? "\n" : ",\n");
}

TEST(TickJsonDocument, SampleGivesTheOrderedIndentedDocument) {
  // Keys stand in byte order, not in the record's order: "LowerLimitPrice" precedes "LowestPrice"
  // because 'r' sorts before 's'. The reserve1 and reserve2 texts do not appear.
  const std::string expected = std::string() +
      "{\n"
      "    \"ActionDay\": \"20250807\",\n"
      "    \"AveragePrice\": 3499.25,\n"
      "    \"BandingLowerPrice\": 3100.0,\n"
      "    \"BandingUpperPrice\": 0.1,\n"
      "    \"ClosePrice\": 3502.0,\n"
      "    \"CurrDelta\": 0.25,\n"
      "    \"ExchangeID\": \"SHFE\",\n"
      "    \"ExchangeInstID\": \"rb2510.SHFE\",\n"
      "    \"HighestPrice\": 3510.0,\n"
      "    \"InstrumentID\": \"rb2510\",\n"
      "    \"LastPrice\": 3500.0,\n"
      "    \"LowerLimitPrice\": 3218.0,\n"
      "    \"LowestPrice\": 3485.0,\n"
      "    \"OpenInterest\": 12345.9,\n"
      "    \"OpenPrice\": 3490.0,\n"
      "    \"OrderBook\": [\n" +
      Level(1, "3501.0", 21, "3499.0", 11, false) +
      Level(2, "3502.0", 22, "3498.0", 12, false) +
      Level(3, "3503.0", 23, "3497.0", 13, false) +
      Level(4, "3504.0", 24, "3496.0", 14, false) +
      Level(5, "3505.0", 25, "3495.0", 15, true) +
      "    ],\n"
      "    \"PreClosePrice\": 3497.5,\n"
      "    \"PreDelta\": -0.5,\n"
      "    \"PreOpenInterest\": 1234567.0,\n"
      "    \"PreSettlementPrice\": 3498.0,\n"
      "    \"SettlementPrice\": 1.7976931348623157e+308,\n"
      "    \"TradingDay\": \"20250808\",\n"
      "    \"Turnover\": 1598730000.5,\n"
      "    \"UpdateMillisec\": 500,\n"
      "    \"UpdateTime\": \"21:30:15\",\n"
      "    \"UpperLimitPrice\": 3778.0,\n"
      "    \"Volume\": 45678\n"
      "}";
  const std::string json = MakeTickJsonDocument(SampleTick());
  EXPECT_EQ(json, expected);
  // Counts top-level members, so the whole OrderBook array is one of the 27.
  EXPECT_EQ(nlohmann::json::parse(json).size(), 27u);
}

// The printed value of `key` (its line without the trailing comma).
std::string Printed(const std::string& json, const std::string& key) {
  // The quote before the key keeps "OpenInterest" from matching inside "PreOpenInterest". Nested
  // keys are not excluded: "AskPrice" would give the value of level 1.
  const std::string lead = "    \"" + key + "\": ";
  const size_t start = json.find(lead);
  if (start == std::string::npos) return "<missing>";
  const size_t value = start + lead.size();
  // A value ends at its line break, which is reliable because JSON escapes line breaks inside
  // strings. For OrderBook this would give only "[".
  std::string text = json.substr(value, json.find('\n', value) - value);
  if (!text.empty() && text.back() == ',') text.pop_back();
  return text;
}

// The cases sit on both sides of the switches to exponent form: 0.0001 stays plain while 1e-5
// becomes "1e-05", and 15 integer digits stay plain while 16 do not. JSON has no spelling for
// infinities and NaN, hence null.
TEST(TickJsonDocument, DoublesPrintByTheLibrarysShortestRule) {
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {3500.0, "3500.0"},
      {0.1, "0.1"},
      {DBL_MAX, "1.7976931348623157e+308"},
      {-0.0, "-0.0"},
      {1e20, "1e+20"},
      {1e-5, "1e-05"},
      {0.0001, "0.0001"},
      {123456789012345.0, "123456789012345.0"},
      {1234567890123456.0, "1.234567890123456e+15"},
      {std::numeric_limits<double>::infinity(), "null"},
      {-std::numeric_limits<double>::infinity(), "null"},
      {std::numeric_limits<double>::quiet_NaN(), "null"},
  };
  for (const auto& c : cases) {
    CThostFtdcDepthMarketDataField tick = SampleTick();
    tick.LastPrice = c.value;
    tick.OpenInterest = c.value;
    tick.PreOpenInterest = c.value;
    const std::string json = MakeTickJsonDocument(tick);
    EXPECT_EQ(Printed(json, "LastPrice"), c.text) << c.value;
    EXPECT_EQ(Printed(json, "OpenInterest"), c.text) << c.value;  // a double, not cut
    EXPECT_EQ(Printed(json, "PreOpenInterest"), c.text) << c.value;
  }
}

TEST(TickJsonDocument, MillisecondsAreNotClamped) {
  CThostFtdcDepthMarketDataField tick = SampleTick();
  tick.UpdateMillisec = 1500;
  EXPECT_EQ(Printed(MakeTickJsonDocument(tick), "UpdateMillisec"), "1500");
  tick.UpdateMillisec = -5;
  EXPECT_EQ(Printed(MakeTickJsonDocument(tick), "UpdateMillisec"), "-5");
}

TEST(TickJsonDocument, TextsKeepUtf8AndEscapeOnlyWhatJsonRequires) {
  CThostFtdcDepthMarketDataField tick = SampleTick();
  SetText(tick.InstrumentID, "\xE8\x9E\xBA\xE7\xBA\xB9\"\\\t");  // UTF-8 "螺纹", quote...
  // Without a zero byte, only the field's size can end the text; 80 characters are expected below.
  std::memset(tick.ExchangeInstID, 'X', sizeof(tick.ExchangeInstID));  // no terminator
  const std::string json = MakeTickJsonDocument(tick);
  // The six UTF-8 bytes stay raw, while quote, backslash and tab each become a two-character
  // escape.
  EXPECT_EQ(Printed(json, "InstrumentID"), "\"\xE8\x9E\xBA\xE7\xBA\xB9\\\"\\\\\\t\"");
  EXPECT_EQ(Printed(json, "ExchangeInstID"), "\"" + std::string(80, 'X') + "\"");
}

// Texts that are not UTF-8 (a GBK instrument name, a damaged field) do not stop the
// document: each invalid sequence becomes U+FFFD.
TEST(TickJsonDocument, InvalidUtf8IsReplacedInsteadOfFailing) {
  CThostFtdcDepthMarketDataField tick = SampleTick();
  SetText(tick.InstrumentID, "rb\xC2\xDD\xCE\xC6");  // GBK "螺纹" after "rb"
  SetText(tick.ExchangeID, "\xFF");
  SetText(tick.UpdateTime, "21:30\xE8\x9E");  // truncated UTF-8 sequence at the end
  std::string json;
  // The assignment sits inside the assertion so that an exception ends the test here, before the
  // checks read an empty `json`.
  ASSERT_NO_THROW(json = MakeTickJsonDocument(tick));
  const std::string replacement = "\xEF\xBF\xBD";
  EXPECT_EQ(Printed(json, "ExchangeID"), "\"" + replacement + "\"");
  // The two bytes of the cut sequence give one replacement character, not two.
  EXPECT_EQ(Printed(json, "UpdateTime"), "\"21:30" + replacement + "\"");
  const std::string instrument = Printed(json, "InstrumentID");
  EXPECT_EQ(instrument.substr(0, 3), "\"rb");
  // Only the presence of a replacement is checked, so the number of them for the four GBK bytes is
  // left open.
  EXPECT_NE(instrument.find(replacement), std::string::npos);
  EXPECT_EQ(nlohmann::json::parse(json)["Volume"], 45678);  // still a whole document
}

}  // namespace
}  // namespace torva
