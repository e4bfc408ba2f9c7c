/*
 * Checks positioned file access, injected faults and ReplaceFileContent against real files in a
 * temporary directory. The first tests call the default file system directly; the later ones go
 * through a FaultyFileSystem, which fails chosen calls and lets the others reach the disk. The
 * result is read back through the default file system, so an injected fault cannot disturb the
 * check. Fault rules count calls, so adding or reordering calls in a test changes which one fails.
 */
#include "core/file_io.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/testing/faulty_file_system.h"
#include "testing/temp_dir.h"

namespace torva {
namespace {

using testing::Fault;
using testing::FaultRule;
using testing::FaultyFileSystem;
using testing::FileCall;

class FileIoTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return dir_.path() + "/" + name; }
  // A failed read is reported but does not stop the test; the caller then gets an empty text when
  // the file could not be opened.
  std::string Content(const std::string& path) {
    std::string content;
    EXPECT_TRUE(DefaultFileSystem().ReadWholeFile(path, &content)) << path;
    return content;
  }
  testing::TempDir dir_;
  FileSystem& files_ = DefaultFileSystem();
};

TEST_F(FileIoTest, OpenModesCreateKeepAndEmpty) {
  const std::string path = Path("a");
  EXPECT_EQ(files_.Open(path, OpenMode::kRead), nullptr);
  FileError error;
  EXPECT_EQ(files_.Open(path, OpenMode::kReadWrite, &error), nullptr);
  EXPECT_EQ(error.kind, FileErrorKind::kNotFound);

  auto file = files_.Open(path, OpenMode::kCreate);
  ASSERT_NE(file, nullptr);
  ASSERT_TRUE(file->WriteAt(0, "hello", 5));
  ASSERT_TRUE(file->Close());
  EXPECT_FALSE(file->WriteAt(0, "x", 1));  // closed

  file = files_.Open(path, OpenMode::kCreate);  // kept
  int64_t size = 0;
  ASSERT_TRUE(file->Size(&size));
  EXPECT_EQ(size, 5);
  // The assignment below opens the file before it destroys the old File, so without this reset the
  // file would still be open while it is emptied.
  file.reset();
  file = files_.Open(path, OpenMode::kCreateEmpty);  // emptied
  ASSERT_TRUE(file->Size(&size));
  EXPECT_EQ(size, 0);

  // A directory is never opened as a file.
  EXPECT_EQ(files_.Open(dir_.path(), OpenMode::kRead), nullptr);
  EXPECT_EQ(files_.Open(dir_.path(), OpenMode::kCreate), nullptr);
}

TEST_F(FileIoTest, PositionedReadsWritesAndTruncateBeyondFourGibibytes) {
  const std::string path = Path("big");
  auto file = files_.Open(path, OpenMode::kCreate);
  ASSERT_NE(file, nullptr);
  // Offsets past 2^32 (and past 2^31, where a 32-bit long ends) reach the right byte.
  const int64_t far = (int64_t{1} << 32) + 7;
  // far is 4294967303, so these four bytes make the size 4294967307. An offset cut to 32 bits
  // would land at 7 and give a size of 11.
  ASSERT_TRUE(file->WriteAt(far, "tail", 4));
  int64_t size = 0;
  ASSERT_TRUE(file->Size(&size));
  EXPECT_EQ(size, far + 4);
  char read[8] = {};
  size_t done = 0;
  // Eight bytes are asked for where three are left: ReadAt reads on until the system returns 0
  // bytes, then succeeds with done at 3.
  ASSERT_TRUE(file->ReadAt(far + 1, read, sizeof(read), &done));
  EXPECT_EQ(std::string(read, done), "ail");  // short only at the end
  EXPECT_FALSE(file->ReadExactly(far, read, 5));
  ASSERT_TRUE(file->Truncate(3));
  ASSERT_TRUE(file->Size(&size));
  EXPECT_EQ(size, 3);
  // Overwrites bytes 1 and 2 of the three that remain, so the size stays 3 and ReadToEnd from 1
  // returns 3 - 1 = 2 bytes.
  ASSERT_TRUE(file->WriteAt(1, "xy", 2));
  std::string rest;
  ASSERT_TRUE(file->ReadToEnd(1, &rest));
  EXPECT_EQ(rest, "xy");
  ASSERT_TRUE(file->Sync());
}

