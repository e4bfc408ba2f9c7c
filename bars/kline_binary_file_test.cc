#include "bars/kline_binary_file.h"

#include <cstring>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bars/testing/bar_fixtures.h"
#include "platform/platform.h"
#include "core/messages.h"
#include "core/testing/faulty_file_system.h"
#include "testing/recording_host.h"
#include "testing/temp_dir.h"

namespace torva {
namespace {

using testing::JoinPath;

class KlineBinaryFileTest : public ::testing::Test {
 protected:
  KlineBinaryFileTest() : link_(host_.callback()) {}
  std::string Path(const char* period, const char* file) const {
    return JoinPath({dir_.path(), "KLineBinary", period, file});
  }
  testing::TempDir dir_;
  testing::RecordingHost host_;
  HostLink link_;
};

TEST_F(KlineBinaryFileTest, AppendsRawRecords) {
  const PeriodConfig& min1 = *FindPeriodConfig("min1");
  EXPECT_TRUE(AppendKlineBinary(dir_.path(), link_, min1, "IF2501", "20250102",
                                testing::SampleBar(1)));
  EXPECT_TRUE(AppendKlineBinary(dir_.path(), link_, "KLineM1", "IF2501", "", testing::SampleBar(2)));
  const std::string bytes = testing::ReadFileBytes(Path("min1", "IF2501.min1"));
  ASSERT_EQ(bytes.size(), 128u);
  const KlineData second = testing::SampleBar(2);
  EXPECT_EQ(std::memcmp(bytes.data() + 64, &second, 64), 0);
  EXPECT_TRUE(AppendKlineBinary(dir_.path(), link_, "KLineS5", "IF2501", "", second));
  EXPECT_EQ(testing::ReadFileBytes(Path("sec5", "IF2501_.sec5")).size(), 64u);
  EXPECT_TRUE(host_.events().empty());
}

TEST_F(KlineBinaryFileTest, UnknownTypeIsDiagnosedOnStandardError) {
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(AppendKlineBinary(dir_.path(), link_, "min1", "IF2501", "", testing::SampleBar(1)));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            std::string(msg::kBarPeriodNotFoundPrefix) + "min1\n");
  EXPECT_TRUE(host_.events().empty());
}

TEST_F(KlineBinaryFileTest, TornRecordIsOverwritten) {
  const PeriodConfig& min5 = *FindPeriodConfig("min5");
  ASSERT_TRUE(AppendKlineBinary(dir_.path(), link_, min5, "I", "", testing::SampleBar(1)));
  const std::string path = Path("min5", "I.min5");
  // What a cut-short append leaves: the first bytes of a record.
  const KlineData torn = testing::SampleBar(3);
  testing::WriteFileBytes(path, testing::ReadFileBytes(path) +
                                    std::string(reinterpret_cast<const char*>(&torn), 30));
  ASSERT_TRUE(AppendKlineBinary(dir_.path(), link_, min5, "I", "", testing::SampleBar(2)));
  const auto bars = testing::ReadBinaryBars(path);
  EXPECT_EQ(testing::ReadFileBytes(path).size(), 128u);
  ASSERT_EQ(bars.size(), 2u);
  EXPECT_EQ(bars[1].t, testing::SampleBar(2).t);
  EXPECT_EQ(host_.messages(),
            std::vector<std::string>{std::string(msg::kBarBinaryTornTailPrefix) + path});
}

// A file that is not bar records (another program's file, a symlink's target) is left
// as it is; zeros (pages a cut-short write never filled) still count as a torn record.
TEST_F(KlineBinaryFileTest, ContentThatIsNotBarRecordsIsNeverWrittenInto) {
  const PeriodConfig& min1 = *FindPeriodConfig("min1");
  const std::string path = Path("min1", "I.min1");
  const KlineData bar = testing::SampleBar(1);
  const std::string record(reinterpret_cast<const char*>(&bar), sizeof(bar));
  std::string text;
  while (text.size() < 640) text += "2025-01-02 09:30 3500.0 3501.0\n";
  text.resize(640);
  ASSERT_TRUE(AppendKlineBinary(dir_.path(), link_, min1, "I", "", bar));  // makes the path
  for (const std::string& foreign : {std::string("not a bar file\n"), text,
                                     record + record + text.substr(0, 64),
                                     text.substr(0, 64) + record + std::string(9, 'x')}) {
    testing::WriteFileBytes(path, foreign);
    host_.Clear();
    EXPECT_FALSE(AppendKlineBinary(dir_.path(), link_, min1, "I", "", bar));
    EXPECT_EQ(testing::ReadFileBytes(path), foreign);
    EXPECT_EQ(host_.messages(),
              std::vector<std::string>{std::string(msg::kBarBinaryNotBarFilePrefix) + path});
  }
  testing::WriteFileBytes(path, record + std::string(20, '\0'));
  EXPECT_TRUE(AppendKlineBinary(dir_.path(), link_, min1, "I", "", bar));
  EXPECT_EQ(testing::ReadFileBytes(path), record + record);
}

// Bars of every four-digit year (a trading day or a TDX date far ahead) are bar
// records: a file whose last bar lies beyond the year 2242 still takes the next bar.
TEST_F(KlineBinaryFileTest, FarFutureBarsLeaveTheFileOpenToAppends) {
  const PeriodConfig& min1 = *FindPeriodConfig("min1");
  const std::string path = Path("min1", "I.min1");
  std::string expected;
  // 2242-03-16 12:56:32 UTC, 3000-01-01 and the last second of 9999 at UTC+8 and UTC-12.
  for (uint64_t t : {uint64_t{1} << 33, uint64_t{32503651200}, uint64_t{253402271999},
                     uint64_t{253402343999}}) {
    KlineData far = testing::SampleBar(1);
    far.t = t;
    const KlineData next = testing::SampleBar(2);
    ASSERT_TRUE(AppendKlineBinary(dir_.path(), link_, min1, "I", "", far)) << t;
    EXPECT_TRUE(AppendKlineBinary(dir_.path(), link_, min1, "I", "", next)) << t;
    expected += std::string(reinterpret_cast<const char*>(&far), sizeof(far)) +
                std::string(reinterpret_cast<const char*>(&next), sizeof(next));
  }
  EXPECT_EQ(testing::ReadFileBytes(path), expected);
  EXPECT_TRUE(host_.events().empty()) << ::testing::PrintToString(host_.messages());
}

TEST_F(KlineBinaryFileTest, OpenFailureAndUnsafeNamesAreReported) {
  const PeriodConfig& day = *FindPeriodConfig("Day");
  // A directory where the file should be cannot be opened for appending.
  AppendKlineBinary(dir_.path(), link_, day, "I", "", testing::SampleBar(1));
  const std::string path = Path("Day", "I.Day");
  ASSERT_EQ(std::remove(path.c_str()), 0);
  ASSERT_TRUE(platform::CreateDirectoryChain(path));
  host_.Clear();
  EXPECT_FALSE(AppendKlineBinary(dir_.path(), link_, day, "I", "", testing::SampleBar(1)));
  EXPECT_EQ(host_.messages(),
            std::vector<std::string>{std::string(msg::kBarBinaryOpenFailedPrefix) + path});
  host_.Clear();
  EXPECT_FALSE(AppendKlineBinary(dir_.path(), link_, day, "..", "", testing::SampleBar(1)));
  ASSERT_EQ(host_.messages().size(), 1u);
  EXPECT_EQ(host_.messages()[0], std::string(msg::kUnsafeFileNamePartPrefix) + "..");
}

// A merge into the last record whose write and every write putting it back fail (the
// disk failing for a while) never leaves a record of mixed bytes: the next append puts
// the old record back, then adds its own.
TEST_F(KlineBinaryFileTest, MergeCutShortIsUndoneByTheNextAppend) {
  const PeriodConfig& min1 = *FindPeriodConfig("min1");
  const std::string path = Path("min1", "IF2501.min1");
  for (const size_t landed : {size_t{0}, size_t{1}, size_t{30}, size_t{63}}) {
    SCOPED_TRACE(std::to_string(landed) + " bytes land");
    std::remove(path.c_str());
    for (int i = 0; i < 2; ++i) {
      ASSERT_TRUE(AppendKlineBinary(dir_.path(), link_, min1, "IF2501", "",
                                    testing::SampleBar(i)));
    }
    const std::string before = testing::ReadFileBytes(path);
    KlineData later = testing::SampleBar(1);  // the same interval, continued
    later.h += 10;
    later.v = 7;
    testing::FaultyFileSystem faulty;
    faulty.AddRule({testing::FileCall::kWrite, testing::Fault::kShortWrite,
                    testing::PathEndsWith("IF2501.min1"), 1, -1, landed});
    EXPECT_FALSE(AppendKlineBinary(dir_.path(), link_, min1, "IF2501", "", later, nullptr,
                                   faulty));
    host_.Clear();
    const KlineData next = testing::SampleBar(5);
    ASSERT_TRUE(AppendKlineBinary(dir_.path(), link_, min1, "IF2501", "", next));
    EXPECT_EQ(testing::ReadFileBytes(path),
              before + std::string(reinterpret_cast<const char*>(&next), sizeof(next)));
    EXPECT_EQ(host_.messages(),
              std::vector<std::string>{std::string(msg::kBarWriteUndonePrefix) + path});
  }
}

}  // namespace
}  // namespace torva
