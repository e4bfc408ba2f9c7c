/*
 * Exports small bar arrays into a temporary folder in each of the three forms and checks three
 * traces: the bytes on disk, the messages sent to the host and the questions put to the user. The
 * fixture replaces the question and the clock with platform hooks, so a test sets the answer and
 * knows the creation time in advance. Tests export through the fixture and read the result back
 * from the path the library should have chosen. One test goes on with the live writers, since they
 * add to the same files.
 */
#include "convert/kline_export.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstring>
#include <string>
#include <vector>

#include "bars/kline_binary_file.h"
#include "bars/kline_json_file.h"
#include "bars/kline_xml_file.h"
#include "bars/period_table.h"
#include "convert/testing/seeded_runs.h"
#include "convert/testing/tdx_fixture.h"
#include "core/undoable_overwrite.h"
#include "platform/platform.h"
#include "core/messages.h"
#include "testing/recording_host.h"
#include "testing/temp_dir.h"

namespace torva {
namespace {

// In seconds, the unit expected in createTime; the clock hook scales it by 10,000,000 to 100 ns
// ticks.
constexpr int64_t kNow = 1739410000;

// Built from local time, so the expected day labels such as 20250213 hold in whatever time zone
// the test runs.
uint64_t At(int day, int hour, int minute) {
  return static_cast<uint64_t>(platform::MakeLocalTime(2025, 2, day, hour, minute, 0));
}

// The fixed prices are binary fractions such as 3499.25, so they print exactly; the XML test
// spells these values out as text, and changing one here breaks it.
KlineData Bar(uint64_t t, double o = 3501.5, double to = 1234.5) {
  return KlineData{t, o, 3510, 3499.25, 3505, 42, to, -3, 8088};
}

class KlineExportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    settings_.SetDataPath(dir_.path());
    platform::Hooks hooks;
    // Each question is recorded before it is answered, so a test can tell a refusal made before
    // asking from one made after it.
    hooks.ask_yes_no = [this](const char* question, const char* caption) {
      questions_.push_back(question);
      EXPECT_STREQ(caption, msg::kExportQuestionCaption);
      return answer_;
    };
    hooks.system_time_100ns = [] { return kNow * 10'000'000; };
    platform::SetHooks(hooks);
  }
  // The question hook captures this fixture, which is destroyed after its test; left installed, it
  // would point to a dead object.
  void TearDown() override { platform::ResetHooks(); }

  bool Export(const std::string& instrument, const std::string& period,
              const std::vector<KlineData>& bars, int32_t mode) {
    // A vector cannot stand for a null array with a count of 1, so the argument test calls the
    // function directly for that case.
    return TdxKlineWriteFile(settings_, link_, instrument, period, bars.data(),
                             static_cast<int32_t>(bars.size()), mode);
  }
  // `period` is the directory name, not the name passed to the export: KLineS5 lands under sec5
  // and KLineM1 under min1.
  std::string PathOf(const char* top, const char* period, const std::string& file) const {
    const char sep = platform::PathSeparator();
    return settings_.DataPath() + sep + top + sep + period + sep + file;
  }

  testing::TempDir dir_;
  SessionSettings settings_;
  testing::RecordingHost host_;
  // Takes its callback from host_, so host_ has to be declared before it.
  HostLink link_{host_.callback()};
  std::vector<std::string> questions_;
  bool answer_ = true;
};

// Null bars, a zero count, an empty instrument and an empty period each give the same message, and
// none reaches the question.
TEST_F(KlineExportTest, InvalidArgumentsAreRefusedWithoutAsking) {
  const std::vector<KlineData> one = {Bar(At(13, 9, 31))};
  EXPECT_FALSE(TdxKlineWriteFile(settings_, link_, "IF", "min1", nullptr, 1, 2));
  EXPECT_FALSE(TdxKlineWriteFile(settings_, link_, "IF", "min1", one.data(), 0, 2));
  EXPECT_FALSE(Export("", "min1", one, 2));
  EXPECT_FALSE(Export("IF", "", one, 2));
  EXPECT_TRUE(questions_.empty());
  EXPECT_EQ(host_.messages(), std::vector<std::string>(4, msg::kExportInvalidArgs));
}

