/*
 * Checks how GetKlines finds a bar file, filters and limits its records, and hands back a
 * host-memory array with a count and a message. Tests write 64-byte records under a temporary data
 * path, call GetKlines through a fixture that recycles one result pointer, then compare the bars
 * and the recorded message. The later tests put a file system with hooks between the code and the
 * disk, so that a read can fall inside a write, or return damaged bytes, at a fixed point and
 * without threads.
 */
#include "bars/get_klines.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bars/kline_binary_file.h"
#include "bars/period_table.h"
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

// Members initialise in declaration order, so host_ has to stay above link_, which takes its
// callback from it. The destructor frees whatever the last call left in out_, and it also runs
// with null when a test made no call or the last one failed.
class GetKlinesTest : public ::testing::Test {
 protected:
  GetKlinesTest() : link_(host_.callback()) { settings_.SetDataPath(dir_.path()); }
  ~GetKlinesTest() override { ReleaseHostMemory(out_); }

  std::string Path(const std::string& period, const std::string& file) const {
    return JoinPath({dir_.path(), "KLineBinary", period, file});
  }
  // Stores the records as their raw memory image, replacing what a test wrote there earlier. An
  // empty list gives a zero-length file, and the directory is created as well. The ASSERT needs
  // this helper to return void.
  void WriteBars(const std::string& period, const std::string& file,
                 const std::vector<KlineData>& bars) {
    ASSERT_TRUE(platform::CreateDirectoryChain(JoinPath({dir_.path(), "KLineBinary", period})));
    std::string bytes(bars.size() * sizeof(KlineData), '\0');
    if (!bars.empty()) std::memcpy(bytes.data(), bars.data(), bytes.size());
    testing::WriteFileBytes(Path(period, file), bytes);
  }
  // Frees the previous result first, so bars read through out_ are valid until the next Get.
  // Clearing the host keeps OnlyMessage to the messages of this call. The dummy pointer makes a
  // later null check meaningful: null can then come from GetKlines alone.
  int32_t Get(const char* instrument, const char* day, const char* period, int32_t max) {
    ReleaseHostMemory(out_);
    out_ = reinterpret_cast<KlineData*>(1);  // set to none at entry
    host_.Clear();
    return GetKlines(settings_, link_, instrument, day, period, max, &out_);
  }
  // Holds a call to exactly one message. With none it records a failure and returns an empty
  // string, so the caller's comparison goes on without indexing an empty list.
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

// The tc value serves as a tag: tests recognise a returned bar by it, while the remaining fields
// are the same in all these bars.
KlineData BarAt(uint64_t t, int tc) {
  KlineData bar = testing::SampleBar(0);
  bar.t = t;
  bar.tc = tc;
  return bar;
}

// The count is that of the bars returned, after the limit: with six matches and a maximum of 4 the
// text carries 4.
std::string Success(int count) {
  return msg::kGetKlinesSuccessPrefix + std::to_string(count) + msg::kGetKlinesSuccessSuffix;
}

TEST_F(GetKlinesTest, PeriodByIdOrTypeAndTheFileOfEachRow) {
  WriteBars("min1", "I.min1", {BarAt(100, 1), BarAt(160, 2)});
  WriteBars("Day", "I.Day", {BarAt(100, 3)});
  // The dated file acts as a decoy here. A call without a day has to read I_.sec5 and give tags 5
  // and 6, not tag 4.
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
  // Both bars are in the file named for the day, yet the second lies 86400 seconds earlier. One
  // result shows that the date filter applies even after the file name has selected the day.
  WriteBars("sec5", "I_20250102.sec5", {BarAt(t, 7), BarAt(t - 86400, 8)});
  ASSERT_EQ(Get("I", "20250102", "sec5", 0), 1);
  EXPECT_EQ(out_[0].tc, 7);
}

TEST_F(GetKlinesTest, TradingDayFilterAndMaxCount) {
  // Bounds are in local time. Tags follow file order, so tags 2, 3, 5, 6, 8 and 9 fall on the day,
  // and the times are deliberately unsorted. A maximum of 4 keeps the last four matches by file
  // position, 5, 6, 8 and 9, in their stored order.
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
  // Zero and a negative maximum mean no limit, 10 exceeds the six matches, and 6 is the exact
  // boundary.
  for (int32_t max : {0, 10, -1, 6}) {
    ASSERT_EQ(Get("I", "20250102", "min5", max), 6) << max;
    EXPECT_EQ(out_[0].tc, 2);
  }
  ASSERT_EQ(Get("I", "", "min5", 3), 3);  // no day: the newest of all
  EXPECT_EQ(out_[0].tc, 8);
  EXPECT_EQ(out_[2].tc, 10);
  // The first three are not plain eight-digit dates, and the last is well formed but has no bars.
  // They all end as "no match" rather than as an argument error.
  for (const char* other : {"2025-01-02", "2025012", "20250102 ", "20250104"}) {
    EXPECT_EQ(Get("I", other, "min5", 0), 0) << other;
    EXPECT_EQ(out_, nullptr);
    EXPECT_EQ(OnlyMessage(), msg::kGetKlinesNoMatch) << other;
  }
}

TEST_F(GetKlinesTest, FailuresReportTheirReasonAndLeaveNoResult) {
  // Called for its directory, which the raw write below needs. The 130 bytes are two records and
  // two bytes over, so the size check fails.
  WriteBars("min1", "Bad.min1", {});
  testing::WriteFileBytes(Path("min1", "Bad.min1"), std::string(130, 'x'));
  WriteBars("min1", "Empty.min1", {});
  const std::string missing_dir = JoinPath({dir_.path(), "KLineBinary", "min5"});
  struct Case { const char* instrument; const char* period; std::string message; };
  // The period "day" is refused although "Day" is valid, so matching is case-sensitive. No min5
  // directory was made, which is why "Never" fails at opening, and ".." is turned down as a file
  // name part.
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

// The system's files, with hooks on one path: a write lands in two halves with
// `between_halves` run after the first (what a reader on another thread can find in
// the middle of it), and the bytes of a read pass through `after_read` (what a read
// that met a write on another thread can return).
class HookedFiles final : public FileSystem {
 public:
  using ReadHook = std::function<void(int64_t offset, char* data, size_t done)>;
  HookedFiles(std::string path, std::function<void()> between_halves, ReadHook after_read = {})
      : path_(std::move(path)), between_(std::move(between_halves)),
        after_read_(std::move(after_read)) {}
  std::unique_ptr<File> Open(const std::string& path, OpenMode mode,
                             FileError* error = nullptr) override {
    std::unique_ptr<File> file = base_.Open(path, mode, error);
    // A failed open and any other path go back unwrapped. The path is compared as text, so it must
    // be spelled just as the code under test builds it.
    if (file == nullptr || path != path_) return file;
    return std::make_unique<HookedFile>(std::move(file), *this);
  }
  bool Rename(const std::string& from, const std::string& to, FileError* error) override {
    return base_.Rename(from, to, error);
  }
  bool Remove(const std::string& path, FileError* error) override {
    return base_.Remove(path, error);
  }
  bool Exists(const std::string& path) override { return base_.Exists(path); }
  bool IsDirectory(const std::string& path) override { return base_.IsDirectory(path); }
  bool CreateDirectories(const std::string& path) override {
    return base_.CreateDirectories(path);
  }

 private:
  class HookedFile final : public File {
   public:
    // The base is initialised before inner_, so the path is read while the argument still owns the
    // file. The hooks are held by reference: the HookedFiles object must outlive the files it
    // opened.
    HookedFile(std::unique_ptr<File> inner, HookedFiles& hooks)
        : File(inner->path()), inner_(std::move(inner)), hooks_(hooks) {}
    bool ReadAt(int64_t offset, void* data, size_t size, size_t* done) override {
      if (!inner_->ReadAt(offset, data, size, done)) return false;
      if (hooks_.after_read_) hooks_.after_read_(offset, static_cast<char*>(data), *done);
      return true;
    }
    // A 64-byte record goes out as 32 bytes, the hook, then 32 bytes; an odd size puts its extra
    // byte in the second part. If the first part fails, the hook does not run.
    bool WriteAt(int64_t offset, const void* data, size_t size) override {
      if (!hooks_.between_) return inner_->WriteAt(offset, data, size);
      const size_t half = size / 2;
      if (!inner_->WriteAt(offset, data, half)) return false;
      hooks_.between_();
      return inner_->WriteAt(offset + static_cast<int64_t>(half),
                             static_cast<const char*>(data) + half, size - half);
    }
    bool Size(int64_t* size) override { return inner_->Size(size); }
    bool Truncate(int64_t size) override { return inner_->Truncate(size); }
    bool Sync() override { return inner_->Sync(); }
    bool Close() override { return inner_->Close(); }

   private:
    std::unique_ptr<File> inner_;
    HookedFiles& hooks_;
  };

  FileSystem& base_ = DefaultFileSystem();
  std::string path_;
  std::function<void()> between_;
  ReadHook after_read_;
};

// A read that meets a record half written, a new one or one merged into the last
// interval, gets a failure or bars the file held before or after that write, never a
// record of old and new bytes.
TEST_F(GetKlinesTest, ReadInTheMiddleOfAWriteNeverReturnsAMixedRecord) {
  const PeriodConfig& min1 = *FindPeriodConfig("min1");
  const KlineData first = BarAt(1735779600, 1);
  KlineData later = testing::SampleBar(5);
  later.t = first.t;  // the same interval: merged into the last record
  // The expected merge keeps the time and open of the first bar, takes the wider high and low and
  // the newer close, and adds up v, to, pc and tc.
  const KlineData merged = {first.t, first.o, later.h > first.h ? later.h : first.h,
                            later.l < first.l ? later.l : first.l, later.c, first.v + later.v,
                            first.to + later.to, first.pc + later.pc, first.tc + later.tc};
  const KlineData next = BarAt(1735779660, 9);  // a new interval
  struct Case { const char* what; KlineData bar; std::vector<std::string> may_hold; };
  const auto bytes = [](std::vector<KlineData> bars) {
    return std::string(reinterpret_cast<const char*>(bars.data()), bars.size() * 64);
  };
  // The cases build on each other: the append starts from the file the merge left. Entry 1 of
  // may_hold is also the file's content after the write, and the empty string stands for a failed
  // read.
  const Case cases[] = {
      {"merge", later, {bytes({first}), bytes({merged}), ""}},
      {"append", next, {bytes({merged}), bytes({merged, next}), ""}},
  };
  ASSERT_TRUE(AppendKlineBinary(dir_.path(), link_, min1, "I", "", first));
  const std::string path = Path("min1", "I.min1");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int reads = 0;
    // Runs on the writing thread, inside the append, so the reader sees the file with half the
    // bytes written. It uses its own link and pointer to leave the fixture's state alone.
    HookedFiles files(path, [&] {
      ++reads;
      HostLink silent;
      KlineData* out = nullptr;
      const int32_t count = GetKlines(settings_, silent, "I", nullptr, "min1", 0, &out);
      const std::string got = count > 0 ? bytes({out, out + count}) : "";
      ReleaseHostMemory(out);
      EXPECT_NE(std::find(c.may_hold.begin(), c.may_hold.end(), got), c.may_hold.end())
          << count << " bars";
    });
    ASSERT_TRUE(AppendKlineBinary(dir_.path(), link_, min1, "I", "", c.bar, nullptr, files));
    // Without this check the test could pass with the hook never reached, for instance if the
    // append opened a differently spelled path.
    EXPECT_GT(reads, 0);
    EXPECT_EQ(testing::ReadFileBytes(path), c.may_hold[1]);
  }
}

// A read whose bytes of the last record are not what the file holds once it is done
// (it met a write of that record) is taken again; one that keeps failing is reported.
TEST_F(GetKlinesTest, ReadThatMetAWriteIsTakenAgain) {
  const std::vector<KlineData> bars{BarAt(1735779600, 1), BarAt(1735779660, 2)};
  WriteBars("min1", "I.min1", bars);
  const std::string path = Path("min1", "I.min1");
  for (const char* day : {"", "20250102"}) {
    for (int torn_reads : {1, 1000}) {
      SCOPED_TRACE(std::string(day) + ", torn reads " + std::to_string(torn_reads));
      int torn = 0;
      HookedFiles files(path, {}, [&](int64_t offset, char* data, size_t done) {
        // The second half of the last record still zeros, as a cut-off record's page.
        const int64_t end = offset + static_cast<int64_t>(done);
        // Damages reads that reach the end of the 128-byte file and span more than one record. A
        // read of the last record alone passes unchanged, so the true bytes can still be seen. The
        // counter comes last in the condition and so counts matching reads only: with torn_reads
        // at 1 the second such read is intact, with 1000 the damage outlasts the retries.
        if (end == 128 && done >= 32 && done > sizeof(KlineData) && torn++ < torn_reads) {
          std::memset(data + done - 32, 0, 32);
        }
      });
      // Repeats the reset done by Get, which has no parameter for the file system.
      ReleaseHostMemory(out_);
      out_ = nullptr;
      host_.Clear();
      const int32_t count = GetKlines(settings_, link_, "I", day, "min1", 0, &out_, files);
      if (torn_reads == 1) {
        ASSERT_EQ(count, 2);
        EXPECT_EQ(std::memcmp(out_, bars.data(), 128), 0);
        EXPECT_EQ(OnlyMessage(), Success(2));
      } else {
        EXPECT_EQ(count, 0);
        EXPECT_EQ(out_, nullptr);
        EXPECT_EQ(OnlyMessage(), msg::kGetKlinesReadFailed);
      }
    }
  }
}

TEST_F(GetKlinesTest, NoCallbackStillAnswers) {
  WriteBars("min1", "I.min1", {BarAt(100, 1)});
  // A link without a callback must not change the result, just leave nothing recorded. The local
  // pointer is outside the fixture's care, so it is released here.
  HostLink silent;
  KlineData* out = nullptr;
  ASSERT_EQ(GetKlines(settings_, silent, "I", nullptr, "min1", 0, &out), 1);
  EXPECT_EQ(out[0].tc, 1);
  ReleaseHostMemory(out);
  EXPECT_TRUE(host_.events().empty());
}

}  // namespace
}  // namespace torva
