/*
 * Checks the exact text of both tick forms against one fixed record, then the cases where the
 * number itself is unusual: non-finite prices, rounding, the largest double and a wrapped unsigned
 * volume. The tests start from Sample() and change only the fields they are about. The JSON text
 * is also read back with the JSON library.
 */
#include "ticks/tick_text.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <limits>
#include <string>

#include <nlohmann/json.hpp>

namespace torva {
namespace {

TickData Sample() {
  TickData tick;
  // Zeroed first, so that a member not set below still has a fixed value.
  std::memset(&tick, 0, sizeof(tick));
  tick.t = 1754011800;
  tick.ms = 500;
  tick.lp = 3725.5;
  tick.op = 3700;
  tick.hp = 3730.25;
  // Exactly half way between two cents in binary too, so it shows the tie going to the even digit:
  // 3690.12.
  tick.lop = 3690.125;
  tick.ap = 3711.333;
  tick.v = 20;
  tick.oi = 123456;
  tick.tv = 120;
  tick.tt = 4470600;
  tick.bp1 = 3725;
  tick.bv1 = 7;
  tick.ap1 = 3726;
  tick.av1 = -1;
  return tick;
}

TEST(TickText, XmlElementInFieldOrderWithoutBlanks) {
  EXPECT_EQ(TickToXml(Sample()),
            "<tick><t>1754011800</t><ms>500</ms><op>3700.00</op><hp>3730.25</hp>"
            "<lop>3690.12</lop><lp>3725.50</lp><ap>3711.33</ap><v>20</v><oi>123456</oi>"
            "<tv>120</tv><tt>4470600.00</tt><bp1>3725.00</bp1><bv1>7</bv1>"
            "<ap1>3726.00</ap1><av1>-1</av1></tick>");
}

TEST(TickText, JsonObjectInFieldOrderWithoutBlanks) {
  EXPECT_EQ(TickToJson(Sample()),
            "{\"t\":1754011800,\"ms\":500,\"op\":3700.00,\"hp\":3730.25,\"lop\":3690.12,"
            "\"lp\":3725.50,\"ap\":3711.33,\"v\":20,\"oi\":123456,\"tv\":120,"
            "\"tt\":4470600.00,\"bp1\":3725.00,\"bv1\":7,\"ap1\":3726.00,\"av1\":-1}");
}

// Prices that are not numbers: null in JSON (the object still parses), as text in XML.
TEST(TickText, NonFinitePricesAreNullInJson) {
  TickData tick = Sample();
  tick.lp = std::numeric_limits<double>::quiet_NaN();
  tick.hp = std::numeric_limits<double>::infinity();
  tick.ap1 = -std::numeric_limits<double>::infinity();
  // With exceptions off, bad text gives a discarded value instead of a throw, and the assertion
  // below can print the text.
  const nlohmann::json object = nlohmann::json::parse(TickToJson(tick), nullptr, false);
  ASSERT_TRUE(object.is_object()) << TickToJson(tick);
  EXPECT_TRUE(object["lp"].is_null());
  EXPECT_TRUE(object["hp"].is_null());
  EXPECT_TRUE(object["ap1"].is_null());
  EXPECT_EQ(object["op"].get<double>(), 3700.0);
  // The same as the JSON library prints the numbers.
  const double lp = tick.lp, hp = tick.hp;  // copies: the record is packed
  EXPECT_EQ(nlohmann::json(lp).dump() + nlohmann::json(hp).dump(), "nullnull");
  const std::string xml = TickToXml(tick);
  // The opening tag of the next field is part of the search, so the field order around the NaN is
  // checked as well.
  EXPECT_NE(xml.find("<lp>nan</lp><ap>"), std::string::npos) << xml;
  EXPECT_NE(xml.find("<hp>inf</hp>"), std::string::npos) << xml;
  EXPECT_NE(xml.find("<ap1>-inf</ap1>"), std::string::npos) << xml;
}

TEST(TickText, PricesHaveTwoDecimalsAndNoExponent) {
  EXPECT_EQ(FormatPrice(3725.5), "3725.50");
  EXPECT_EQ(FormatPrice(0), "0.00");
  EXPECT_EQ(FormatPrice(-12.346), "-12.35");
  EXPECT_EQ(FormatPrice(1e20), "100000000000000000000.00");
  const std::string absent = FormatPrice(DBL_MAX);
  // 309 digits before the point, then ".00": 312 characters, with the point at index 309.
  EXPECT_EQ(absent.size(), 309u + 3u);
  EXPECT_EQ(absent.substr(0, 6), "179769");
  EXPECT_EQ(absent.substr(309), ".00");
}

TEST(TickText, NegativeVolumeDifferenceIsWrittenUnsigned) {
  TickData tick = Sample();
  // Wraps to 2^32 - 100 = 4294967196.
  tick.v = static_cast<uint32_t>(-100);
  EXPECT_NE(TickToJson(tick).find("\"v\":4294967196,"), std::string::npos);
  EXPECT_NE(TickToXml(tick).find("<v>4294967196</v>"), std::string::npos);
}

}  // namespace
}  // namespace torva