TEST_F(FileIoTest, RenameReplacesAndRemoveDeletes) {
  for (const auto& [name, text] : {std::pair{"from", "new"}, std::pair{"to", "old"}}) {
    auto file = files_.Open(Path(name), OpenMode::kCreateEmpty);
    ASSERT_TRUE(file->WriteAt(0, text, 3));
  }
  ASSERT_TRUE(files_.Rename(Path("from"), Path("to")));
  EXPECT_FALSE(files_.Exists(Path("from")));
  EXPECT_EQ(Content(Path("to")), "new");
  FileError error;
  EXPECT_FALSE(files_.Rename(Path("from"), Path("to"), &error));
  EXPECT_EQ(error.kind, FileErrorKind::kNotFound);
  EXPECT_TRUE(files_.Remove(Path("to")));
  EXPECT_FALSE(files_.Exists(Path("to")));
  EXPECT_FALSE(files_.Remove(Path("to")));
  ASSERT_TRUE(files_.CreateDirectories(Path("x/y/z")));
  EXPECT_TRUE(files_.IsDirectory(Path("x/y/z")));
}

// Every kind of injected fault reports its error and leaves what a real system would.
TEST_F(FileIoTest, FaultsAtChosenCallsReportTheirErrors) {
  FaultyFileSystem faulty;
  const std::string path = Path("f");
  // The numbers are the matching call at which the rule starts, how many calls it fails (-1 for no
  // end) and, for a short write, how many bytes still land. This rule fails the second write after
  // three bytes.
  faulty.AddRule({FileCall::kWrite, Fault::kShortWrite, testing::PathEndsWith("/f"), 2, 1, 3});
  // Writes failed by another rule count too: the short write is number 2, so "XY" is 3 and "zz" is
  // 4.
  faulty.AddRule({FileCall::kWrite, Fault::kDiskFull, nullptr, 4, 1});
  faulty.AddRule({FileCall::kRename, Fault::kSharingViolation, nullptr, 1, 1});
  faulty.AddRule({FileCall::kSync, Fault::kIoError, nullptr, 1, -1});
  auto file = faulty.Open(path, OpenMode::kCreate);
  ASSERT_NE(file, nullptr);
  EXPECT_TRUE(file->WriteAt(0, "abcdef", 6));       // write 1
  EXPECT_FALSE(file->WriteAt(6, "ghijkl", 6));      // write 2: three bytes land
  EXPECT_EQ(file->error().kind, FileErrorKind::kNoSpace);
  EXPECT_TRUE(file->WriteAt(9, "XY", 2));           // write 3
  EXPECT_FALSE(file->WriteAt(11, "zz", 2));         // write 4: nothing lands
  EXPECT_FALSE(file->Sync());
  EXPECT_EQ(file->error().kind, FileErrorKind::kIo);
  EXPECT_FALSE(file->Sync());  // for ever
  ASSERT_TRUE(file->Close());
  EXPECT_EQ(Content(path), "abcdefghiXY");
  EXPECT_EQ(faulty.bytes_written(path), 11);

  FileError error;
  EXPECT_FALSE(faulty.Rename(path, Path("g"), &error));
  EXPECT_EQ(error.kind, FileErrorKind::kSharingViolation);
  EXPECT_TRUE(faulty.Exists(path));
  EXPECT_TRUE(faulty.Rename(path, Path("g")));  // only the first rename failed
  EXPECT_EQ(faulty.calls(FileCall::kWrite), 4);
  // One short write, one full disk, two syncs and one rename.
  EXPECT_EQ(faulty.faults_injected(), 5);

  faulty.ClearFaults();
  // Opening "h" does not use the rule up, because only matching paths count towards it.
  faulty.AddRule({FileCall::kOpen, Fault::kAccessDenied, testing::PathEndsWith("/g"), 1, 1});
  EXPECT_NE(faulty.Open(Path("h"), OpenMode::kCreate), nullptr);
  EXPECT_EQ(faulty.Open(Path("g"), OpenMode::kRead, &error), nullptr);
  EXPECT_EQ(error.kind, FileErrorKind::kAccessDenied);
  EXPECT_NE(faulty.Open(Path("g"), OpenMode::kRead), nullptr);
}

