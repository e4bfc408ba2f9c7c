/*
 * Checks the two halves of reading a TDX file without opening one: what its name says, and how its
 * 32-byte records become bars. The name cases go straight through ParseTdxFileName. The record
 * cases build records with the fixture, encode them to bytes and decode those under the default
 * family, which these tests expect to act as the float layout. A recording host behind the link
 * collects the messages, so a test can check both the bars and what was reported about them.
 */
#include "convert/tdx_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "convert/testing/tdx_fixture.h"
#include "platform/platform.h"
#include "core/messages.h"
#include "testing/recording_host.h"

namespace torva {
namespace {

using Extension = TdxFileName::Extension;

// The instrument is cut between the last separator or "#" and the last ".". For "28#.day" both
// ends fall at index 3, so it stays empty.
TEST(ParseTdxFileName, PeriodFromExtensionAndInstrumentFromName) {
  struct Case {
    const char* name;
    Extension state;
    const char* extension;
    const char* period;
    const char* instrument;
  } cases[] = {
      {"28#RB2510.day", Extension::kSupported, ".day", "Day", "RB2510"},
      {"RB2510.LC5", Extension::kSupported, ".lc5", "min5", "RB2510"},
      {"C:\\tdx\\vipdoc\\ds\\fzline\\SR601.lc5", Extension::kSupported, ".lc5", "min5", "SR601"},
      {"/data/28#IF.lc1", Extension::kSupported, ".lc1", "min1", "IF"},
      // The last separator before the extension wins over an earlier "#".
      {"D:\\a#b\\RB2510.Day", Extension::kSupported, ".day", "Day", "RB2510"},
      {"D:/x.y/47#IF2506.lc1", Extension::kSupported, ".lc1", "min1", "IF2506"},
      // "#" after the last separator wins.
      {"D:\\dir\\28#RB2510.lc1", Extension::kSupported, ".lc1", "min1", "RB2510"},
      // A "." in a directory while the file has none: unsupported, no instrument.
      {"D:\\v1.5\\RB2510", Extension::kUnsupported, ".5\\rb2510", "", "v1"},
      {"RB2510", Extension::kMissing, "", "", "RB2510"},
      {"RB2510.txt", Extension::kUnsupported, ".txt", "", "RB2510"},
      {"28#.day", Extension::kSupported, ".day", "Day", ""},
      {"dir/", Extension::kMissing, "", "", ""},
  };
  for (const Case& c : cases) {
    const TdxFileName name = ParseTdxFileName(c.name);
    EXPECT_EQ(name.extension_state, c.state) << c.name;
    EXPECT_EQ(name.extension, c.extension) << c.name;
    EXPECT_EQ(name.period_id, c.period) << c.name;
    EXPECT_EQ(name.instrument, c.instrument) << c.name;
    // An unsupported or missing extension leaves date_kind at its default kMinute, so both sides
    // are false for the rows with an empty period.
    EXPECT_EQ(name.date_kind == tdx::DateKind::kDaily, std::string(c.period) == "Day") << c.name;
  }
}

class DecodeTdxRecordsTest : public ::testing::Test {
 protected:
  std::vector<KlineData> Decode(const std::vector<testing::TdxRecord>& records,
                                tdx::DateKind kind) {
    const std::string bytes = testing::EncodeTdxRecords(records);
    // The decoder writes into out[0..count) and allocates nothing, so the bars must exist before
    // the call.
    std::vector<KlineData> bars(records.size());
    DecodeTdxRecords(link_, reinterpret_cast<const unsigned char*>(bytes.data()), records.size(),
                     kind, bars.data());
    return bars;
  }
  // Must stay declared before link_, whose initializer calls host_.callback(); members are
  // initialised in declaration order.
  testing::RecordingHost host_;
  HostLink link_{host_.callback()};
};

TEST_F(DecodeTdxRecordsTest, PackedMinuteExample) {
  // Close 3500.5 gives open 3499.5, high 3502.5, low 3497.5 and amount 35005, all exact in
  // float32, so the widened doubles can be compared for equality.
  testing::TdxRecord record = testing::DailyRecord(0, 3500.5f);
  // 570 is 9 * 60 + 30. The low half is 21 * 2048 + 213 = 43221, which decodes to year 2004 + 21,
  // month 2, day 13.
  record.date = (570u << 16) | ((2025u - 2004u) * 2048u + 213u);
  record.volume = -4;  // widened with its sign
  record.extra = 123456;
  const auto bars = Decode({record}, tdx::DateKind::kMinute);
  EXPECT_EQ(bars[0].t, static_cast<uint64_t>(platform::MakeLocalTime(2025, 2, 13, 9, 30, 0)));
  EXPECT_EQ(bars[0].o, 3499.5);
  EXPECT_EQ(bars[0].h, 3502.5);
  EXPECT_EQ(bars[0].l, 3497.5);
  EXPECT_EQ(bars[0].c, 3500.5);
  EXPECT_EQ(bars[0].to, 35005.0);
  // Sign extension gives 2^64 - 4; widening the 32 bits as unsigned would give 4294967292 instead.
  EXPECT_EQ(bars[0].v, static_cast<uint64_t>(-4));
  EXPECT_EQ(bars[0].pc, 123456);
  EXPECT_EQ(bars[0].tc, 8088);
}

// The dates sit around the limits: a year before 1990, month 13, day 0, and the last date
// accepted, 31 December 2100.
TEST_F(DecodeTdxRecordsTest, DailyDatesValidatedAndOthersUnaffected) {
  const auto bars = Decode({testing::DailyRecord(20250213, 10), testing::DailyRecord(19891231, 11),
                            testing::DailyRecord(20251301, 12), testing::DailyRecord(20250230, 13),
                            testing::DailyRecord(20250100, 14), testing::DailyRecord(21001231, 15)},
                           tdx::DateKind::kDaily);
  EXPECT_EQ(bars[0].t, static_cast<uint64_t>(platform::MakeLocalTime(2025, 2, 13, 0, 0, 0)));
  EXPECT_EQ(bars[1].t, 0u);
  EXPECT_EQ(bars[2].t, 0u);
  // 30 February passes and is normalised to 2 March.
  EXPECT_EQ(bars[3].t, static_cast<uint64_t>(platform::MakeLocalTime(2025, 3, 2, 0, 0, 0)));
  EXPECT_EQ(bars[4].t, 0u);
  EXPECT_NE(bars[5].t, 0u);
  for (const auto& bar : bars) EXPECT_EQ(bar.tc, 8088);
  // A rejected date costs the bar only its time; prices and the other fields are stored before the
  // date is looked at.
  EXPECT_EQ(bars[1].c, 11);
  // One message per rejected record, in record order; 20250230 passes the day check of 1 to 31 and
  // so is absent.
  EXPECT_EQ(host_.messages(),
            (std::vector<std::string>{std::string(msg::kTdxDailyDateInvalidPrefix) + "19891231",
                                      std::string(msg::kTdxDailyDateInvalidPrefix) + "20251301",
                                      std::string(msg::kTdxDailyDateInvalidPrefix) + "20250100"}));
}

TEST_F(DecodeTdxRecordsTest, MinuteRecordsAreNotValidatedButNormalised) {
  // Minute 1500 of a day (25:00) is 01:00 of the next one.
  testing::TdxRecord late = testing::MinuteRecord(2025, 2, 13, 0, 0, 1);
  // Replaces the minutes in the high half and keeps the day key in the low half, so both records
  // name the same day.
  late.date = (1500u << 16) | (late.date & 0xFFFFu);
  // Minute 1500 is not below 1440, so the first record takes the full calendar conversion. The
  // second shares its day key and may use the midnight kept from the first, which must still be
  // that of 13 February.
  const auto bars = Decode({late, testing::MinuteRecord(2025, 2, 13, 15, 0, 2)},
                           tdx::DateKind::kMinute);
  EXPECT_EQ(bars[0].t, static_cast<uint64_t>(platform::MakeLocalTime(2025, 2, 14, 1, 0, 0)));
  EXPECT_EQ(bars[1].t, static_cast<uint64_t>(platform::MakeLocalTime(2025, 2, 13, 15, 0, 0)));
  EXPECT_TRUE(host_.messages().empty());
}

}  // namespace
}  // namespace torva
