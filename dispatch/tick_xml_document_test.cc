/*
 * Checks MakeTickXmlDocument byte for byte against three independent references: a literal
 * document, the C library's "%.17g" and a document that tinyxml2 builds and prints itself. Each
 * test takes a vendor record, changes or randomises some fields, and passes it through the
 * function. Single attributes are then read back in two ways, as raw printed text or through a
 * tinyxml2 parse, so escaping and readability are checked separately. Random records have their
 * NaNs replaced before the comparison with the library, because the sign of a printed NaN depends
 * on the platform.
 */
#include "dispatch/tick_xml_document.h"

#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "dispatch/tick_test_records.h"

namespace torva {
namespace {

using testing::SampleTick;
using testing::SetText;

// The expected text is a literal, so this test fixes attribute order, indentation and the final
// line feed without relying on any printer. The sample also holds values that need all 17 digits,
// such as 0.1, printed as 0.10000000000000001.
TEST(TickXmlDocument, SampleGivesTheDocumentOfTheDefaultPrinter) {
  const std::string expected =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<MarketData>\n"
      "    <BasicInfo InstrumentID=\"rb2510\" ExchangeID=\"SHFE\" ExchangeInstID=\"rb2510.SHFE\""
      " TradingDay=\"20250808\" ActionDay=\"20250807\" UpdateTime=\"21:30:15\""
      " UpdateMillisec=\"500\"/>\n"
      "    <PriceInfo LastPrice=\"3500\" AveragePrice=\"3499.25\" PreClosePrice=\"3497.5\""
      " OpenPrice=\"3490\" HighestPrice=\"3510\" LowestPrice=\"3485\" ClosePrice=\"3502\""
      " PreSettlementPrice=\"3498\" SettlementPrice=\"1.7976931348623157e+308\""
      " UpperLimitPrice=\"3778\" LowerLimitPrice=\"3218\""
      " BandingUpperPrice=\"0.10000000000000001\" BandingLowerPrice=\"3100\"/>\n"
      "    <VolumeInfo Volume=\"45678\" Turnover=\"1598730000.5\" OpenInterest=\"12345.9\""
      " PreOpenInterest=\"1234567\" PreDelta=\"-0.5\" CurrDelta=\"0.25\"/>\n"
      "    <OrderBook>\n"
      "        <Level1 BidPrice=\"3499\" BidVolume=\"11\" AskPrice=\"3501\" AskVolume=\"21\"/>\n"
      "        <Level2 BidPrice=\"3498\" BidVolume=\"12\" AskPrice=\"3502\" AskVolume=\"22\"/>\n"
      "        <Level3 BidPrice=\"3497\" BidVolume=\"13\" AskPrice=\"3503\" AskVolume=\"23\"/>\n"
      "        <Level4 BidPrice=\"3496\" BidVolume=\"14\" AskPrice=\"3504\" AskVolume=\"24\"/>\n"
      "        <Level5 BidPrice=\"3495\" BidVolume=\"15\" AskPrice=\"3505\" AskVolume=\"25\"/>\n"
      "    </OrderBook>\n"
      "</MarketData>\n";
  EXPECT_EQ(MakeTickXmlDocument(SampleTick()), expected);
}

// Parses the document and returns the attribute with its entities decoded. Failures come back as
// marker texts, so a failing comparison shows the cause. The returned string is copied from the
// parser's memory before the local document is destroyed.
std::string Attribute(const std::string& xml, const char* element, const char* name) {
  tinyxml2::XMLDocument document;
  if (document.Parse(xml.c_str(), xml.size()) != tinyxml2::XML_SUCCESS) return "<unparsable>";
  const tinyxml2::XMLElement* root = document.RootElement();
  const tinyxml2::XMLElement* found = root->FirstChildElement(element);
  // Level1 to Level5 sit one level deeper than the other elements, so a name not found under the
  // root is looked up inside OrderBook.
  if (found == nullptr) found = root->FirstChildElement("OrderBook")->FirstChildElement(element);
  if (found == nullptr || found->Attribute(name) == nullptr) return "<missing>";
  return found->Attribute(name);
}

// The raw attribute text as printed (before any entity translation by a reader).
std::string Printed(const std::string& xml, const std::string& name) {
  // The leading space and the trailing =" make the match exact: a search for OpenInterest does not
  // stop at PreOpenInterest. Only the first match is returned, so a name repeated in each level,
  // such as BidPrice, yields the value of Level1.
  const size_t start = xml.find(" " + name + "=\"");
  if (start == std::string::npos) return "<missing>";
  // The 3 counts the space, the equals sign and the opening quote: for LastPrice the value starts
  // 9 + 3 = 12 characters after the match.
  const size_t value = start + name.size() + 3;
  // The next raw quote ends the value, because a quote inside the text is printed as &quot;.
  return xml.substr(value, xml.find('"', value) - value);
}

TEST(TickXmlDocument, NumbersUseSeventeenSignificantDigitsAndPlainIntegers) {
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {3500.0, "3500"},
      {0.1, "0.10000000000000001"},
      {DBL_MAX, "1.7976931348623157e+308"},
      {1e-5, "1.0000000000000001e-05"},
      {1e20, "1e+20"},
      {-0.0, "-0"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
      // The sign of NaN is kept on every platform (some C libraries drop it).
      {std::numeric_limits<double>::quiet_NaN(), "nan"},
      {-std::numeric_limits<double>::quiet_NaN(), "-nan"},
  };
  for (const auto& c : cases) {
    CThostFtdcDepthMarketDataField tick = SampleTick();
    tick.LastPrice = c.value;
    // One field from each of PriceInfo, VolumeInfo and OrderBook is set, so the number format is
    // checked in all three. OpenInterest stays a double here, unlike in DeliveredTick, where it is
    // cut to an integer.
    tick.OpenInterest = c.value;
    tick.AskPrice5 = c.value;
    const std::string xml = MakeTickXmlDocument(tick);
    EXPECT_EQ(Printed(xml, "LastPrice"), c.text) << c.value;
    EXPECT_EQ(Printed(xml, "OpenInterest"), c.text) << c.value;
    // AskPrice occurs in all five levels, so Level5 has to be reached through the parser; Printed
    // would return the value of Level1.
    EXPECT_EQ(Attribute(xml, "Level5", "AskPrice"), c.text) << c.value;
  }
  CThostFtdcDepthMarketDataField tick = SampleTick();
  // Integers pass through unchanged: 1500 is not clamped to 999 as it is in DeliveredTick, and a
  // negative volume keeps its sign.
  tick.UpdateMillisec = 1500;
  tick.Volume = -7;
  const std::string xml = MakeTickXmlDocument(tick);
  EXPECT_EQ(Printed(xml, "UpdateMillisec"), "1500");
  EXPECT_EQ(Printed(xml, "Volume"), "-7");
}

// Numbers are written as the C library's "%.17g" writes them, on any value.
TEST(TickXmlDocument, DoublesAgreeWithTheCLibraryOnRandomValues) {
  std::mt19937_64 random(74409);
  std::uniform_real_distribution<double> price(-100000.0, 100000.0);
  CThostFtdcDepthMarketDataField tick = SampleTick();
  // The longest "%.17g" text has 24 characters: a sign, 17 digits, a point and an exponent such as
  // e-308.
  char expected[64];
  for (int i = 0; i < 2000; ++i) {
    if (i % 2 == 0) {
      tick.HighestPrice = price(random);
    } else {
      // Odd rounds use 64 random bits as the double, which reaches tiny, huge and other extreme
      // values that the price range of the even rounds never produces.
      const uint64_t bits = random();
      std::memcpy(&tick.HighestPrice, &bits, sizeof(double));
      if (std::isnan(tick.HighestPrice)) continue;  // C libraries differ in NaN's sign
    }
    std::snprintf(expected, sizeof(expected), "%.17g", tick.HighestPrice);
    ASSERT_EQ(Printed(MakeTickXmlDocument(tick), "HighestPrice"), expected) << i;
  }
}

// Replaces NaN, which C libraries print with or without its sign.
void ReplaceNaNs(CThostFtdcDepthMarketDataField* tick) {
  using Field = double CThostFtdcDepthMarketDataField::*;
  // Lists the 28 doubles that the document prints. A double added to the document belongs here
  // too; otherwise a random NaN in it could make the library comparison depend on the platform.
  static constexpr Field kDoubles[] = {
      &CThostFtdcDepthMarketDataField::LastPrice,
      &CThostFtdcDepthMarketDataField::PreSettlementPrice,
      &CThostFtdcDepthMarketDataField::PreClosePrice,
      &CThostFtdcDepthMarketDataField::PreOpenInterest,
      &CThostFtdcDepthMarketDataField::OpenPrice,
      &CThostFtdcDepthMarketDataField::HighestPrice,
      &CThostFtdcDepthMarketDataField::LowestPrice,
      &CThostFtdcDepthMarketDataField::Turnover,
      &CThostFtdcDepthMarketDataField::OpenInterest,
      &CThostFtdcDepthMarketDataField::ClosePrice,
      &CThostFtdcDepthMarketDataField::SettlementPrice,
      &CThostFtdcDepthMarketDataField::UpperLimitPrice,
      &CThostFtdcDepthMarketDataField::LowerLimitPrice,
      &CThostFtdcDepthMarketDataField::PreDelta,
      &CThostFtdcDepthMarketDataField::CurrDelta,
      &CThostFtdcDepthMarketDataField::BidPrice1,
      &CThostFtdcDepthMarketDataField::AskPrice1,
      &CThostFtdcDepthMarketDataField::BidPrice2,
      &CThostFtdcDepthMarketDataField::AskPrice2,
      &CThostFtdcDepthMarketDataField::BidPrice3,
      &CThostFtdcDepthMarketDataField::AskPrice3,
      &CThostFtdcDepthMarketDataField::BidPrice4,
      &CThostFtdcDepthMarketDataField::AskPrice4,
      &CThostFtdcDepthMarketDataField::BidPrice5,
      &CThostFtdcDepthMarketDataField::AskPrice5,
      &CThostFtdcDepthMarketDataField::AveragePrice,
      &CThostFtdcDepthMarketDataField::BandingUpperPrice,
      &CThostFtdcDepthMarketDataField::BandingLowerPrice,
  };
  for (Field field : kDoubles) {
    if (std::isnan(tick->*field)) tick->*field = 1.5;
  }
}

// The document as tinyxml2 itself builds it and prints it with its default printer,
// numbers converted by its own attribute setters.
std::string PrintedByTinyxml2Document(const CThostFtdcDepthMarketDataField& tick) {
  // Reads at most size - 1 characters, so a field without a terminator loses its last byte: 81
  // filled bytes give 80 characters.
  auto text = [](const char* field, size_t size) {
    return std::string(field, strnlen(field, size - 1));
  };
// The one name serves as both attribute name and record member, so the two cannot drift apart.
// sizeof needs the member itself, since a pointer would lose the array's length.
#define TORVA_TEXT(element, name) \
  element->SetAttribute(#name, text(tick.name, sizeof(tick.name)).c_str())
// The member's type selects the SetAttribute overload, so int and double members each get the
// library's own conversion.
#define TORVA_VALUE(element, name) element->SetAttribute(#name, tick.name)
  tinyxml2::XMLDocument document;
  document.InsertEndChild(document.NewDeclaration());
  tinyxml2::XMLElement* root = document.NewElement("MarketData");
  document.InsertEndChild(root);
  // tinyxml2 prints attributes in the order they were first set, so the order of the calls below
  // is part of the expected bytes.
  tinyxml2::XMLElement* basic = root->InsertNewChildElement("BasicInfo");
  TORVA_TEXT(basic, InstrumentID);
  TORVA_TEXT(basic, ExchangeID);
  TORVA_TEXT(basic, ExchangeInstID);
  TORVA_TEXT(basic, TradingDay);
  TORVA_TEXT(basic, ActionDay);
  TORVA_TEXT(basic, UpdateTime);
  TORVA_VALUE(basic, UpdateMillisec);
  tinyxml2::XMLElement* price = root->InsertNewChildElement("PriceInfo");
  TORVA_VALUE(price, LastPrice);
  TORVA_VALUE(price, AveragePrice);
  TORVA_VALUE(price, PreClosePrice);
  TORVA_VALUE(price, OpenPrice);
  TORVA_VALUE(price, HighestPrice);
  TORVA_VALUE(price, LowestPrice);
  TORVA_VALUE(price, ClosePrice);
  TORVA_VALUE(price, PreSettlementPrice);
  TORVA_VALUE(price, SettlementPrice);
  TORVA_VALUE(price, UpperLimitPrice);
  TORVA_VALUE(price, LowerLimitPrice);
  TORVA_VALUE(price, BandingUpperPrice);
  TORVA_VALUE(price, BandingLowerPrice);
  tinyxml2::XMLElement* volume = root->InsertNewChildElement("VolumeInfo");
  TORVA_VALUE(volume, Volume);
  TORVA_VALUE(volume, Turnover);
  TORVA_VALUE(volume, OpenInterest);
  TORVA_VALUE(volume, PreOpenInterest);
  TORVA_VALUE(volume, PreDelta);
  TORVA_VALUE(volume, CurrDelta);
#undef TORVA_TEXT
#undef TORVA_VALUE
  tinyxml2::XMLElement* book = root->InsertNewChildElement("OrderBook");
  // The record keeps each level in separate members; these four arrays line them up so that index
  // i holds level i + 1.
  const double bid_prices[] = {tick.BidPrice1, tick.BidPrice2, tick.BidPrice3, tick.BidPrice4,
                               tick.BidPrice5};
  const int bid_volumes[] = {tick.BidVolume1, tick.BidVolume2, tick.BidVolume3,
                             tick.BidVolume4, tick.BidVolume5};
  const double ask_prices[] = {tick.AskPrice1, tick.AskPrice2, tick.AskPrice3, tick.AskPrice4,
                               tick.AskPrice5};
  const int ask_volumes[] = {tick.AskVolume1, tick.AskVolume2, tick.AskVolume3,
                             tick.AskVolume4, tick.AskVolume5};
  for (int i = 0; i < 5; ++i) {
    tinyxml2::XMLElement* level =
        book->InsertNewChildElement(("Level" + std::to_string(i + 1)).c_str());
    level->SetAttribute("BidPrice", bid_prices[i]);
    level->SetAttribute("BidVolume", bid_volumes[i]);
    level->SetAttribute("AskPrice", ask_prices[i]);
    level->SetAttribute("AskVolume", ask_volumes[i]);
  }
  // A null file makes the printer write to memory, and false turns compact mode off, which gives
  // the line breaks and indentation.
  tinyxml2::XMLPrinter printer(nullptr, false);
  document.Print(&printer);
  // CStrSize counts the terminating zero, so one is subtracted to keep it out of the string.
  return std::string(printer.CStr(), static_cast<size_t>(printer.CStrSize()) - 1);
}

TEST(TickXmlDocument, SameBytesAsTheLibrarysPrintedDocumentOnRandomTicks) {
  EXPECT_EQ(MakeTickXmlDocument(SampleTick()), PrintedByTinyxml2Document(SampleTick()));
  std::mt19937_64 random(4);
  // Mixes plain characters with the five that need escaping, whitespace controls and bytes above
  // 0x7F. It holds no zero byte, so the terminator placed below is the first one in its field.
  const std::string alphabet = "aZ09 .:-<>&\"'\t\n\xC2\xDD\xFF";
  for (int i = 0; i < 300; ++i) {
    CThostFtdcDepthMarketDataField tick;
    unsigned char* bytes = reinterpret_cast<unsigned char*>(&tick);
    // Random bytes in the whole record give the numeric fields arbitrary bit patterns, including
    // negative integers and NaNs.
    for (size_t k = 0; k < sizeof(tick); ++k) bytes[k] = static_cast<unsigned char>(random());
    for (char* field : {tick.InstrumentID, tick.ExchangeInstID}) {
      // The loop sees only a pointer, so the length 81 is written out and must match the arrays;
      // the same holds for the 9 below.
      for (size_t k = 0; k < 81; ++k) field[k] = alphabet[random() % alphabet.size()];
      // The terminator may land at index 0, giving an empty text. The bytes after it stay filled,
      // so reading past it would show up as a difference.
      field[random() % 81] = '\0';
    }
    for (char* field : {tick.ExchangeID, tick.TradingDay, tick.ActionDay, tick.UpdateTime}) {
      for (size_t k = 0; k < 9; ++k) field[k] = alphabet[random() % alphabet.size()];
      field[random() % 9] = '\0';
    }
    // Must follow the random fill and precede both printings, so that the two sides receive the
    // same NaN-free record.
    ReplaceNaNs(&tick);
    ASSERT_EQ(MakeTickXmlDocument(tick), PrintedByTinyxml2Document(tick)) << i;
  }
}

TEST(TickXmlDocument, TextsAreEscapedAsAttributeValuesAndReadBack) {
  CThostFtdcDepthMarketDataField tick = SampleTick();
  SetText(tick.InstrumentID, "a<b>&\"c'");
  SetText(tick.ExchangeID, "\xC9\xCF\xC6\xDA");  // GBK bytes pass unchanged
  // Fills the whole field, terminator position included; the document is expected to hold all but
  // the last byte, hence the 80 characters checked below.
  std::memset(tick.ExchangeInstID, 'X', sizeof(tick.ExchangeInstID));  // no terminator
  const std::string xml = MakeTickXmlDocument(tick);
  EXPECT_EQ(Printed(xml, "InstrumentID"), "a&lt;b&gt;&amp;&quot;c&apos;");
  // The same attribute is checked twice: the raw text proves the escaping, and the parsed text
  // proves that a reader gets the original characters back.
  EXPECT_EQ(Attribute(xml, "BasicInfo", "InstrumentID"), "a<b>&\"c'");
  EXPECT_EQ(Printed(xml, "ExchangeID"), "\xC9\xCF\xC6\xDA");
  EXPECT_EQ(Printed(xml, "ExchangeInstID"), std::string(80, 'X'));
}

}  // namespace
}  // namespace torva