// The same seed and the same calls give the same faults and the same file.
TEST_F(FileIoTest, RandomFaultsReplayFromTheirSeed) {
  const auto run = [&](uint64_t seed, const std::string& name) {
    FaultyFileSystem faulty;
    faulty.SetRandomFaults(seed, 300000, {FileCall::kWrite, FileCall::kSync});
    auto file = faulty.Open(Path(name), OpenMode::kCreateEmpty);
    int64_t at = 0;
    for (int i = 0; i < 200; ++i) {
      const std::string text = std::to_string(i) + ";";
      // The offset moves only on success, so the next text is written over whatever a failed write
      // left. The texts never get shorter, so they cover it in full.
      if (file->WriteAt(at, text.data(), text.size())) at += static_cast<int64_t>(text.size());
      file->Sync();
    }
    file->Close();
    std::vector<std::string> journal = faulty.journal();
    // The runs use different file names, so the path must go before journals are compared. This
    // needs the path to come last and a space in each line: without one, rfind gives npos and
    // resize throws.
    for (std::string& line : journal) line.resize(line.rfind(' '));  // without the path
    return std::pair{journal, Content(Path(name))};
  };
  const auto first = run(42, "a");
  EXPECT_GT(first.first.size(), 50u);
  EXPECT_EQ(run(42, "b"), first);
  EXPECT_NE(run(43, "c").first, first.first);
}

// Replacing a file's content: only a file held open elsewhere is written over in place;
// a failing disk leaves the file as it was, and a missing file is never made empty.
TEST_F(FileIoTest, ReplaceFileContentWritesInPlaceOnlyForAFileHeldOpen) {
  struct Case {
    const char* name;
    FileCall call;
    Fault fault;
    bool exists;
    bool replaced;
    // Compared only when replaced is true. For the missing file ReplaceFileContent sets the flag
    // before its open of the path fails.
    bool in_place;
  };
  const Case cases[] = {
      {"replaced", FileCall::kClose, Fault::kIoError, true, true, false},  // no fault hits
      {"side file on a full disk", FileCall::kWrite, Fault::kDiskFull, true, false, false},
      {"rename failing on the device", FileCall::kRename, Fault::kIoError, true, false, false},
      {"file held open", FileCall::kRename, Fault::kSharingViolation, true, true, true},
      {"missing file held open", FileCall::kRename, Fault::kSharingViolation, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FaultyFileSystem faulty;
    const std::string path = Path(std::string("r_") + c.name);
    if (c.exists) {
      // Set up through files_, so these calls do not use up the rule meant for ReplaceFileContent.
      auto file = files_.Open(path, OpenMode::kCreate);
      ASSERT_TRUE(file != nullptr && file->WriteAt(0, "old content", 11) && file->Close());
    }
    // The close rule of the first case never matches: it stands for "no fault".
    faulty.AddRule({c.call, c.fault, c.call == FileCall::kClose ? testing::PathEndsWith("/none")
                                                                 : nullptr,
                    1, 1});
    bool in_place = false;
    EXPECT_EQ(ReplaceFileContent(faulty, path, "new", &in_place), c.replaced);
    if (c.replaced) {
      EXPECT_EQ(in_place, c.in_place);
    }
    if (!c.exists) {
      EXPECT_FALSE(files_.Exists(path));
    } else {
      // "new" is shorter than "old content", so the in-place case also shows that the old tail is
      // cut off.
      EXPECT_EQ(Content(path), c.replaced ? "new" : "old content");
    }
    // A successful rename moves the side file away; after a failed write or rename
    // ReplaceFileContent removes it.
    EXPECT_FALSE(files_.Exists(path + ".tmp"));
  }
}

}  // namespace
}  // namespace torva
