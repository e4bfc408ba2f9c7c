// Faults of single files under the live recorders, on any file system: the file being
// written replaced by a directory, its directory replaced by a plain file, and the file
// deleted while recording. For every recorder and file form the fault is reported (or,
// for a deletion, the file is made again at once), nothing crashes, and recording goes on
// once the cause is gone: pending ticks are all written then.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <tuple>

#include "tests/faults/store_fault_harness.h"
#include "testing/temp_dir.h"

namespace torva::testing {
namespace {

namespace fs = std::filesystem;

enum class FileFault { kFileIsDirectory, kDirectoryIsFile, kFileDeleted };

const char* FaultName(FileFault fault) {
  switch (fault) {
    case FileFault::kFileIsDirectory:
      return "FileIsDirectory";
    case FileFault::kDirectoryIsFile:
      return "DirectoryIsFile";
    default:
      return "FileDeleted";
  }
}

constexpr int kUpdatesPerPhase = 40;

class FileFaultTest : public ::testing::TestWithParam<std::tuple<FileFault, StoreTarget>> {
 protected:
  FileFaultTest() : harness_(std::get<1>(GetParam()), dir_.path() + "/data") {}

  // Puts the fault in place; the first phase's file goes with it.
  void Apply() {
    const fs::path file = harness_.FilePath();
    fs::remove(file);
    if (fault() == FileFault::kFileIsDirectory) fs::create_directory(file);
    if (fault() == FileFault::kDirectoryIsFile) {
      fs::remove_all(file.parent_path());
      std::ofstream(file.parent_path()) << "in the way";
    }
  }
  void Remove() {
    const fs::path file = harness_.FilePath();
    if (fault() == FileFault::kFileIsDirectory) fs::remove(file);
    if (fault() == FileFault::kDirectoryIsFile) fs::remove(file.parent_path());
  }
  FileFault fault() const { return std::get<0>(GetParam()); }

  TempDir dir_;
  StoreFaultHarness harness_;
};

TEST_P(FileFaultTest, ReportsAndRecoversOnceTheCauseIsGone) {
  StoreFaultHarness& h = harness_;
  const StoreTarget target = std::get<1>(GetParam());
  const std::string title = std::string(FaultName(fault())) + " " + target.name;
  h.Feed(kUpdatesPerPhase);
  ASSERT_GT(h.CountInFile(), 0);
  h.TakeMessages();
  const int bars_at_fault = h.bars_completed();

  Apply();
  h.Feed(kUpdatesPerPhase);
  const auto during = h.TakeMessages();
  StoreFaultHarness::Show(title + " during the fault", during);
  if (fault() == FileFault::kFileDeleted) {
    EXPECT_FALSE(h.HasFailureReport(during)) << "a deleted file is simply made again";
  } else {
    EXPECT_TRUE(h.HasFailureReport(during));
  }
  const int bars_at_recovery = h.bars_completed();

  Remove();
  h.Feed(kUpdatesPerPhase);
  const auto after = h.TakeMessages();
  StoreFaultHarness::Show(title + " after the cause is gone", after);
  EXPECT_FALSE(h.HasFailureReport(after));
  h.Close();

  const int64_t final_count = h.CountInFile();
  if (target.ticks) {
    // Everything since the fault: the ticks that waited and the ones after.
    EXPECT_EQ(final_count, 2 * kUpdatesPerPhase);
  } else if (fault() == FileFault::kFileDeleted) {
    EXPECT_EQ(final_count, h.bars_completed() - bars_at_fault);
  } else {
    // Bars completed while the file could not be written are lost, one by one.
    EXPECT_EQ(final_count, h.bars_completed() - bars_at_recovery);
  }
}

std::vector<std::tuple<FileFault, StoreTarget>> AllCases() {
  std::vector<std::tuple<FileFault, StoreTarget>> cases;
  for (FileFault fault :
       {FileFault::kFileIsDirectory, FileFault::kDirectoryIsFile, FileFault::kFileDeleted}) {
    for (const StoreTarget& target : AllStoreTargets()) cases.emplace_back(fault, target);
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(
    AllStores, FileFaultTest, ::testing::ValuesIn(AllCases()),
    [](const ::testing::TestParamInfo<std::tuple<FileFault, StoreTarget>>& info) {
      return std::string(FaultName(std::get<0>(info.param))) + std::get<1>(info.param).name;
    });

}  // namespace
}  // namespace torva::testing
