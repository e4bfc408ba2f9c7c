// The worked examples of doc/bar_file_format.md are what the writers write (CR LF
// line ends, on every target).
#include <string>

#include <gtest/gtest.h>

#include "bars/kline_json_file.h"
#include "bars/kline_xml_file.h"
#include "bars/testing/bar_fixtures.h"
#include "platform/platform.h"
#include "testing/temp_dir.h"

namespace torva {
namespace {

// Unix seconds, 60 after `first_` opens; the fixed clock returns it, so the expected `createTime`
// is the same on each run.
constexpr int64_t kCreated = 1735779660;

// Puts a CR before each LF, as the literals below are written with bare LF: "a\nb" becomes
// "a\r\nb". Text that already holds CR LF would get a second CR.
std::string CrLf(const char* text) {
  std::string out;
  for (const char* c = text; *c != '\0'; ++c) {
    if (*c == '\n') out += '\r';
    out += *c;
  }
  return out;
}

class BarFileFormatTest : public ::testing::Test {
 protected:
  BarFileFormatTest() {
    platform::Hooks hooks;
    // The hook answers in units of 100 ns, hence the factor of 10,000,000.
    hooks.system_time_100ns = [] { return kCreated * 10'000'000; };
    platform::SetHooks(hooks);
    first_ = KlineData{1735779600, 3500, 3501.5, 3499, 3500.5, 12, 1234.5, -3, 7};
    // Opens 60 seconds after `first_`, in the next min1 interval; with an equal `t` the append
    // would merge the two bars into one record.
    second_ = KlineData{1735779660, 3500.5, 3502, 3500, 3501.25, 20, 70025, 2, 9};
  }
  // Without this the fixed clock would stay in force for later tests of the process.
  ~BarFileFormatTest() override { platform::ResetHooks(); }

  testing::TempDir dir_;
  HostLink host_;
  const PeriodConfig& row_ = *FindPeriodConfig("min1");
  KlineData first_, second_;
};

TEST_F(BarFileFormatTest, XmlExample) {
  KlineXmlAppender appender;
  ASSERT_TRUE(appender.Append(dir_.path(), host_, row_, "IF2501", "20250102", first_));
  // The first append's closing KlineData tag stays where it is: the new K element goes behind it,
  // and no second TradingDay opens for the same day.
  ASSERT_TRUE(appender.Append(dir_.path(), host_, row_, "IF2501", "20250102", second_));
  EXPECT_EQ(testing::ReadFileBytes(testing::JoinPath({dir_.path(), "KLineXML", "min1", "IF2501.xml"})),
            CrLf(R"(<?xml version="1.0" encoding="UTF-8"?>
<KlineData instrumentID="IF2501" type="KLineM1" createTime="1735779660">
  <TradingDay day="20250102">
    <K>
      <t>1735779600</t>
      <o>3500</o>
      <h>3501.5</h>
      <l>3499</l>
      <c>3500.5</c>
      <v>12</v>
      <to>1234.50</to>
      <pc>-3</pc>
      <tc>7</tc>
    </K>
</KlineData>
    <K>
      <t>1735779660</t>
      <o>3500.5</o>
      <h>3502</h>
      <l>3500</l>
      <c>3501.25</c>
      <v>20</v>
      <to>70025.00</to>
      <pc>2</pc>
      <tc>9</tc>
    </K>
</KlineData>
)"));
}

TEST_F(BarFileFormatTest, JsonExample) {
  KlineJsonAppender appender;
  ASSERT_TRUE(appender.Append(dir_.path(), host_, row_, "IF2501", "20250102", first_));
  // Unlike in XML, whole prices keep a decimal (3500.0), the turnover is not padded to two
  // decimals, and each bar carries its day as `Td`.
  EXPECT_EQ(testing::ReadFileBytes(
                testing::JoinPath({dir_.path(), "KLineJSON", "min1", "IF2501.json"})),
            CrLf(R"({
    "createTime": 1735779660,
    "instrumentID": "IF2501",
    "klines": [
        {
            "C": 3500.5,
            "H": 3501.5,
            "L": 3499.0,
            "O": 3500.0,
            "Pc": -3,
            "T": 1735779600,
            "Tc": 7,
            "Td": "20250102",
            "To": 1234.5,
            "V": 12
        }
    ],
    "type": "KLineM1"
}
)"));
}

TEST_F(BarFileFormatTest, BinaryExample) {
  // Little-endian fields in struct order: 10 e5 75 67 is 0x6775e510, or 1735779600, and fd ff ff
  // ff is -3.
  const unsigned char expected[64] = {
      0x10, 0xe5, 0x75, 0x67, 0, 0, 0, 0,    0, 0, 0, 0, 0, 0x58, 0xab, 0x40,
      0, 0, 0, 0, 0, 0x5b, 0xab, 0x40,       0, 0, 0, 0, 0, 0x56, 0xab, 0x40,
      0, 0, 0, 0, 0, 0x59, 0xab, 0x40,       0x0c, 0, 0, 0, 0, 0, 0, 0,
      0, 0, 0, 0, 0, 0x4a, 0x93, 0x40,       0xfd, 0xff, 0xff, 0xff, 0x07, 0, 0, 0};
  // Compares the struct's own memory; the explicit lengths keep zero bytes and make a size other
  // than 64 fail.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&first_), sizeof(first_)),
            std::string(reinterpret_cast<const char*>(expected), sizeof(expected)));
}

}  // namespace
}  // namespace torva
