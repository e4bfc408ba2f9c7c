/*
 * Pins the bytes the XML bar writers produce and checks that the reader takes them back. The first
 * two tests cover number notation alone, the third a whole small file, and the last sends extreme
 * values through AppendXmlKBlock and FindLastXmlKBlock.
 */
#include "bars/kline_xml_text.h"

#include <cstdint>
#include <limits>
#include <string>

#include <gtest/gtest.h>

namespace torva {
namespace {

// The cases sit on both sides of the switch to an exponent: 123456 still fits six digits while
// 1234567 does not, and 0.0001 stays plain while 0.00001 does not.
TEST(KlineXmlTextTest, GeneralNotationLikePrintfG) {
  const struct { double value; const char* text; } cases[] = {
      {3500, "3500"},         {3500.25, "3500.25"}, {1234567, "1.23457e+06"},
      {0.00001, "1e-05"},     {0.0001, "0.0001"},   {123456, "123456"},
      {-2.5, "-2.5"},         {0, "0"},             {1e100, "1e+100"},
      {3501.123456, "3501.12"}, {std::numeric_limits<double>::infinity(), "inf"},
  };
  for (const auto& c : cases) {
    std::string out;
    AppendGeneralNotation(out, c.value);
    EXPECT_EQ(out, c.text) << c.value;
  }
}

// Rounding works on the stored binary value: 2.675 is held slightly below itself and gives 2.67,
// while -0.125 is an exact tie and goes to the even digit, -0.12.
TEST(KlineXmlTextTest, TwoDecimals) {
  const struct { double value; const char* text; } cases[] = {
      {1234.5, "1234.50"}, {0, "0.00"}, {-0.125, "-0.12"}, {1e7, "10000000.00"}, {2.675, "2.67"}};
  for (const auto& c : cases) {
    std::string out;
    AppendTwoDecimals(out, c.value);
    EXPECT_EQ(out, c.text) << c.value;
  }
}

TEST(KlineXmlTextTest, LinesByteForByte) {
  std::string out;
  AppendXmlHeaderLines(out, "IF2501", "KLineD1", 1735693200);
  AppendXmlTradingDayLine(out, "20250102");
  KlineData bar{};
  bar.t = 18446744073709551615ull;  // unsigned
  bar.o = 3500;
  bar.h = 3501.5;
  bar.l = 1234567;
  bar.c = 0.00001;
  bar.v = 12;
  bar.to = 1234.5;
  bar.pc = -3;
  bar.tc = 7;
  AppendXmlKBlock(out, bar, true);
  EXPECT_EQ(out,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
            "<KlineData instrumentID=\"IF2501\" type=\"KLineD1\" createTime=\"1735693200\">\r\n"
            "  <TradingDay day=\"20250102\">\r\n"
            "    <K>\r\n"
            "      <t>18446744073709551615</t>\r\n"
            "      <o>3500</o>\r\n"
            "      <h>3501.5</h>\r\n"
            "      <l>1.23457e+06</l>\r\n"
            "      <c>1e-05</c>\r\n"
            "      <v>12</v>\r\n"
            "      <to>1234.50</to>\r\n"
            "      <pc>-3</pc>\r\n"
            "      <tc>7</tc>\r\n"
            "    </K>\r\n"
            "</KlineData>\r\n");
  std::string open_block;
  AppendXmlKBlock(open_block, bar, false);
  // Ten characters are exactly the block's closing line, so a root line written in spite of
  // `false` would show up here.
  EXPECT_EQ(open_block.substr(open_block.size() - 10), "    </K>\r\n");
}

// Every value the writer prints reads back: tiny prices print as subnormals, which the
// runtime's reader flags as an underflow.
TEST(KlineXmlTextTest, LastBlockReadsBackWhatWasWritten) {
  // 1.79769e+308 is the largest double cut to six digits and still reads as finite; 4.9e-324 is
  // the smallest subnormal and prints as 4.94066e-324.
  const double values[] = {3500, -2.7151e-251, -1.30027e-309, 4.9e-324, 0, 1.79769e+308,
                           std::numeric_limits<double>::infinity()};
  for (const double value : values) {
    std::string out;
    AppendXmlHeaderLines(out, "IF2601", "KLineD1", 1767571229);
    AppendXmlTradingDayLine(out, "20260105");
    KlineData bar{};
    bar.t = 1767574800;
    bar.o = bar.h = bar.l = bar.c = value;
    // The lowest value ReadNumber's range check lets through for a signed field.
    bar.pc = INT32_MIN;
    AppendXmlKBlock(out, bar, true);
    size_t start = 0;
    KlineData read{};
    ASSERT_TRUE(FindLastXmlKBlock(out, &start, &read)) << value << "\n" << out;
    // Compares printed texts, not doubles, because six digits do not restore every value exactly.
    std::string again;
    AppendGeneralNotation(again, read.c);
    std::string printed;
    AppendGeneralNotation(printed, value);
    EXPECT_EQ(again, printed);
    EXPECT_EQ(read.pc, INT32_MIN);
  }
}

}  // namespace
}  // namespace torva