TEST_F(KlineExportTest, QuestionComesFirstThenModeAndPeriodAreChecked) {
  const std::vector<KlineData> bars = {Bar(At(13, 9, 31)), Bar(At(13, 9, 32))};
  EXPECT_FALSE(Export("IF", "min1", bars, 1));
  EXPECT_FALSE(Export("IF", "min1", bars, 7));
  EXPECT_FALSE(Export("IF", "min2", bars, 2));
  // Three questions for three refused calls: mode and period are looked at only after the user has
  // said Yes. The "2" in the text is the number of bars.
  ASSERT_EQ(questions_.size(), 3u);
  EXPECT_EQ(questions_[0], std::string(msg::kExportQuestionPrefix) + "2" +
                               msg::kExportQuestionSuffix);
  EXPECT_EQ(host_.messages(),
            (std::vector<std::string>{msg::kExportNoCacheModeUnsupported,
                                      msg::kExportModeUnsupported,
                                      std::string(msg::kExportPeriodNotFoundPrefix) + "min2"}));
  // Mode 2 is valid, so the min2 call fails on the period alone; it must do so before creating any
  // folder.
  EXPECT_FALSE(platform::PathExists(settings_.DataPath() + platform::PathSeparator() +
                                    "KLineBinary"));
}

TEST_F(KlineExportTest, DeclinedExportLeavesTheFileUntouched) {
  ASSERT_TRUE(Export("IF", "min1", {Bar(At(13, 9, 31))}, 2));
  const std::string path = PathOf("KLineBinary", "min1", "IF.min1");
  const std::string before = testing::ReadFileBytes(path);
  host_.Clear();
  answer_ = false;
  // Two bars against the one on disk, so even a partial write would show in the comparison.
  EXPECT_FALSE(Export("IF", "min1", {Bar(At(13, 9, 40)), Bar(At(13, 9, 41))}, 2));
  EXPECT_EQ(host_.messages(), std::vector<std::string>{msg::kExportCancelled});
  EXPECT_EQ(testing::ReadFileBytes(path), before);
}

// Both period names reach one file. Going from three bars to one shows that the old content is cut
// off: overwriting in place would leave two stale bars behind the new one.
TEST_F(KlineExportTest, BinaryReplacesAndShortensTheFile) {
  const std::vector<KlineData> three = {Bar(At(13, 9, 31)), Bar(At(13, 9, 32)),
                                        Bar(At(13, 9, 33))};
  ASSERT_TRUE(Export("IF", "sec5", three, 2));
  const std::string path = PathOf("KLineBinary", "sec5", "IF_.sec5");
  EXPECT_EQ(testing::ReadFileBytes(path).size(), 3 * sizeof(KlineData));
  host_.Clear();
  const std::vector<KlineData> one = {Bar(At(13, 10, 0), 1.25)};
  ASSERT_TRUE(Export("IF", "KLineS5", one, 2));
  const std::string bytes = testing::ReadFileBytes(path);
  // Stops the test on a short file, which the memcmp below would otherwise read past.
  ASSERT_EQ(bytes.size(), sizeof(KlineData));
  EXPECT_EQ(0, std::memcmp(bytes.data(), one.data(), sizeof(KlineData)));
  EXPECT_EQ(host_.messages(),
            std::vector<std::string>{std::string(msg::kBarsWrittenPrefix) + "1" +
                                     msg::kExportWrittenFormSep + msg::kExportFormBinary +
                                     msg::kExportWrittenFileSep + path});
}

