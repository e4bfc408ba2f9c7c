#include "bars/kline_xml_file.h"

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bars/kline_xml_text.h"
#include "bars/testing/bar_fixtures.h"
#include "platform/platform.h"
#include "core/messages.h"
#include "testing/recording_host.h"
#include "testing/temp_dir.h"

namespace torva {
namespace {

using testing::JoinPath;

constexpr int64_t kNow = 1735693200;

// The append as the format defines it, from the whole content (none: no file); a torn
// end is cut first (XmlTornTailStart, whose rule TornEndsOfAnAppendAreCutBack tests).
std::string ReferenceAppend(const std::string* content, const std::string& instrument,
                            const char* type, const std::string& day, const KlineData& bar) {
  std::string out = content != nullptr ? *content : std::string();
  if (const size_t torn = XmlTornTailStart(out); torn != std::string::npos) out.resize(torn);
  if (content == nullptr) {
    AppendXmlHeaderLines(out, instrument, type, kNow);
    AppendXmlTradingDayLine(out, day);
  } else {
    // Line by line: the value of the last line with the pattern.
    std::string last;
    size_t start = 0;
    while (start < out.size()) {
      size_t end = out.find('\n', start);
      if (end == std::string::npos) end = out.size();
      std::string line = out.substr(start, end - start);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      const size_t at = line.find(kXmlTradingDayPattern);
      if (at != std::string::npos) {
        const size_t value = at + kXmlTradingDayPattern.size();
        const size_t quote = line.find('"', value);
        last = line.substr(value, quote == std::string::npos ? std::string::npos : quote - value);
      }
      start = end + 1;
    }
    if (day != last) AppendXmlTradingDayLine(out, day);
  }
  AppendXmlKBlock(out, bar, true);
  return out;
}

class KlineXmlFileTest : public ::testing::Test {
 protected:
  KlineXmlFileTest() : link_(host_.callback()) {
    platform::Hooks hooks;
    hooks.system_time_100ns = [] { return kNow * 10'000'000; };
    platform::SetHooks(hooks);
  }
  ~KlineXmlFileTest() override { platform::ResetHooks(); }

