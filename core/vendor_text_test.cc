#include "core/vendor_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/event_text.h"

namespace torva {
namespace {

// Fields of the vendor's sizes (9, 31, 81 bytes), terminated early, terminated in their
// last byte and not terminated at all, read by both rules; the byte behind every field
// is not zero, so reading past the field would show.
TEST(VendorTextTest, EachRuleReadsUpToTheFirstZeroAndNeverPastTheField) {
  struct Case {
    size_t size;
    size_t zero_at;  // == size: no terminator
    FieldEnd end;
    size_t length;
  };
  const Case cases[] = {
      {9, 0, FieldEnd::kLastButOne, 0},    {9, 3, FieldEnd::kWhole, 3},
      {9, 8, FieldEnd::kLastButOne, 8},    {9, 8, FieldEnd::kWhole, 8},
      {9, 9, FieldEnd::kLastButOne, 8},    {9, 9, FieldEnd::kWhole, 9},
      {31, 31, FieldEnd::kLastButOne, 30}, {31, 31, FieldEnd::kWhole, 31},
      {81, 80, FieldEnd::kWhole, 80},      {81, 81, FieldEnd::kLastButOne, 80},
      {81, 81, FieldEnd::kWhole, 81},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.size << " bytes, zero at " << c.zero_at);
    std::string memory(c.size + 1, 'x');  // one byte beyond the field
    if (c.zero_at < c.size) memory[c.zero_at] = '\0';
    const std::string_view text = VendorText(memory.data(), c.size, c.end);
    EXPECT_EQ(text.data(), memory.data());
    EXPECT_EQ(text.size(), c.length);
  }
}

TEST(VendorTextTest, CopiesAndEventBuffersKeepTheirTerminator) {
  char from[9];
  std::memset(from, 'd', sizeof(from));
  char to[9];
  std::memset(to, 'z', sizeof(to));
  CopyVendorText(from, to);
  EXPECT_EQ(std::string(to, sizeof(to)), std::string(8, 'd') + '\0');

  const InstrumentArg cut(std::string(200, 'I'));
  EXPECT_EQ(cut.view(), std::string(80, 'I'));
  EXPECT_EQ(cut.c_str()[80], '\0');
  const InstrumentArg short_one("rb2510");
  EXPECT_EQ(std::string(short_one.c_str(), 81), "rb2510" + std::string(75, '\0'));
  EXPECT_EQ(InstrumentArg(std::string_view()).view(), "");

  EXPECT_EQ(PrintableText(std::string("a\x01\x1F\x7F b\x80", 7)), "a??? b\x80");
}

}  // namespace
}  // namespace torva