TEST_F(KlineExportTest, XmlIsOneDocumentWithTheFirstBarsDay) {
  // Two bars on two days: one TradingDay element labelled with the first bar's date.
  const std::vector<KlineData> bars = {Bar(At(13, 14, 59)), Bar(At(14, 9, 1))};
  ASSERT_TRUE(Export("RB2510", "KLineM1", bars, 3));
  const std::string path = PathOf("KLineXML", "min1", "RB2510.xml");
  std::string expected =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
      "<KlineData instrumentID=\"RB2510\" type=\"KLineM1\" createTime=\"" +
      std::to_string(kNow) + "\">\r\n  <TradingDay day=\"20250213\">\r\n";
  // Prices carry no trailing zeros (3510), while the turnover field always has two decimals, so
  // 1234.5 becomes 1234.50.
  for (const KlineData& bar : bars) {
    expected += "    <K>\r\n      <t>" + std::to_string(bar.t) +
                "</t>\r\n      <o>3501.5</o>\r\n      <h>3510</h>\r\n      <l>3499.25</l>\r\n"
                "      <c>3505</c>\r\n      <v>42</v>\r\n      <to>1234.50</to>\r\n"
                "      <pc>-3</pc>\r\n      <tc>8088</tc>\r\n    </K>\r\n";
  }
  expected += "  </TradingDay>\r\n</KlineData>\r\n";
  EXPECT_EQ(testing::ReadFileBytes(path), expected);
  EXPECT_EQ(host_.messages(),
            std::vector<std::string>{std::string(msg::kBarsWrittenPrefix) + "2" +
                                     msg::kExportWrittenFormSep + msg::kExportFormXml +
                                     msg::kExportWrittenFileSep + path});
}

// Prices keep six significant digits: 1234567 becomes 1.23457e+06 and 0.00001 becomes 1e-05. A
// `to` of 0.005 rounds up to 0.01, as the nearest double lies slightly above 0.005. The high is
// below the low here, which the export accepts.
TEST_F(KlineExportTest, XmlGeneralNotationForLargeAndSmallPrices) {
  ASSERT_TRUE(Export("IF", "min5", {KlineData{At(13, 9, 35), 1234567, 0.00001, 3500, 3500.25, 0,
                                              0.005, 0, 1}},
                     3));
  const std::string xml = testing::ReadFileBytes(PathOf("KLineXML", "min5", "IF.xml"));
  EXPECT_NE(xml.find("<o>1.23457e+06</o>"), std::string::npos);
  EXPECT_NE(xml.find("<h>1e-05</h>"), std::string::npos);
  EXPECT_NE(xml.find("<l>3500</l>"), std::string::npos);
  EXPECT_NE(xml.find("<c>3500.25</c>"), std::string::npos);
  EXPECT_NE(xml.find("<to>0.01</to>"), std::string::npos);
}

TEST_F(KlineExportTest, JsonHasEachBarsOwnDateAndThePeriodAsGiven) {
  const std::vector<KlineData> bars = {Bar(At(13, 14, 59), 3500), Bar(At(14, 9, 1))};
  ASSERT_TRUE(Export("RB2510", "min1", bars, 4));
  const std::string text = testing::ReadFileBytes(PathOf("KLineJSON", "min1", "RB2510.json"));
  ASSERT_GE(text.size(), 2u);
  EXPECT_EQ(text.substr(text.size() - 3), "}\r\n");
  EXPECT_EQ(text.find('\n', 0), text.find("\r\n", 0) + 1);  // CR LF line ends
  EXPECT_NE(text.find("\r\n    \"createTime\": " + std::to_string(kNow)), std::string::npos);
  // A whole price keeps its ".0", so a reader still sees a floating-point number.
  EXPECT_NE(text.find("\"O\": 3500.0"), std::string::npos);
  const auto doc = nlohmann::json::parse(text);
  EXPECT_EQ(doc["type"], "min1");
  EXPECT_EQ(doc["instrumentID"], "RB2510");
  ASSERT_EQ(doc["klines"].size(), 2u);
  EXPECT_EQ(doc["klines"][0]["Td"], "20250213");
  EXPECT_EQ(doc["klines"][1]["Td"], "20250214");
  EXPECT_EQ(doc["klines"][1]["T"].get<uint64_t>(), bars[1].t);
  EXPECT_EQ(doc["klines"][1]["Tc"], 8088);
  EXPECT_EQ(doc["klines"][1]["Pc"], -3);
  EXPECT_EQ(doc["klines"][1]["To"], 1234.5);
}

