// Faults of the file system under the live recorders: a full disk and a data directory
// that turns read-only, each on a small tmpfs of the test's own (Linux, root; skipped
// otherwise). For every recorder and file form: what was written before the fault stays,
// the fault is reported, and once the cause is gone recording goes on (pending ticks are
// written then; bars completed during the fault are lost, as each failed append loses
// its bar).
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "core/messages.h"
#include "service/session_control.h"
#include "service/session_state.h"
#include "tests/faults/scratch_filesystem.h"
#include "tests/faults/store_fault_harness.h"
#include "testing/temp_dir.h"

namespace torva::testing {
namespace {

enum class Fault { kDiskFull, kReadOnly };

constexpr size_t kFilesystemBytes = 1 << 20;
// Enough updates per phase that the writes of the fault phase outgrow the last,
// partly used page of the file (a tmpfs full to the page still takes those bytes).
int UpdatesPerPhase(const StoreTarget& target) { return target.ticks ? 20 : 400; }

class DiskFaultTest : public ::testing::TestWithParam<std::tuple<Fault, StoreTarget>> {
 protected:
  void SetUp() override {
    const std::string mount = dir_.path() + "/mnt";
    std::filesystem::create_directory(mount);
    scratch_ = std::make_unique<ScratchFilesystem>(mount, kFilesystemBytes);
    if (!scratch_->ok()) GTEST_SKIP() << "no private tmpfs: " << scratch_->why();
    harness_ = std::make_unique<StoreFaultHarness>(std::get<1>(GetParam()), mount + "/data");
  }

  bool SetFault(bool on) {
    if (std::get<0>(GetParam()) == Fault::kDiskFull) {
      if (on) return scratch_->Fill();
      scratch_->Free();
      return true;
    }
    return scratch_->SetReadOnly(on);
  }

  TempDir dir_;
  std::unique_ptr<ScratchFilesystem> scratch_;
  std::unique_ptr<StoreFaultHarness> harness_;  // destroyed first: it may still write
};

TEST_P(DiskFaultTest, ReportsKeepsWhatWasWrittenAndRecoversOnceTheCauseIsGone) {
  StoreFaultHarness& h = *harness_;
  const StoreTarget target = std::get<1>(GetParam());
  const int updates = UpdatesPerPhase(target);
  h.Feed(updates);
  const int64_t before = h.CountInFile();
  ASSERT_GT(before, 0);
  const std::string written = h.RecordBytes(before);
  h.TakeMessages();

  ASSERT_TRUE(SetFault(true));
  h.Feed(updates);
  const auto during = h.TakeMessages();
  StoreFaultHarness::Show(std::string(target.name) + " during the fault", during);
  EXPECT_TRUE(h.HasFailureReport(during));
  EXPECT_EQ(h.RecordBytes(before), written) << "lost what was written before the fault";
  const int bars_before_recovery = h.bars_completed();

  ASSERT_TRUE(SetFault(false));
  h.Feed(updates);
  const auto after = h.TakeMessages();
  StoreFaultHarness::Show(std::string(target.name) + " after the cause is gone", after);
  EXPECT_FALSE(h.HasFailureReport(after));
  h.Close();

  const int64_t final_count = h.CountInFile();
  EXPECT_EQ(h.RecordBytes(before), written);
  if (target.ticks) {
    EXPECT_EQ(final_count, h.ticks_fed()) << "every tick is written once the cause is gone";
  } else {
    EXPECT_GE(final_count, before + h.bars_completed() - bars_before_recovery);
    EXPECT_LE(final_count, h.bars_completed());
  }
}

std::vector<std::tuple<Fault, StoreTarget>> AllCases() {
  std::vector<std::tuple<Fault, StoreTarget>> cases;
  for (Fault fault : {Fault::kDiskFull, Fault::kReadOnly}) {
    for (const StoreTarget& target : AllStoreTargets()) cases.emplace_back(fault, target);
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(AllStores, DiskFaultTest, ::testing::ValuesIn(AllCases()),
                         [](const ::testing::TestParamInfo<std::tuple<Fault, StoreTarget>>& info) {
                           return std::string(std::get<0>(info.param) == Fault::kDiskFull
                                                  ? "DiskFull"
                                                  : "ReadOnly") +
                                  std::get<1>(info.param).name;
                         });

}  // namespace
}  // namespace torva::testing

namespace torva::testing {
namespace {

// Init probes the data directory: on a read-only file system it fails with -5 and its
// message, and succeeds once the file system is writable again. A full disk still takes
// the probe (an empty file needs no data block), so Init succeeds and the recorders report
// each failed write, as above.
TEST(DiskFaultInitTest, ReadOnlyDataDirectoryFailsInitUntilWritableAgain) {
  TempDir dir;
  const std::string mount = dir.path() + "/mnt";
  std::filesystem::create_directory(mount);
  ScratchFilesystem scratch(mount, kFilesystemBytes);
  if (!scratch.ok()) GTEST_SKIP() << "no private tmpfs: " << scratch.why();
  const std::string flow = dir.path() + "/flow";
  const std::string data = mount + "/data";
  std::filesystem::create_directory(data);
  SessionState session;
  RecordingHost host;

  ASSERT_TRUE(scratch.SetReadOnly(true));
  EXPECT_EQ(SessionInit(session, flow.c_str(), data.c_str(), host.callback(), 1), -5);
  EXPECT_EQ(host.messages(), std::vector<std::string>{msg::kInitDataDirNotWritable});

  ASSERT_TRUE(scratch.SetReadOnly(false));
  ASSERT_TRUE(scratch.Fill());
  host.Clear();
  const int32_t handle = SessionInit(session, flow.c_str(), data.c_str(), host.callback(), 1);
  EXPECT_TRUE(handle > 0 || handle < -8) << handle;
  EXPECT_TRUE(host.messages().empty());
  EXPECT_EQ(SessionRelease(session), 0);
}

}  // namespace
}  // namespace torva::testing
