/*
 * Runs GetTDXKlines on files written to a temporary directory, and ReadTdxKlines directly on
 * in-memory or faulty files whose delivery can be cut short. Most tests compare bars, the returned
 * count and the exact list of messages that reached the recording host. The fixture answers the
 * export question through a platform hook and counts how often it was asked, which shows whether a
 * call got as far as the export. Messages pile up in the host, so a test making several calls
 * clears them before comparing a fresh list.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "convert/batch_operations.h"
#include "convert/tdx_reader.h"
#include "convert/testing/tdx_fixture.h"
#include "platform/platform.h"
#include "core/host_memory.h"
#include "core/testing/faulty_file_system.h"
#include "core/testing/memory_file.h"
#include "core/messages.h"
#include "testing/recording_host.h"
#include "testing/temp_dir.h"

namespace torva {
namespace {

using testing::DailyRecord;
using testing::MinuteRecord;

class GetTdxKlinesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // This directory is only named, not created, so a test can tell from its absence that nothing
    // was exported.
    settings_.SetDataPath(dir_.path() + "/data");
    asked_ = 0;
    platform::Hooks hooks;
    // The hook captures the fixture, so TearDown has to reset the hooks before the fixture is
    // destroyed.
    hooks.ask_yes_no = [this](const char*, const char*) {
      ++asked_;
      return answer_;
    };
    platform::SetHooks(hooks);
  }
  void TearDown() override { platform::ResetHooks(); }

  // Uses EXPECT rather than ASSERT because a fatal assertion needs a function returning void.
  std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = dir_.path() + "/" + name;
    EXPECT_TRUE(testing::WriteFileBytes(path, bytes));
    return path;
  }

  std::vector<KlineData> Read(const std::string& path, int32_t mode = 0,
                              int32_t* result = nullptr) {
    // A made-up non-null address: if the call failed without clearing the pointer, the null check
    // below would notice. It is never dereferenced.
    KlineData* out = reinterpret_cast<KlineData*>(0x20);
    const int32_t n = GetTDXKlines(settings_, link_, path.c_str(), &out, mode);
    if (result != nullptr) *result = n;
    if (n <= 0) {
      EXPECT_EQ(out, nullptr);
    }
    // The bars are copied before the array is released; for a count of zero or less the range is
    // empty.
    std::vector<KlineData> bars(out, out + (n > 0 ? n : 0));
    ReleaseHostMemory(out);
    return bars;
  }

  testing::TempDir dir_;
  SessionSettings settings_;
  testing::RecordingHost host_;
  // Has to stay below host_, since members are initialised in declaration order and this one calls
  // host_.callback().
  HostLink link_{host_.callback()};
  int asked_ = 0;
  bool answer_ = true;
};

// The empty message list shows that the upper-case ending is accepted as a supported one.
TEST_F(GetTdxKlinesTest, FiveMinuteFileWithUpperCaseExtension) {
  const std::string path =
      Write("RB2510.LC5", testing::EncodeTdxRecords({MinuteRecord(2025, 2, 13, 9, 35, 3500),
                                                     MinuteRecord(2025, 2, 13, 9, 40, 3502)}));
  const auto bars = Read(path);
  ASSERT_EQ(bars.size(), 2u);
  EXPECT_EQ(bars[0].t, static_cast<uint64_t>(platform::MakeLocalTime(2025, 2, 13, 9, 35, 0)));
  EXPECT_EQ(bars[1].c, 3502);
  for (const auto& bar : bars) EXPECT_EQ(bar.tc, 8088);
  EXPECT_TRUE(host_.messages().empty());
  EXPECT_EQ(asked_, 0);
}

TEST_F(GetTdxKlinesTest, InvalidSizesAreReportedAsDamaged) {
  // Records are 32 bytes: 0 is no record, 31 is one byte short of one, and 33 holds a whole record
  // plus one byte, which still makes the entire file invalid.
  for (size_t size : {size_t{0}, size_t{31}, size_t{33}}) {
    host_.Clear();
    const std::string path = Write("IF.lc1", std::string(size, '\x01'));
    int32_t n = -1;
    Read(path, 0, &n);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(host_.messages(), std::vector<std::string>{msg::kTdxFileInvalid}) << size;
  }
}

TEST_F(GetTdxKlinesTest, NameAndOpenFailures) {
  int32_t n = -1;
  KlineData* out = reinterpret_cast<KlineData*>(0x20);
  // Null and empty names are refused before any parsing, yet the result pointer has already been
  // cleared by then.
  EXPECT_EQ(GetTDXKlines(settings_, link_, nullptr, &out, 0), 0);
  EXPECT_EQ(out, nullptr);
  out = reinterpret_cast<KlineData*>(0x20);
  EXPECT_EQ(GetTDXKlines(settings_, link_, "", &out, 0), 0);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(host_.messages(),
            (std::vector<std::string>{msg::kTdxFileNameInvalid, msg::kTdxFileNameInvalid}));

  host_.Clear();
  const std::string missing = dir_.path() + "/none/28#RB.day";
  Read(missing, 0, &n);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(host_.messages(),
            std::vector<std::string>{std::string(msg::kTdxOpenFailedPrefix) + missing});

  host_.Clear();
  // A missing extension is only a warning. The call goes on to open the file, which does not
  // exist, and adds further messages, so just the first one is compared.
  Read(dir_.path() + "/noext", 0, &n);
  EXPECT_EQ(host_.messages().front(), msg::kTdxNoExtension);
}

// The ending is reported in lower case. Mode 2 would normally ask, but an unsupported ending gives
// no period, and the export needs both instrument and period.
TEST_F(GetTdxKlinesTest, UnsupportedExtensionDecodesMinutesAndExportsNothing) {
  const std::string path =
      Write("RB2510.Lc9", testing::EncodeTdxRecords({MinuteRecord(2025, 2, 13, 9, 31, 7)}));
  const auto bars = Read(path, 2);
  ASSERT_EQ(bars.size(), 1u);
  EXPECT_EQ(bars[0].t, static_cast<uint64_t>(platform::MakeLocalTime(2025, 2, 13, 9, 31, 0)));
  EXPECT_EQ(host_.messages(),
            std::vector<std::string>{std::string(msg::kTdxExtensionUnsupportedPrefix) + ".lc9"});
  EXPECT_EQ(asked_, 0);
}

// Nothing stands between the # and the ending, so the instrument is empty. That costs the export
// but not the bar.
TEST_F(GetTdxKlinesTest, NoInstrumentWarnsAndSkipsExport) {
  const std::string path = Write("28#.day", testing::EncodeTdxRecords({DailyRecord(20250213, 1)}));
  int32_t n = -1;
  Read(path, 2, &n);
  EXPECT_EQ(n, 1);
  EXPECT_EQ(host_.messages(), std::vector<std::string>{msg::kTdxNoInstrument});
  EXPECT_EQ(asked_, 0);
}

TEST_F(GetTdxKlinesTest, ExportModesZeroAndOneNeverAsk) {
  const std::string path = Write("28#RB2510.lc1",
                                 testing::EncodeTdxRecords({MinuteRecord(2025, 2, 13, 9, 31, 7)}));
  // Only modes above 1 reach the export, so negative values behave like 0.
  for (int32_t mode : {0, 1, -3}) {
    int32_t n = -1;
    Read(path, mode, &n);
    EXPECT_EQ(n, 1);
  }
  EXPECT_EQ(asked_, 0);
  EXPECT_FALSE(platform::PathExists(dir_.path() + "/data"));
}

TEST_F(GetTdxKlinesTest, ExportModeThreeWritesMinuteXmlOfTheInstrument) {
  const std::string path = Write(
      "28#RB2510.lc1", testing::EncodeTdxRecords({MinuteRecord(2025, 2, 13, 9, 31, 3501.5f),
                                                  MinuteRecord(2025, 2, 13, 9, 32, 3502)}));
  int32_t n = -1;
  Read(path, 3, &n);
  EXPECT_EQ(n, 2);
  EXPECT_EQ(asked_, 1);
  const char sep = platform::PathSeparator();
  // The path is built from the data path, the form's folder, the period and the instrument; the
  // "28#" prefix of the source name is not part of it.
  const std::string target =
      settings_.DataPath() + sep + "KLineXML" + sep + "min1" + sep + "RB2510.xml";
  const std::string xml = testing::ReadFileBytes(target);
  // Matched only up to the opening quote of createTime, because the time that follows is that of
  // the run.
  EXPECT_NE(xml.find("<KlineData instrumentID=\"RB2510\" type=\"min1\" createTime=\""),
            std::string::npos);
  EXPECT_NE(xml.find("<TradingDay day=\"20250213\">"), std::string::npos);
  EXPECT_NE(xml.find("      <tc>8088</tc>\r\n"), std::string::npos);
}

// A failed export does not change the result. The writer reports the refusal first, then the
// reader reports the failed export.
TEST_F(GetTdxKlinesTest, DeclinedExportStillReturnsTheBars) {
  answer_ = false;
  const std::string path = Write("28#RB2510.day",
                                 testing::EncodeTdxRecords({DailyRecord(20250213, 1)}));
  int32_t n = -1;
  Read(path, 2, &n);
  EXPECT_EQ(n, 1);
  EXPECT_EQ(asked_, 1);
  EXPECT_EQ(host_.messages(),
            (std::vector<std::string>{msg::kExportCancelled, msg::kTdxExportFailed}));
}

// The bar with the rejected date stays in place, so bar i still belongs to record i and the count
// still matches the file size.
TEST_F(GetTdxKlinesTest, InvalidDailyDatesKeepTheirBarsWithTimeZero) {
  const std::string path = Write(
      "IF.day", testing::EncodeTdxRecords({DailyRecord(19891231, 1), DailyRecord(20250213, 2)}));
  const auto bars = Read(path);
  ASSERT_EQ(bars.size(), 2u);
  EXPECT_EQ(bars[0].t, 0u);
  EXPECT_EQ(bars[1].t, static_cast<uint64_t>(platform::MakeLocalTime(2025, 2, 13, 0, 0, 0)));
  EXPECT_EQ(host_.messages(),
            std::vector<std::string>{std::string(msg::kTdxDailyDateInvalidPrefix) + "19891231"});
}

TEST_F(GetTdxKlinesTest, ReadShorterThanTheSizeIsAnError) {
  const std::string bytes = testing::EncodeTdxRecords(
      {MinuteRecord(2025, 2, 13, 9, 31, 1), MinuteRecord(2025, 2, 13, 9, 32, 2)});
  // Holds 40 bytes but claims 64, so the size check passes with two records. The single read wants
  // 64 bytes and gets 40, and even the complete first record is dropped.
  testing::MemoryFile file(bytes.substr(0, 40), 64);
  // ReadTdxKlines sets the pointer only on success and does not clear it on failure, so it has to
  // start as null for the check below to hold.
  KlineData* out = nullptr;
  EXPECT_EQ(ReadTdxKlines(settings_, link_, file, ParseTdxFileName("28#IF.lc1"), &out, 2), 0);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(host_.messages(),
            std::vector<std::string>{std::string(msg::kTdxReadShortPrefix) + "64" +
                                     msg::kTdxReadShortActualSep + "40" +
                                     msg::kTdxReadShortSuffix});
  // Mode 2 was passed, but the short read returns before the export is considered.
  EXPECT_EQ(asked_, 0);

  // The same stream delivering everything it claims is read.
  host_.Clear();
  testing::MemoryFile complete(bytes, 64);
  EXPECT_EQ(ReadTdxKlines(settings_, link_, complete, ParseTdxFileName("28#IF.lc1"), &out, 0), 2);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(out[1].c, 2);
  ReleaseHostMemory(out);
}

TEST_F(GetTdxKlinesTest, FilesLargerThanTheReadBufferAreReadWhole) {
  // More records than one read piece holds (8192), crossing days.
  std::vector<testing::TdxRecord> records;
  // Each day gets 240 minutes from 9:31 to 13:30, and days stay within 1 to 28 so that every date
  // exists. Record 19999 is minute 79 of day index 83, which gives 28 March 2024, 10:50.
  for (int i = 0; i < 20000; ++i) {
    const int minute = 9 * 60 + 31 + i % 240;
    records.push_back(MinuteRecord(2024, 1 + i / 240 / 28 % 12, 1 + i / 240 % 28, minute / 60,
                                   minute % 60, static_cast<float>(i)));
  }
  const std::string bytes = testing::EncodeTdxRecords(records);
  std::vector<KlineData> expected(records.size());
  // Decoding everything in one call gives the reference; a slip at a piece boundary of the reader
  // (8192, 8192 and 3616 records) would show in the byte comparison.
  DecodeTdxRecords(link_, reinterpret_cast<const unsigned char*>(bytes.data()), records.size(),
                   tdx::DateKind::kMinute, expected.data());
  const auto bars = Read(Write("28#IF.lc1", bytes));
  ASSERT_EQ(bars.size(), records.size());
  EXPECT_EQ(0, std::memcmp(bars.data(), expected.data(), bars.size() * sizeof(KlineData)));
  EXPECT_EQ(bars[19999].c, 19999);

  // Cut short in the second piece: the total delivered is reported.
  testing::MemoryFile file(bytes.substr(0, 10000 * 32), static_cast<int64_t>(bytes.size()));
  KlineData* out = nullptr;
  host_.Clear();
  EXPECT_EQ(ReadTdxKlines(settings_, link_, file, ParseTdxFileName("28#IF.lc1"), &out, 0), 0);
  EXPECT_EQ(out, nullptr);
  // The first piece delivers 262144 bytes and the second only the remaining 57856, which makes
  // 320000.
  EXPECT_EQ(host_.messages(),
            std::vector<std::string>{std::string(msg::kTdxReadShortPrefix) +
                                     std::to_string(bytes.size()) + msg::kTdxReadShortActualSep +
                                     "320000" + msg::kTdxReadShortSuffix});

  // A read that fails in the third piece (an I/O error): the bytes before it are what
  // was delivered, and no array is returned.
  testing::FaultyFileSystem faulty;
  faulty.AddRule({testing::FileCall::kRead, testing::Fault::kIoError, {}, 3, 1, 0});
  const std::unique_ptr<File> failing = faulty.Open(Write("28#IF.lc1", bytes), OpenMode::kRead);
  ASSERT_NE(failing, nullptr);
  host_.Clear();
  EXPECT_EQ(ReadTdxKlines(settings_, link_, *failing, ParseTdxFileName("28#IF.lc1"), &out, 0), 0);
  EXPECT_EQ(out, nullptr);
  // Two full pieces came through before the failure, 524288 bytes in all; the failed read adds
  // nothing to the total.
  EXPECT_EQ(host_.messages(),
            std::vector<std::string>{std::string(msg::kTdxReadShortPrefix) +
                                     std::to_string(bytes.size()) + msg::kTdxReadShortActualSep +
                                     std::to_string(2 * 8192 * 32) + msg::kTdxReadShortSuffix});
}

}  // namespace
}  // namespace torva
