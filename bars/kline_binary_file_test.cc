#include "bars/kline_binary_file.h"

#include <cstring>
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "bars/testing/bar_fixtures.h"
#include "platform/platform.h"
#include "core/messages.h"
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
  testing::WriteFileBytes(path, testing::ReadFileBytes(path) + std::string(30, 'x'));
  ASSERT_TRUE(AppendKlineBinary(dir_.path(), link_, min5, "I", "", testing::SampleBar(2)));
  const auto bars = testing::ReadBinaryBars(path);
  EXPECT_EQ(testing::ReadFileBytes(path).size(), 128u);
  ASSERT_EQ(bars.size(), 2u);
  EXPECT_EQ(bars[1].t, testing::SampleBar(2).t);
  EXPECT_EQ(host_.messages(),
            std::vector<std::string>{std::string(msg::kBarBinaryTornTailPrefix) + path});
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

}  // namespace
}  // namespace torva
