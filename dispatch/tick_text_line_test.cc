#include "dispatch/tick_text_line.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "dispatch/tick_test_records.h"

namespace torva {
namespace {

using testing::SampleTick;
using testing::SetText;

// The integer part of the largest double.
const char kLargestDoubleDigits[] =
    "17976931348623157081452742373170435679807056752584499659891747680315726078002853876"
    "05895586327668781715404589535143824642343213268894641827684675467035375169860499105"
    "76551282076245490090389328944075868508455133942304583236903222948165808559332123348"
    "274797826204144723168738177180919299881250404026184124858368";

std::vector<std::string> Columns(const std::string& line) {
  std::vector<std::string> columns(1);
  for (char c : line) {
    if (c == '\t') {
      columns.emplace_back();
    } else {
      columns.back() += c;
    }
  }
  return columns;
}

TEST(TickTextLine, SampleGivesTheTwentyEightColumnsInOrder) {
  const std::string expected = std::string() +
      "old-rb2510\t20250808\t21:30:15\t"
      "3500.0000\t3499.2500\t3499.0000\t11\t3501.0000\t21\t"
      "3498.0000\t3490.0000\t3497.5000\t3510.0000\t3485.0000\t45678\t"
      "1598730000.5000\t12345.9000\t" + kLargestDoubleDigits + ".0000\t"
      "3778.0000\t3218.0000\t-0.5000\t21:30:15\t500\t20250807\trb2510\trb2510.SHFE\t"
      "0.1000\t3100.0000";
  const std::string line = MakeTickTextLine(SampleTick());
  EXPECT_EQ(line, expected);
  EXPECT_EQ(Columns(line).size(), 28u);
  EXPECT_EQ(std::string(kLargestDoubleDigits).size(), 309u);
}

TEST(TickTextLine, MillisecondsAreNotClampedAndLegacyInstrumentMayBeEmpty) {
  CThostFtdcDepthMarketDataField tick = SampleTick();
  tick.UpdateMillisec = 1500;
  SetText(tick.reserve1, "");
  std::vector<std::string> columns = Columns(MakeTickTextLine(tick));
  ASSERT_EQ(columns.size(), 28u);
  EXPECT_EQ(columns[0], "");
  EXPECT_EQ(columns[22], "1500");
  EXPECT_EQ(columns[24], "rb2510");
  tick.UpdateMillisec = -5;
  columns = Columns(MakeTickTextLine(tick));
  EXPECT_EQ(columns[22], "-5");
}

TEST(TickTextLine, DoublesPrintAsFixedPointWithFourDecimals) {
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {3500.0, "3500.0000"},
      {0.1, "0.1000"},
      {0.0, "0.0000"},
      {-0.0, "-0.0000"},
      {0.00005, "0.0001"},    // just above the half (0.0000500000000000000024)
      {0.03125, "0.0312"},    // exact tie: to even
      {0.09375, "0.0938"},    // exact tie: to even
      {-2.5e-5, "-0.0000"},
      {1e20, "100000000000000000000.0000"},
      {123456789.98765, "123456789.9877"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
      {std::numeric_limits<double>::quiet_NaN(), "nan"},
      {-std::numeric_limits<double>::quiet_NaN(), "-nan"},
  };
  for (const auto& c : cases) {
    std::string out;
    AppendFixed4(c.value, &out);
    EXPECT_EQ(out, c.text) << c.value;
  }
  std::string largest;
  AppendFixed4(-DBL_MAX, &largest);
  EXPECT_EQ(largest, std::string("-") + kLargestDoubleDigits + ".0000");
}

// The C library's "%.4f" is what a fixed, precision-4 stream writes; on many random
// values (all magnitudes) the two agree byte for byte.
TEST(TickTextLine, DoublesAgreeWithTheCLibraryOnRandomValues) {
  std::mt19937_64 random(20250808);
  std::uniform_real_distribution<double> price(-100000.0, 100000.0);
  char expected[400];
  for (int i = 0; i < 20000; ++i) {
    double value;
    if (i % 2 == 0) {
      value = price(random);
    } else {
      const uint64_t bits = random();
      std::memcpy(&value, &bits, sizeof(value));
      if (!std::isfinite(value)) continue;
    }
    std::snprintf(expected, sizeof(expected), "%.4f", value);
    std::string out;
    AppendFixed4(value, &out);
    ASSERT_EQ(out, expected) << i;
  }
  // Exact ties between two four-decimal values (k / 2^j), and magnitudes around the
  // limits of integer arithmetic (2^53, 2^64 / 10^4).
  std::vector<double> values;
  for (int j = 1; j <= 24; ++j) {
    for (int k = -300; k <= 300; ++k) values.push_back(std::ldexp(k, -j) + (k % 7) * 1000.0);
  }
  for (int j = 40; j <= 70; ++j) {
    const double p = std::ldexp(1.0, j);
    for (double v : {p, std::nextafter(p, 0.0), std::nextafter(p, 1e300), p + 0.5, -p}) {
      values.push_back(v);
    }
  }
  for (double v : {1844674407370955.0, 1844674407370955.2, 1844674407370956.0,
                   std::numeric_limits<double>::denorm_min(), DBL_MIN, -DBL_MIN}) {
    values.push_back(v);
  }
  for (double value : values) {
    std::snprintf(expected, sizeof(expected), "%.4f", value);
    std::string out;
    AppendFixed4(value, &out);
    ASSERT_EQ(out, expected) << value;
  }
}

TEST(TickTextLine, TextsAreCopiedByteForByteAndBoundedByTheirFields) {
  CThostFtdcDepthMarketDataField tick = SampleTick();
  SetText(tick.InstrumentID, "\xC2\xDD\xCE\xC6<&>");  // GBK bytes pass unchanged
  std::memset(tick.ExchangeInstID, 'X', sizeof(tick.ExchangeInstID));  // no terminator
  const std::vector<std::string> columns = Columns(MakeTickTextLine(tick));
  ASSERT_EQ(columns.size(), 28u);
  EXPECT_EQ(columns[24], "\xC2\xDD\xCE\xC6<&>");
  EXPECT_EQ(columns[25], std::string(80, 'X'));
  EXPECT_EQ(columns[26], "0.1000");
}

}  // namespace
}  // namespace torva
