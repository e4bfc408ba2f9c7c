#include "tools/torva/scratch_tree.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace torva::tool {
namespace {

namespace fs = std::filesystem;

TEST(ScratchTreeTest, SweepRemovesOnlyNewEmptyFolders) {
  std::string kept_path;
  {
    TemporaryDirectory scratch;
    ASSERT_FALSE(scratch.path().empty());
    const fs::path root(scratch.path());
    fs::create_directories(root / "KLineBinary" / "min1");  // there before: stays
    FolderSnapshot snapshot(root.string());
    fs::create_directories(root / "TickBinary" / "rb2605");   // new and empty: goes
    fs::create_directories(root / "KLineBinary" / "min1" / "x");
    fs::create_directories(root / "KLineBinary" / "sec5");
    std::ofstream(root / "KLineBinary" / "sec5" / "a.sec5") << "bar";  // new with a file: stays
    snapshot.Sweep();
    EXPECT_FALSE(fs::exists(root / "TickBinary"));
    EXPECT_FALSE(fs::exists(root / "KLineBinary" / "min1" / "x"));
    EXPECT_TRUE(fs::is_directory(root / "KLineBinary" / "min1"));
    EXPECT_TRUE(fs::exists(root / "KLineBinary" / "sec5" / "a.sec5"));
    kept_path = scratch.path();
  }
  EXPECT_FALSE(fs::exists(kept_path));  // the temporary directory goes with all it holds
}

}  // namespace
}  // namespace torva::tool
