/*
 * Pins the exact text of both table outputs and of the number formatting. The expected strings
 * include every blank, so a change in separator, padding or quoting shows up here.
 */
#include "tools/torva/text_table.h"

#include <gtest/gtest.h>

#include <sstream>

#include "tools/torva/record_tables.h"

namespace torva::tool {
namespace {

TEST(TextTableTest, AlignsNumbersRightAndTextLeftCountingCharacters) {
  TextTable table({"name", "price"});
  table.AddRow({"rb2605", "3500"});
  table.AddRow({"螺纹", "12.5"});
  std::ostringstream out;
  table.PrintAligned(out);
  // Two CJK characters take four columns.
  EXPECT_EQ(out.str(),
            "name    price\n"
            "rb2605   3500\n"
            "螺纹     12.5\n");
  // Two ASCII letters take 2 columns, the two CJK characters 4 and the full-width colon 2.
  EXPECT_EQ(DisplayWidth("ab螺纹："), 8u);
}

TEST(TextTableTest, CsvQuotesWhatNeedsIt) {
  TextTable table({"a", "b"});
  table.AddRow({"x,y", "say \"hi\""});
  table.AddRow({"plain"});  // missing cell prints empty
  std::ostringstream out;
  table.PrintCsv(out);
  EXPECT_EQ(out.str(), "a,b\n\"x,y\",\"say \"\"hi\"\"\"\nplain,\n");
}

TEST(FormatPriceTest, ShortestPlainForm) {
  EXPECT_EQ(FormatPrice(3500), "3500");
  EXPECT_EQ(FormatPrice(3500.2), "3500.2");
  EXPECT_EQ(FormatPrice(0.05), "0.05");
  // Negative zero must print without its sign.
  EXPECT_EQ(FormatPrice(-0.0), "0");
  EXPECT_EQ(FormatPrice(460.12), "460.12");
  // FormatFixed keeps the trailing zero that FormatPrice would not show.
  EXPECT_EQ(FormatFixed(1234.5, 2), "1234.50");
}

}  // namespace
}  // namespace torva::tool
