// Checks that the message table is delivered as GBK bytes: the expected values are
// hand-written code page 936 bytes, so a table built without -fexec-charset=GBK
// (UTF-8 bytes) or a retyped text with the wrong punctuation fails here.
#include "core/messages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>

namespace torva::msg {
namespace {

struct GbkCase {
  const char* name;
  const char* text;
  std::string_view expected;
};

// Full-width colon A3BA, full-width parentheses A3A8/A3A9, full-width exclamation
// mark A3A1; ASCII colon 3A and blank 20 where the texts use them.
constexpr char kStarting[] = "\xB4\xED\xCE\xF3\xA3\xBA\x31\x32\x33";
constexpr char kDebugPrefix[] = "\x41\x50\x49\xCF\xFB\xCF\xA2\x3A\x20";
constexpr char kUnknown[] = "\xCE\xB4\xD6\xAA";
constexpr char kTooLong[] =
    "\xB4\xED\xCE\xF3\xA3\xBA\xC7\xB0\xD6\xC3\xB5\xD8\xD6\xB7\xBF\xBD\xB1\xB4"
    "\xCA\xA7\xB0\xDC\xA3\xA8\xB5\xD8\xD6\xB7\xB9\xFD\xB3\xA4\xA3\xA9";
constexpr char kTimeout[] =
    "\xB4\xED\xCE\xF3\xA3\xBA\xC1\xAC\xBD\xD3\xB7\xFE\xCE\xF1\xC6\xF7\xB3\xAC"
    "\xCA\xB1\xA3\xA1\x0A\xCA\xB9\xD3\xC3\xB5\xC4\xD0\xD0\xC7\xE9\xC7\xB0\xD6"
    "\xC3\xB5\xD8\xD6\xB7\xA3\xBA";
constexpr char kFlushFailed[] = "\xCB\xA2\xD0\xC2\xBB\xBA\xB4\xE6\xCA\xA7\xB0\xDC\xA3\xBA";
constexpr char kOpenFailed[] =
    "\xB4\xED\xCE\xF3\x3A\xCE\xDE\xB7\xA8\xB4\xF2\xBF\xAA\xCE\xC4\xBC\xFE\x3A\x20";
constexpr char kBinaryForm[] = "\xB6\xFE\xBD\xF8\xD6\xC6";
constexpr char kTickCountSep[] =
    "\xCC\xF5\xBC\xC7\xC2\xBC\xA3\xA8\xD4\xAD\xCA\xBC\x54\x69\x63\x6B\xCA\xFD"
    "\xC1\xBF\xA3\xBA";

template <std::size_t N>
constexpr std::string_view Bytes(const char (&s)[N]) {
  return std::string_view(s, N - 1);
}

std::string Hex(std::string_view s) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    out += kDigits[c >> 4];
    out += kDigits[c & 0x0F];
    out += ' ';
  }
  return out;
}

TEST(MessagesTest, TextsAreExactGbkBytes) {
  const GbkCase cases[] = {
      {"kReConnectStarting", kReConnectStarting, Bytes(kStarting)},
      {"kDebugOutputPrefix", kDebugOutputPrefix, Bytes(kDebugPrefix)},
      {"kApiVersionUnknown", kApiVersionUnknown, Bytes(kUnknown)},
      {"kReConnectAddressTooLong", kReConnectAddressTooLong, Bytes(kTooLong)},
      {"kConnectTimeoutPrefix", kConnectTimeoutPrefix, Bytes(kTimeout)},
      {"kTickFlushFailedPrefix", kTickFlushFailedPrefix, Bytes(kFlushFailed)},
      {"kGetTicksOpenFailedPrefix", kGetTicksOpenFailedPrefix, Bytes(kOpenFailed)},
      {"kExportFormBinary", kExportFormBinary, Bytes(kBinaryForm)},
      {"kDataTicksSuccessTickCountSep", kDataTicksSuccessTickCountSep,
       Bytes(kTickCountSep)},
  };
  for (const GbkCase& c : cases) {
    ASSERT_NE(c.text, nullptr) << c.name;
    const std::string_view actual(c.text, std::strlen(c.text));
    EXPECT_EQ(Hex(actual), Hex(c.expected)) << c.name;
  }
}

TEST(MessagesTest, AsciiTextsStayAscii) {
  EXPECT_STREQ(kLibraryVersion, "V2026.01.1288");
  EXPECT_STREQ(kExportFormXml, "XML");
  EXPECT_STREQ(kExportFormJson, "JSON");
  EXPECT_STREQ(kTickRecordSizeMismatchVs, " vs ");
}

}  // namespace
}  // namespace torva::msg