  testing::TempDir dir_;
  testing::RecordingHost host_;
  HostLink link_;
  KlineXmlAppender appender_;
};

TEST_F(KlineXmlFileTest, DayChangeAddsATradingDayLine) {
  const PeriodConfig& day_row = *FindPeriodConfig("Day");
  KlineData a = testing::SampleBar(0), b = testing::SampleBar(1), c = testing::SampleBar(2);
  ASSERT_TRUE(appender_.Append(dir_.path(), link_, day_row, "IF2501", "20250102", a));
  ASSERT_TRUE(appender_.Append(dir_.path(), link_, day_row, "IF2501", "20250102", b));
  ASSERT_TRUE(appender_.Append(dir_.path(), link_, day_row, "IF2501", "20250103", c));
  std::string expected;
  AppendXmlHeaderLines(expected, "IF2501", "KLineD1", kNow);
  AppendXmlTradingDayLine(expected, "20250102");
  AppendXmlKBlock(expected, a, true);
  AppendXmlKBlock(expected, b, true);
  AppendXmlTradingDayLine(expected, "20250103");
  AppendXmlKBlock(expected, c, true);
  EXPECT_EQ(testing::ReadFileBytes(JoinPath({dir_.path(), "KLineXML", "Day", "IF2501.xml"})),
            expected);
  EXPECT_TRUE(host_.events().empty());
}

TEST_F(KlineXmlFileTest, SameBytesAsTheWholeFileProcedureAlsoAfterForeignChanges) {
  const PeriodConfig& min1 = *FindPeriodConfig("min1");
  const std::string path = JoinPath({dir_.path(), "KLineXML", "min1", "I.xml"});
  std::mt19937 random(7);
  const char* days[] = {"20250102", "20250103", ""};
  for (int i = 0; i < 200; ++i) {
    // Now and then someone else changes the file: adds a day line, cuts it, or
    // replaces a byte in its last block.
    if (testing::FileExists(path) && random() % 6 == 0) {
      std::string content = testing::ReadFileBytes(path);
      switch (random() % 4) {
        case 0: content += "  <TradingDay day=\"19990101\">\r\n"; break;
        case 1: content.resize(content.size() / 2); break;
        case 2: content[content.size() - 20] = '9'; break;
        case 3: content = "<TradingDay day=\"x\">"; break;
      }
      testing::WriteFileBytes(path, content);
    }
    const bool exists = testing::FileExists(path);
    const std::string before = testing::ReadFileBytes(path);
    const std::string day = days[(i / 7) % 3];
    const KlineData bar = testing::SampleBar(i);
    ASSERT_TRUE(appender_.Append(dir_.path(), link_, min1, "I", day, bar));
    ASSERT_EQ(testing::ReadFileBytes(path),
              ReferenceAppend(exists ? &before : nullptr, "I", "KLineM1", day, bar))
        << "append " << i;
  }
}

// Markup characters in the instrument and the trading day are written as entities, and
// a day written escaped is still recognised as the file's last day.
TEST_F(KlineXmlFileTest, AttributesAreEscaped) {
  const PeriodConfig& min1 = *FindPeriodConfig("min1");
  const std::string instrument = "R&D'1";
  KlineXmlAppender next_session;  // reads the day back from the file
  for (KlineXmlAppender* appender : {&appender_, &appender_, &next_session}) {
    ASSERT_TRUE(appender->Append(dir_.path(), link_, min1, instrument, "d&1", testing::SampleBar(1)));
  }
  const std::string content =
      testing::ReadFileBytes(JoinPath({dir_.path(), "KLineXML", "min1", instrument + ".xml"}));
  EXPECT_EQ(content.find("<KlineData instrumentID=\"R&amp;D&apos;1\" type=\"KLineM1\""),
            content.find('\n') + 1)
      << content;
  size_t days = 0;
  for (size_t at = content.find("day=\"d&amp;1\""); at != std::string::npos;
       at = content.find("day=\"d&amp;1\"", at + 1)) {
    ++days;
  }
  EXPECT_EQ(days, 1u) << content;
  EXPECT_EQ(content.find("R&D"), std::string::npos);
  EXPECT_TRUE(host_.events().empty());
}

TEST_F(KlineXmlFileTest, LastTradingDayOfContent) {
  EXPECT_EQ(LastXmlTradingDay(""), "");
  EXPECT_EQ(LastXmlTradingDay("  <TradingDay day=\"1\">\r\n  <TradingDay day=\"2\">\r\n"), "2");
  EXPECT_EQ(LastXmlTradingDay("<TradingDay day=\"a\"><TradingDay day=\"b\">"), "a");
  EXPECT_EQ(LastXmlTradingDay("<TradingDay day=\"open\r\n<K>"), "open");
  EXPECT_EQ(LastXmlTradingDay("<TradingDay day=\"x\"\r\nno pattern\r\n"), "x");
}

TEST_F(KlineXmlFileTest, OpenFailureIsReported) {
  const PeriodConfig& min5 = *FindPeriodConfig("min5");
  const std::string path = JoinPath({dir_.path(), "KLineXML", "min5", "I.xml"});
  ASSERT_TRUE(platform::CreateDirectoryChain(path));
  EXPECT_FALSE(appender_.Append(dir_.path(), link_, min5, "I", "20250102", testing::SampleBar(1)));
  EXPECT_EQ(host_.messages(),
            std::vector<std::string>{std::string(msg::kBarXmlOpenFailedPrefix) + path});
}

// An append cut short and not taken back (the take-back failed too, or the process was
// killed) leaves a torn end: the next append, in a new process, cuts it back to the
// last complete bar and adds its own, as if the torn append had never been. Whole
// TradingDay lines stay; content that no append leaves is never cut.
TEST_F(KlineXmlFileTest, TornEndsOfAnAppendAreCutBack) {
  const PeriodConfig& min1 = *FindPeriodConfig("min1");
  const std::string path = JoinPath({dir_.path(), "KLineXML", "min1", "I.xml"});
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(appender_.Append(dir_.path(), link_, min1, "I", "20250102", testing::SampleBar(i)));
  }
  const std::string valid = testing::ReadFileBytes(path);
  std::string cut_short;  // an append of a new day, as it would have been written
  AppendXmlTradingDayLine(cut_short, "20250103");
  AppendXmlKBlock(cut_short, testing::SampleBar(3), true);
  const KlineData bar = testing::SampleBar(9);
  for (size_t k = 1; k < cut_short.size(); ++k) {
    SCOPED_TRACE(k);
    testing::WriteFileBytes(path, valid + cut_short.substr(0, k));
    host_.Clear();
    KlineXmlAppender fresh;
    ASSERT_TRUE(fresh.Append(dir_.path(), link_, min1, "I", "20250103", bar));
    const size_t day_line = cut_short.find("\r\n") + 2;
    std::string expected = valid;
    if (k >= day_line) expected += cut_short.substr(0, day_line);  // a whole line stays
    if (k < day_line) AppendXmlTradingDayLine(expected, "20250103");
    AppendXmlKBlock(expected, bar, true);
    EXPECT_EQ(testing::ReadFileBytes(path), expected);
    EXPECT_EQ(host_.messages(),
              k == day_line ? std::vector<std::string>{}
                            : std::vector<std::string>{std::string(msg::kBarXmlTailRepairedPrefix) +
                                                       path});
  }
  for (const std::string& foreign :
       {valid + "<!-- a note -->\r\n", valid + std::string(2000, '\0'),
        valid + "    <K>\r\n    </K>\r\n</KlineData>\r\n</KlineData>"}) {
    EXPECT_EQ(XmlTornTailStart(foreign), std::string::npos);
  }
  EXPECT_EQ(XmlTornTailStart(valid + std::string(100, '\0')), valid.size());
}

}  // namespace
}  // namespace torva
