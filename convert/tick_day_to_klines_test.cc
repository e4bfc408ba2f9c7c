/*
 * Stores one trading day of ticks, converts it to bars and checks what the caller gets back, what
 * the host is told and what ends up in the bar file. Each test works in its own temporary data
 * directory: the day's ticks are written there first, then GetTickToKlines runs, mostly through
 * Run, and the returned bars are compared with the bytes on disk and the recorded messages. Minute
 * files grow with each call while the five-second file is replaced. The bars are returned even
 * when their file cannot be opened or written.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "convert/batch_operations.h"
#include "convert/testing/seeded_runs.h"
#include "convert/testing/tdx_fixture.h"
#include "platform/platform.h"
#include "core/host_memory.h"
#include "core/messages.h"
#include "core/testing/faulty_file_system.h"
#include "core/undoable_overwrite.h"
#include "testing/recording_host.h"
#include "testing/temp_dir.h"

namespace torva {
namespace {

using testing::MakeTick;

// Local wall-clock time on the day that Run requests as "20250213". The two dates must agree, so
// change them together.
int64_t At(int hour, int minute, int second) {
  return platform::MakeLocalTime(2025, 2, 13, hour, minute, second);
}

class GetTickToKlinesTest : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so each one starts with an empty data directory
  // and no bar file from an earlier test.
  void SetUp() override { settings_.SetDataPath(dir_.path()); }

  std::string Sep() const { return std::string(1, platform::PathSeparator()); }
  // The day's binary tick file where the tick store keeps it.
  void StoreTicks(const std::string& instrument, const std::string& day,
                  const std::vector<TickData>& ticks) {
    const std::string directory = settings_.DataPath() + Sep() + "TickBinary" + Sep() + instrument;
    // The ASSERT macros need a function returning void. A failure here leaves only this helper,
    // and the calling test carries on.
    ASSERT_TRUE(platform::CreateDirectoryChain(directory));
    ASSERT_TRUE(testing::WriteFileBytes(directory + Sep() + instrument + "_" + day + ".tick",
                                        testing::EncodeTickFile(instrument, day, ticks)));
  }
  // The file name is passed whole because it is not formed alike for each period: minute bars use
  // "IF2503.min1", five-second bars "IF2503_.sec5".
  std::string BarFile(const std::string& file, const char* period) const {
    return settings_.DataPath() + Sep() + "KLineBinary" + Sep() + period + Sep() + file;
  }
  // Converts the stored day and returns a copy of the bars, so that the host memory can be
  // released here. A failing call leaves the out pointer as it was, hence the null start: with n
  // at 0 the copied range is empty. The raw return value goes to `result` when a test wants it.
  std::vector<KlineData> Run(const char* period, bool write, int32_t* result = nullptr,
                             const char* instrument = "IF2503") {
    KlineData* out = nullptr;
    const int32_t n = GetTickToKlines(settings_, link_, instrument, "20250213", period, &out, write);
    if (result != nullptr) *result = n;
    std::vector<KlineData> bars(out, out + (n > 0 ? n : 0));
    ReleaseHostMemory(out);
    return bars;
  }
  // Four of the five ticks are accepted. By minute they fall into 09:00 (two ticks), 09:01 and
  // 09:07, giving 3 bars; by five seconds each has its own bucket, giving 4; by five minutes they
  // share 09:00 and 09:05, giving 2. The tests below rely on these counts.
  std::vector<TickData> DayTicks() const {
    return {MakeTick(At(9, 0, 0), 10, 100, 1000, 50), MakeTick(At(9, 0, 30), 12, 110, 1100, 51),
            MakeTick(At(9, 0, 30), 99, 111, 1101, 52),  // same second: dropped
            MakeTick(At(9, 1, 0), 11, 120, 1200, 53), MakeTick(At(9, 7, 2), 9, 150, 1500, 49)};
  }

  testing::TempDir dir_;
  SessionSettings settings_;
  // Declared before link_, which is built from its callback and must not outlive it.
  testing::RecordingHost host_;
  HostLink link_{host_.callback()};
};

// Null and empty arguments are refused alike, with exactly one message per case. The out pointer
// keeps the caller's value, unlike in DataTicksToKlines, which sets it to null before its other
// checks.
TEST_F(GetTickToKlinesTest, ArgumentsAreCheckedAndOutStaysUnchanged) {
  KlineData sentinel{};
  const struct {
    const char* instrument;
    const char* day;
    const char* period;
  } cases[] = {{nullptr, "20250213", "min1"}, {"", "20250213", "min1"},
               {"IF", nullptr, "min1"},       {"IF", "", "min1"},
               {"IF", "20250213", ""}};
  for (const auto& c : cases) {
    KlineData* out = &sentinel;
    EXPECT_EQ(GetTickToKlines(settings_, link_, c.instrument, c.day, c.period, &out, true), 0);
    EXPECT_EQ(out, &sentinel);
  }
  EXPECT_EQ(host_.messages(), std::vector<std::string>(5, msg::kTickToKlinesArgsInvalid));
}

TEST_F(GetTickToKlinesTest, MissingDayReportsTheReaderThenNoTicks) {
  KlineData sentinel{};
  KlineData* out = &sentinel;
  EXPECT_EQ(GetTickToKlines(settings_, link_, "IF2503", "20250213", "min1", &out, false), 0);
  EXPECT_EQ(out, &sentinel);
  const auto messages = host_.messages();
  // The reader reports the missing file in its own words, which are not pinned here; only the
  // closing message is.
  ASSERT_GE(messages.size(), 2u);
  EXPECT_EQ(messages.back(), msg::kTickToKlinesNoTicks);
}

TEST_F(GetTickToKlinesTest, StoredDayBecomesBarsWithoutTouchingBarFiles) {
  StoreTicks("IF2503", "20250213", DayTicks());
  const auto bars = Run("KLineM1", false);
  ASSERT_EQ(bars.size(), 3u);
  // The first bar covers 09:00:00 up to 09:01:00 and carries its end as its time. Its differences
  // run from the first to the second accepted tick: volume 110 - 100 = 10, open interest 51 - 50 =
  // 1. The high of 12 shows that the dropped tick at 99 had no part in it.
  EXPECT_EQ(bars[0].t, static_cast<uint64_t>(At(9, 1, 0)));
  EXPECT_EQ(bars[0].tc, 2);
  EXPECT_EQ(bars[0].h, 12);
  EXPECT_EQ(bars[0].v, 10u);
  EXPECT_EQ(bars[0].pc, 1);
  EXPECT_EQ(bars[2].t, static_cast<uint64_t>(At(9, 8, 0)));
  EXPECT_TRUE(host_.HasMessage(std::string(msg::kConvertTicksOutOfOrderPrefix) +
                               std::to_string(At(9, 0, 30))));
  // With `write` false not even the directory for bar files may appear.
  EXPECT_FALSE(platform::PathExists(settings_.DataPath() + Sep() + "KLineBinary"));
}

TEST_F(GetTickToKlinesTest, UnknownPeriodIsFoundOutAfterTheTicksAreRead) {
  StoreTicks("IF2503", "20250213", DayTicks());
  int32_t n = -1;
  Run("min2", true, &n);
  EXPECT_EQ(n, 0);
  const auto messages = host_.messages();
  ASSERT_GE(messages.size(), 2u);  // the reader's success report comes first
  EXPECT_EQ(messages.back(), std::string(msg::kTicksToBarsPeriodUnsupportedPrefix) + "min2");
}

// Nothing creates the bar directory beforehand, so the first writing call has to make it. The
// second call adds its 3 bars behind the first 3 although they are the same bars: appending does
// not look for duplicates.
TEST_F(GetTickToKlinesTest, MinuteFileIsAppendedOnEveryCall) {
  StoreTicks("IF2503", "20250213", DayTicks());
  const auto first = Run("min1", true);
  const auto second = Run("min1", true);
  ASSERT_EQ(first.size(), 3u);
  const std::string path = BarFile("IF2503.min1", "min1");
  const std::string bytes = testing::ReadFileBytes(path);
  ASSERT_EQ(bytes.size(), 6 * sizeof(KlineData));
  EXPECT_EQ(0, std::memcmp(bytes.data() + 3 * sizeof(KlineData), second.data(),
                           3 * sizeof(KlineData)));
  // The number reported is that of the bars written by one call, not the 6 the file holds in the
  // end.
  EXPECT_TRUE(host_.HasMessage(std::string(msg::kBarsWrittenPrefix) + "3" +
                               msg::kTickToKlinesWrittenFileSep + path));
}

TEST_F(GetTickToKlinesTest, FiveSecondFileIsReplacedOnEveryCall) {
  StoreTicks("IF2503", "20250213", DayTicks());
  const std::string path = BarFile("IF2503_.sec5", "sec5");
  ASSERT_TRUE(platform::CreateDirectoryChain(settings_.DataPath() + Sep() + "KLineBinary" +
                                             Sep() + "sec5"));
  // Ten old records are more than the 4 new bars, so a file overwritten without being truncated
  // would still show a tail of x bytes.
  ASSERT_TRUE(testing::WriteFileBytes(path, std::string(10 * sizeof(KlineData), 'x')));
  const auto bars = Run("sec5", true);
  // The type code names the same period and must lead to the same file; had either call appended,
  // the size would be more than 4 records.
  Run("KLineS5", true);
  ASSERT_EQ(bars.size(), 4u);
  const std::string bytes = testing::ReadFileBytes(path);
  ASSERT_EQ(bytes.size(), bars.size() * sizeof(KlineData));
  EXPECT_EQ(0, std::memcmp(bytes.data(), bars.data(), bytes.size()));
}

// What a crash of another writer left in the bar file: a torn record at the end is
// written over, and a merge cut short is put back before the bars go behind it (its
// undo record would otherwise cut them away at the next append).
TEST_F(GetTickToKlinesTest, BarsGoBehindTheWholeRecordsACrashLeft) {
  StoreTicks("IF2503", "20250213", DayTicks());
  const KlineData old[2] = {{1739400000, 1, 2, 0.5, 1.5, 7, 3, 1, 1},
                            {1739400060, 4, 5, 3.5, 4.5, 8, 6, 2, 2}};
  const std::string records(reinterpret_cast<const char*>(old), sizeof(old));
  const std::string path = BarFile("IF2503.min1", "min1");
  ASSERT_TRUE(platform::CreateDirectoryChain(settings_.DataPath() + Sep() + "KLineBinary" + Sep() +
                                             "min1"));
  const struct {
    const char* name;
    std::string on_disk;   // the file as the crash left it
    std::string undo;      // the undo record beside it, if any
    std::string expected;  // what the file holds before the day's bars
  } cases[] = {
      {"torn record", records + std::string(20, '\x7f'), "", records},
      {"merge cut short", std::string(64, '\x5a'),
       EncodeUndoRecord({0, testing::UndoContextDigest("", 0), records.substr(0, 64)}),
       records.substr(0, 64)},
  };
  // The cases share one path, so each writes the file anew. The case with an undo record comes
  // last and cannot affect the other.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(testing::WriteFileBytes(path, c.on_disk));
    if (!c.undo.empty()) {
      ASSERT_TRUE(testing::WriteFileBytes(UndoRecordPath(path), c.undo));
    }
    const auto bars = Run("min1", true);
    ASSERT_EQ(bars.size(), 3u);
    // No undo record may be waiting after the run, or settling it later would change a file that
    // already holds the new bars.
    EXPECT_EQ(SettleUndoRecord(DefaultFileSystem(), path), UndoSettled::kNone);
    EXPECT_EQ(testing::ReadFileBytes(path),
              c.expected + std::string(reinterpret_cast<const char*>(bars.data()),
                                       bars.size() * sizeof(KlineData)));
  }
}

// A write cut short, or bars whose close failed, are reported and taken back: the file
// keeps its whole records only, so writing the day again does not store bars twice.
TEST_F(GetTickToKlinesTest, FailedBarWriteOrCloseLeavesTheFileAsItWas) {
  StoreTicks("IF2503", "20250213", DayTicks());
  const std::string path = BarFile("IF2503.min1", "min1");
  ASSERT_TRUE(platform::CreateDirectoryChain(settings_.DataPath() + Sep() + "KLineBinary" + Sep() +
                                             "min1"));
  const std::string old(64, '\0');
  // Both rules match the bar file by its ending, so reading the day's .tick file is not disturbed.
  // A cut after 100 bytes falls inside a record, since 100 is not a multiple of the 64 bytes that
  // the old content takes.
  const testing::FaultRule rules[] = {
      {.call = testing::FileCall::kWrite, .fault = testing::Fault::kShortWrite,
       .path_matches = testing::PathEndsWith(".min1"), .short_bytes = 100},
      {.call = testing::FileCall::kClose, .fault = testing::Fault::kIoError,
       .path_matches = testing::PathEndsWith(".min1")},
  };
  for (const testing::FaultRule& rule : rules) {
    SCOPED_TRACE(testing::FileCallName(rule.call));
    ASSERT_TRUE(testing::WriteFileBytes(path, old));
    // A new file system for each rule keeps the faults apart and lets the count below start from
    // zero.
    testing::FaultyFileSystem files;
    files.AddRule(rule);
    KlineData* out = nullptr;
    // The conversion itself succeeded, so the caller still gets 3 bars and has to release them.
    EXPECT_EQ(GetTickToKlines(settings_, link_, "IF2503", "20250213", "min1", &out, true, files),
              3);
    ReleaseHostMemory(out);
    // Shows that the fault really struck; without this the test could pass on an undisturbed
    // write.
    EXPECT_EQ(files.faults_injected(), 1);
    // Being the last message, the failure is not followed by a report of success.
    EXPECT_EQ(host_.messages().back(), std::string(msg::kTickToKlinesWriteFailedPrefix) + path);
    EXPECT_EQ(testing::ReadFileBytes(path), old);
  }
}

TEST_F(GetTickToKlinesTest, UnopenableBarFileStillReturnsTheBars) {
  StoreTicks("IF2503", "20250213", DayTicks());
  const std::string path = BarFile("IF2503.min5", "min5");
  ASSERT_TRUE(platform::CreateDirectoryChain(path));  // a directory in the file's place
  int32_t n = -1;
  const auto bars = Run("KLineM5", true, &n);
  EXPECT_EQ(n, 2);
  EXPECT_EQ(bars.size(), 2u);
  EXPECT_TRUE(host_.HasMessage(std::string(msg::kTickToKlinesOpenFailedPrefix) + path));
}

}  // namespace
}  // namespace torva
