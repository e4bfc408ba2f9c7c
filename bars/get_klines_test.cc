#include "bars/get_klines.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bars/testing/bar_fixtures.h"
#include "platform/platform.h"
#include "core/host_memory.h"
#include "core/messages.h"
#include "testing/recording_host.h"
#include "testing/temp_dir.h"

namespace torva {
namespace {

using testing::JoinPath;
using testing::LocalSeconds;

class GetKlinesTest : public ::testing::Test {
 protected:
  GetKlinesTest() : link_(host_.callback()) { settings_.SetDataPath(dir_.path()); }
  ~GetKlinesTest() override { ReleaseHostMemory(out_); }

  std::string Path(const std::string& period, const std::string& file) const {
    return JoinPath({dir_.path(), "KLineBinary", period, file});
  }
  void WriteBars(const std::string& period, const std::string& file,
                 const std::vector<KlineData>& bars) {
    ASSERT_TRUE(platform::CreateDirectoryChain(JoinPath({dir_.path(), "KLineBinary", period})));
    std::string bytes(bars.size() * sizeof(KlineData), '\0');
    if (!bars.empty()) std::memcpy(bytes.data(), bars.data(), bytes.size());
    testing::WriteFileBytes(Path(period, file), bytes);
  }
  int32_t Get(const char* instrument, const char* day, const char* period, int32_t max) {
    ReleaseHostMemory(out_);
    out_ = reinterpret_cast<KlineData*>(1);  // set to none at entry
    host_.Clear();
    return GetKlines(settings_, link_, instrument, day, period, max, &out_);
  }
  std::string OnlyMessage() const {
    const auto messages = host_.messages();
    EXPECT_EQ(messages.size(), 1u);
    return messages.empty() ? std::string() : messages[0];
  }

  testing::TempDir dir_;
  testing::RecordingHost host_;
  HostLink link_;
  SessionSettings settings_;
  KlineData* out_ = nullptr;
};

KlineData BarAt(uint64_t t, int tc) {
  KlineData bar = testing::SampleBar(0);
  bar.t = t;
  bar.tc = tc;
  return bar;
}

std::string Success(int count) {
  return msg::kGetKlinesSuccessPrefix + std::to_string(count) + msg::kGetKlinesSuccessSuffix;
}

TEST_F(GetKlinesTest, PeriodByIdOrTypeAndTheFileOfEachRow) {
  WriteBars("min1", "I.min1", {BarAt(100, 1), BarAt(160, 2)});
  WriteBars("Day", "I.Day", {BarAt(100, 3)});
  WriteBars("sec5", "I_20250102.sec5", {BarAt(100, 4)});
  WriteBars("sec5", "I_.sec5", {BarAt(100, 5), BarAt(105, 6)});
  for (const char* period : {"min1", "KLineM1"}) {
    ASSERT_EQ(Get("I", nullptr, period, 0), 2);
    EXPECT_EQ(out_[1].tc, 2);
    EXPECT_EQ(OnlyMessage(), Success(2));
  }
  ASSERT_EQ(Get("I", "", "Day", 0), 1);
  EXPECT_EQ(out_[0].tc, 3);
  ASSERT_EQ(Get("I", nullptr, "KLineS5", 0), 2);  // the file the flush writes
  EXPECT_EQ(out_[0].tc, 5);
  // With a trading day: the day's sec5 file, filtered by that date.
  const uint64_t t = LocalSeconds(2025, 1, 2, 9, 0, 0);
  WriteBars("sec5", "I_20250102.sec5", {BarAt(t, 7), BarAt(t - 86400, 8)});
  ASSERT_EQ(Get("I", "20250102", "sec5", 0), 1);
  EXPECT_EQ(out_[0].tc, 7);
}

TEST_F(GetKlinesTest, TradingDayFilterAndMaxCount) {
  const uint64_t day = LocalSeconds(2025, 1, 2, 0, 0, 0);
  std::vector<KlineData> bars;
  int tc = 0;
  // 10 bars, 6 of them on 2025-01-02 (00:00:00 and 23:59:59 included).
  for (uint64_t t : {day - 1, day, day + 60, day - 86400, day + 3600, day + 7200, day + 86400,
                     day + 86399, day + 40000, day + 86400 * 30}) {
    bars.push_back(BarAt(t, ++tc));
  }
  WriteBars("min5", "I.min5", bars);
  ASSERT_EQ(Get("I", "20250102", "min5", 4), 4);
  EXPECT_EQ(OnlyMessage(), Success(4));
  EXPECT_EQ(out_[0].tc, 5);
  EXPECT_EQ(out_[1].tc, 6);
  EXPECT_EQ(out_[2].tc, 8);
  EXPECT_EQ(out_[3].tc, 9);
  for (int32_t max : {0, 10, -1, 6}) {
    ASSERT_EQ(Get("I", "20250102", "min5", max), 6) << max;
    EXPECT_EQ(out_[0].tc, 2);
  }
  ASSERT_EQ(Get("I", "", "min5", 3), 3);  // no day: the newest of all
  EXPECT_EQ(out_[0].tc, 8);
  EXPECT_EQ(out_[2].tc, 10);
  for (const char* other : {"2025-01-02", "2025012", "20250102 ", "20250104"}) {
    EXPECT_EQ(Get("I", other, "min5", 0), 0) << other;
    EXPECT_EQ(out_, nullptr);
    EXPECT_EQ(OnlyMessage(), msg::kGetKlinesNoMatch) << other;
  }
}

TEST_F(GetKlinesTest, FailuresReportTheirReasonAndLeaveNoResult) {
  WriteBars("min1", "Bad.min1", {});
  testing::WriteFileBytes(Path("min1", "Bad.min1"), std::string(130, 'x'));
  WriteBars("min1", "Empty.min1", {});
  const std::string missing_dir = JoinPath({dir_.path(), "KLineBinary", "min5"});
  struct Case { const char* instrument; const char* period; std::string message; };
  const Case cases[] = {
      {"", "min1", msg::kGetKlinesArgsEmpty},
      {nullptr, "min1", msg::kGetKlinesArgsEmpty},
      {"I", "", msg::kGetKlinesArgsEmpty},
      {"I", nullptr, msg::kGetKlinesArgsEmpty},
      {"I", "day", std::string(msg::kGetKlinesPeriodUnsupportedPrefix) + "day"},
      {"Bad", "min1", msg::kGetKlinesSizeNotMultiple},
      {"Empty", "min1", msg::kGetKlinesFileEmpty},
      {"Never", "min5", msg::kGetKlinesOpenFailedPrefix + Path("min5", "Never.min5")},
      {"..", "min1", std::string(msg::kUnsafeFileNamePartPrefix) + ".."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Get(c.instrument, nullptr, c.period, 0), 0);
    EXPECT_EQ(out_, nullptr);
    EXPECT_EQ(OnlyMessage(), c.message);
  }
  // Reading a never-recorded instrument creates nothing.
  EXPECT_FALSE(platform::PathExists(missing_dir));
}

TEST_F(GetKlinesTest, NoCallbackStillAnswers) {
  WriteBars("min1", "I.min1", {BarAt(100, 1)});
  HostLink silent;
  KlineData* out = nullptr;
  ASSERT_EQ(GetKlines(settings_, silent, "I", nullptr, "min1", 0, &out), 1);
  EXPECT_EQ(out[0].tc, 1);
  ReleaseHostMemory(out);
  EXPECT_TRUE(host_.events().empty());
}

}  // namespace
}  // namespace torva