TEST_F(KlineExportTest, UnopenableTargetIsReported) {
  const std::string path = PathOf("KLineJSON", "min1", "IF.json");
  // The chain includes the last component, so IF.json itself becomes a directory and opening it as
  // a file must fail.
  ASSERT_TRUE(platform::CreateDirectoryChain(path));  // a directory where the file goes
  EXPECT_FALSE(Export("IF", "min1", {Bar(At(13, 9, 31))}, 4));
  EXPECT_EQ(host_.messages(),
            std::vector<std::string>{std::string(msg::kExportJsonOpenFailedPrefix) + path});
}

// A live writer that crashed inside a merge left an undo record beside the file; it
// belongs to the content the export replaces, so the next live append must find the
// exported bars and add its own behind them, in every form.
TEST_F(KlineExportTest, UndoRecordOfTheOldContentDoesNotUndoTheExport) {
  const std::vector<KlineData> bars = {Bar(At(13, 9, 31)), Bar(At(13, 9, 32)), Bar(At(13, 9, 33))};
  const KlineData live = Bar(At(13, 9, 40));
  const PeriodConfig& row = *FindPeriodConfig("min1");
  KlineXmlAppender xml;
  KlineJsonAppender json;
  const struct {
    int32_t mode;
    std::string path;
  } cases[] = {{2, PathOf("KLineBinary", "min1", "IF.min1")},
               {3, PathOf("KLineXML", "min1", "IF.xml")},
               {4, PathOf("KLineJSON", "min1", "IF.json")}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    // Gives the record below some old content to belong to.
    ASSERT_TRUE(Export("IF", "min1", {Bar(At(12, 10, 0))}, c.mode));
    // What covers the whole old file: it applies to any content.
    ASSERT_TRUE(testing::WriteFileBytes(
        UndoRecordPath(c.path), EncodeUndoRecord({0, testing::UndoContextDigest("", 0), "old"})));
    // This export has to settle the record. If it stayed, the append below would apply it to the
    // new file and put "old" in place of the exported bars.
    ASSERT_TRUE(Export("IF", "min1", bars, c.mode));
    const std::string exported = testing::ReadFileBytes(c.path);
    host_.Clear();
    bool appended = false;
    if (c.mode == 2) appended = AppendKlineBinary(settings_.DataPath(), link_, row, "IF", "", live);
    if (c.mode == 3)
      appended = xml.Append(settings_.DataPath(), link_, row, "IF", "20250213", live);
    if (c.mode == 4)
      appended = json.Append(settings_.DataPath(), link_, row, "IF", "20250213", live);
    EXPECT_TRUE(appended);
    EXPECT_EQ(host_.messages(), std::vector<std::string>{});
    const std::string now = testing::ReadFileBytes(c.path);
    // JSON is one document whose closing brackets move when a bar is added, so it is parsed and
    // its bars counted: three exported plus one live. The other two forms grow at the end, so the
    // exported bytes must remain an unchanged prefix.
    if (c.mode == 4) {
      const auto doc = nlohmann::json::parse(now);
      ASSERT_EQ(doc["klines"].size(), 4u);
      EXPECT_EQ(doc["klines"][3]["T"].get<uint64_t>(), live.t);
    } else {
      EXPECT_EQ(now.substr(0, exported.size()), exported);
      EXPECT_GT(now.size(), exported.size());
    }
  }
}

// The two large values fail differently. UINT64_MAX would turn into -1 as a signed time and give a
// date around the start of 1970; 2^62 fits a signed 64-bit time, but its year is too large for a
// calendar date.
TEST(LocalDateLabel, UnconvertibleTimesGiveZeros) {
  EXPECT_EQ(LocalDateLabel(At(13, 0, 0)), "20250213");
  EXPECT_EQ(LocalDateLabel(UINT64_MAX), "00000000");
  EXPECT_EQ(LocalDateLabel(uint64_t{1} << 62), "00000000");
}

}  // namespace
}  // namespace torva
