#include "dispatch/tick_text_line.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cfloat>
#include <cstdint>
#include <cstring>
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

// "%.4f" as the standard library's general routine writes it (exact, on every
// platform, NaN and infinities included).
std::string LibraryFixed4(double value) {
  char buffer[400];
  const std::to_chars_result result =
      std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::fixed, 4);
  return std::string(buffer, result.ptr);
}

// Values a feed sends and the ones at the edges of every shortcut: unset prices, zeros,
// non-finite values, denormals, the limits of integer arithmetic and ties.
std::vector<double> EdgeValues() {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<double> values = {
      DBL_MAX, -DBL_MAX, std::nextafter(DBL_MAX, 0.0), 0.0, -0.0, nan, -nan, inf, -inf,
      std::numeric_limits<double>::denorm_min(), -std::numeric_limits<double>::denorm_min(),
      std::nextafter(DBL_MIN, 0.0), DBL_MIN, 0.00005, 0.00015, -0.00025, 0.99995, 9.99995,
      4294967295.0, 4294967296.0, 429496.7295, 429496.72955, 429496.7296,
      1844674407370955.0, 1844674407370955.2, 1844674407370956.0, 1e16, 1e300, -1e-300,
      9007199254740992.0, 9007199254740993.0, 14757395258967641292.0};
  for (int j = 0; j <= 64; ++j) {
    const double p = std::ldexp(1.0, j);
    for (double v : {p, std::nextafter(p, 0.0), std::nextafter(p, inf), -p}) values.push_back(v);
  }
  return values;
}

TEST(TickTextLine, DoublesAgreeWithTheLibraryRoutineOnPricesAndEdgeValues) {
  std::vector<double> values = EdgeValues();
  std::mt19937_64 random(20251225);
  // Prices on the grids of exchanges, with the float error of their arithmetic.
  const double grids[] = {0.2, 0.5, 1.0, 0.01, 0.001, 0.05, 0.0001, 2.5, 10.0};
  std::uniform_int_distribution<int64_t> steps(-50000000, 50000000);
  for (int i = 0; i < 30000; ++i) {
    const double grid = grids[i % std::size(grids)];
    const int64_t k = steps(random);
    values.push_back(static_cast<double>(k) * grid);
    values.push_back(static_cast<double>(k) * grid + grid * 0.5);  // halves of a step
    values.push_back(static_cast<double>(k) / 3.0);                // many decimals
  }
  // Every magnitude, and raw bit patterns (NaN payloads and infinities included).
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  for (int i = 0; i < 20000; ++i) {
    values.push_back(unit(random) * std::pow(10.0, static_cast<int>(random() % 40) - 20));
    const uint64_t bits = random();
    double value;
    std::memcpy(&value, &bits, sizeof(value));
    values.push_back(value);
  }
  char expected[400];
  for (double value : values) {
    std::string out = "x";
    AppendFixed4(value, &out);
    ASSERT_EQ(out, "x" + LibraryFixed4(value)) << value;
    if (std::isfinite(value)) {
      std::snprintf(expected, sizeof(expected), "%.4f", value);
      ASSERT_EQ(out, std::string("x") + expected) << value;
    }
  }
}

// Random ticks with every double drawn from the edge values and prices: whole lines,
// up to seventeen 314-byte unset prices long, come out column by column as the library
// routine writes them.
TEST(TickTextLine, LinesOfAnyLengthHoldEveryColumn) {
  double CThostFtdcDepthMarketDataField::*const doubles[] = {
      &CThostFtdcDepthMarketDataField::LastPrice, &CThostFtdcDepthMarketDataField::AveragePrice,
      &CThostFtdcDepthMarketDataField::BidPrice1, &CThostFtdcDepthMarketDataField::AskPrice1,
      &CThostFtdcDepthMarketDataField::PreSettlementPrice,
      &CThostFtdcDepthMarketDataField::OpenPrice,
      &CThostFtdcDepthMarketDataField::PreClosePrice,
      &CThostFtdcDepthMarketDataField::HighestPrice,
      &CThostFtdcDepthMarketDataField::LowestPrice, &CThostFtdcDepthMarketDataField::Turnover,
      &CThostFtdcDepthMarketDataField::OpenInterest,
      &CThostFtdcDepthMarketDataField::SettlementPrice,
      &CThostFtdcDepthMarketDataField::UpperLimitPrice,
      &CThostFtdcDepthMarketDataField::LowerLimitPrice,
      &CThostFtdcDepthMarketDataField::PreDelta,
      &CThostFtdcDepthMarketDataField::BandingUpperPrice,
      &CThostFtdcDepthMarketDataField::BandingLowerPrice};
  const size_t columns_of_doubles[] = {3, 4, 5, 7, 9, 10, 11, 12, 13, 15, 16, 17, 18, 19, 20,
                                       26, 27};
  std::vector<double> pool = EdgeValues();
  for (double v : {3500.0, 3499.25, 1598730000.5, 12345.9, -0.5}) pool.push_back(v);
  std::mt19937_64 random(7);
  for (int i = 0; i < 300; ++i) {
    CThostFtdcDepthMarketDataField tick = SampleTick();
    tick.Volume = static_cast<int32_t>(random());
    std::memset(tick.InstrumentID, 'I', sizeof(tick.InstrumentID));  // the longest text
    for (auto field : doubles) {
      // A third of the ticks unset every price, as a feed does before the open.
      tick.*field = i % 3 == 0 ? DBL_MAX : pool[random() % pool.size()];
    }
    const std::vector<std::string> columns = Columns(MakeTickTextLine(tick));
    ASSERT_EQ(columns.size(), 28u) << i;
    for (size_t d = 0; d < std::size(doubles); ++d) {
      ASSERT_EQ(columns[columns_of_doubles[d]], LibraryFixed4(tick.*doubles[d])) << i << " " << d;
    }
    EXPECT_EQ(columns[14], std::to_string(tick.Volume));
    EXPECT_EQ(columns[21], "21:30:15");
    EXPECT_EQ(columns[24], std::string(80, 'I'));
    EXPECT_EQ(columns[25], "rb2510.SHFE");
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
