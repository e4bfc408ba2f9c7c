// Reading the vendor's version texts.
#include "service/vendor_version.h"

#include <gtest/gtest.h>

namespace torva {
namespace {

// Each row pairs a text with the exact parse expected. The accepted rows vary the prefix, the
// leading blanks and the tail after the third number, while the refused ones each break one part
// of the form.
TEST(VendorVersionTest, ReadsTheVendorsFormAndNothingElse) {
  struct Case {
    const char* text;
    std::optional<VendorVersion> expected;
  } cases[] = {
      {"v6.7.11_20250617 16:22:00.10369", VendorVersion{6, 7, 11}},
      {"v6.6.9_20220914  9:57:19.2466         ", VendorVersion{6, 6, 9}},
      {"  V6.3.6_20160606 10:26:14", VendorVersion{6, 3, 6}},
      {"6.7.13", VendorVersion{6, 7, 13}},
      {"v6.7.2 build", VendorVersion{6, 7, 2}},
      {"v6.7", std::nullopt},           // two numbers only
      {"v6.7.11.1", std::nullopt},      // four numbers
      {"v6..11", std::nullopt},
      {"v12345.1.1", std::nullopt},     // a number too long to be a release
      {"ctpsim_v1.0.0", std::nullopt},  // not at the start
      {"vv6.7.11", std::nullopt},
      {"", std::nullopt},
      {nullptr, std::nullopt},
  };
  for (const Case& c : cases) {
    // All rows share one assertion, so the trace tells which text failed.
    SCOPED_TRACE(c.text != nullptr ? c.text : "(null)");
    EXPECT_EQ(ParseVendorVersion(c.text), c.expected);
  }
}

// Tests both edges: 6.6.8 and 6.8.0 lie just outside, and 9999 is the largest patch number the
// parser reads. "x" is refused because it does not parse.
TEST(VendorVersionTest, AcceptsFrom669ThroughThe67Line) {
  for (const char* text : {"v6.6.9", "v6.7.0", "v6.7.11", "v6.7.13", "v6.7.9999"}) {
    EXPECT_TRUE(IsSupportedVendorVersion(text)) << text;
  }
  for (const char* text : {"v6.6.8", "v6.5.1", "v6.3.19", "v6.8.0", "v7.0.0", "v5.9.9", "x"}) {
    EXPECT_FALSE(IsSupportedVendorVersion(text)) << text;
  }
}

TEST(VendorVersionTest, RefusalShowsAtMost63CharactersOfTheText) {
  const std::string long_text(100, 'x');
  const std::string message = UnsupportedVendorVersionMessage(long_text.c_str());
  // Together the two searches fix the cut at exactly 63: a shorter cut fails the first, a longer
  // one the second.
  EXPECT_NE(message.find(std::string(63, 'x')), std::string::npos);
  EXPECT_EQ(message.find(std::string(64, 'x')), std::string::npos);
}

}  // namespace
}  // namespace torva
