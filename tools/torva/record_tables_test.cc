#include "tools/torva/record_tables.h"

#include <gtest/gtest.h>

#include <charconv>
#include <random>

namespace torva::tool {
namespace {

TEST(FormatPriceTest, ShortestPlainText) {
  struct Case {
    double value;
    const char* text;
  } cases[] = {
      {14.43f, "14.43"},       {36.71f, "36.71"},     {3500, "3500"},
      {3588.2, "3588.2"},      {0.1 + 0.2, "0.3"},    {-0.0, "0"},
      {-12.5f, "-12.5"},       {444.2, "444.2"},      {1e-7f, "1e-07"},
      {2.3694278e-38f, "2.3694278e-38"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatPrice(c.value), c.text) << c.value;
}

// Every float32 price prints as text that reads back to the same float32, and never with
// more digits than the nine a float32 can need.
TEST(FormatPriceTest, Float32PricesReadBackExactly) {
  const unsigned seed = 20260302;
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> prices(0.01f, 200000.0f);
  for (int i = 0; i < 20000; ++i) {
    // Through memory: a 32-bit x87 build may otherwise hand on the draw's excess precision.
    volatile float stored = prices(random);
    const float price = stored;
    const std::string text = FormatPrice(price);
    float back = 0;
    std::from_chars(text.data(), text.data() + text.size(), back);
    EXPECT_EQ(back, price) << "seed " << seed << " draw " << i << ": " << text;
    size_t digits = 0;
    for (char ch : text) digits += ch >= '0' && ch <= '9';
    EXPECT_LE(digits, 9u + 4u) << text;  // leading zeros of values below 1 included
  }
}

TEST(SignedVolumeTextTest, DifferencesAreSigned) {
  EXPECT_EQ(SignedVolumeText(12), "12");
  EXPECT_EQ(SignedVolumeText(4294895664u), "-71632");
  EXPECT_EQ(SignedVolumeText(0), "0");
}

}  // namespace
}  // namespace torva::tool
