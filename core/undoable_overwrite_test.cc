#include "core/undoable_overwrite.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/testing/faulty_file_system.h"
#include "testing/temp_dir.h"

namespace torva {
namespace {

using testing::Fault;
using testing::FaultyFileSystem;
using testing::FileCall;

class UndoableOverwriteTest : public ::testing::Test {
 protected:
  UndoableOverwriteTest() : path_(dir_.path() + "/f.json") {}
  void Put(const std::string& path, const std::string& content) {
    auto file = files_.Open(path, OpenMode::kCreateEmpty);
    ASSERT_TRUE(file != nullptr && file->WriteAt(0, content.data(), content.size()) &&
                file->Close());
  }
  std::string Content(const std::string& path) {
    std::string content;
    EXPECT_TRUE(files_.ReadWholeFile(path, &content)) << path;
    return content;
  }
  testing::TempDir dir_;
  FileSystem& files_ = DefaultFileSystem();
  std::string path_;
};

// A document written in place over a file held open elsewhere (the rename refused),
// with one of the calls that follow failing, whichever it is: the file ends either
// wholly new (and the call says so) or, once settled, exactly as it was; never a mix.
TEST_F(UndoableOverwriteTest, InPlaceReplacementIsAllOrNothingWhicheverCallFails) {
  const std::string old_content = "{\"old\": \"a longer document than the new one\"}\r\n";
  const FileCall calls[] = {FileCall::kOpen,     FileCall::kRead,  FileCall::kWrite,
                            FileCall::kSize,     FileCall::kTruncate, FileCall::kClose,
                            FileCall::kRemove};
  const Fault faults[] = {Fault::kShortWrite, Fault::kIoError};
  for (const std::string& text : {std::string("{\"new\": 1}\r\n"), old_content + old_content}) {
    for (const FileCall call : calls) {
      for (int64_t nth = 1; nth <= 4; ++nth) {
        for (const Fault fault : faults) {
          if (fault == Fault::kShortWrite && call != FileCall::kWrite) continue;
          SCOPED_TRACE(std::string(testing::FileCallName(call)) + " #" + std::to_string(nth) +
                       " " + testing::FaultName(fault) + ", new size " +
                       std::to_string(text.size()));
          Put(path_, old_content);
          FaultyFileSystem faulty;
          faulty.AddRule({FileCall::kRename, Fault::kSharingViolation, nullptr, 1, -1});
          faulty.AddRule({call, fault, nullptr, nth, 1, 5});
          bool in_place = false;
          const bool replaced = ReplaceFileContent(faulty, path_, text, &in_place);
          faulty.ClearFaults();
          if (replaced) {
            EXPECT_TRUE(in_place);
            EXPECT_EQ(Content(path_), text);
            EXPECT_FALSE(files_.Exists(UndoRecordPath(path_)));
            continue;
          }
          EXPECT_NE(SettleUndoRecord(files_, path_), UndoSettled::kFailed);
          EXPECT_EQ(Content(path_), old_content);
          EXPECT_FALSE(files_.Exists(UndoRecordPath(path_)));
        }
      }
    }
  }
}

// A record torn while it was written (any prefix of it), or one made for another file
// (the bytes before its offset differ), is removed and the file left as it is; a whole
// record for this file puts the saved bytes back and cuts what lies behind them.
TEST_F(UndoableOverwriteTest, SettleAppliesOnlyWholeRecordsOfThisFile) {
  const std::string prefix(100, 'p');
  const std::string now = prefix + "NEW, LONGER END OF THE FILE";
  UndoRecord record;
  record.offset = static_cast<int64_t>(prefix.size());
  // A real record, made by an overwrite whose write fails for ever.
  Put(path_, prefix + "old end");
  {
    FaultyFileSystem faulty;
    faulty.AddRule({FileCall::kWrite, Fault::kIoError, testing::PathEndsWith("f.json"), 1, -1});
    auto file = faulty.Open(path_, OpenMode::kReadWrite);
    ASSERT_NE(file, nullptr);
    EXPECT_FALSE(OverwriteWithUndo(faulty, *file, path_, record.offset, "old end", "x"));
  }
  const std::string whole = Content(UndoRecordPath(path_));
  const std::optional<UndoRecord> decoded = DecodeUndoRecord(whole);
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(decoded->offset, record.offset);
  EXPECT_EQ(decoded->old_end, "old end");

  for (size_t cut = 0; cut < whole.size(); ++cut) {
    EXPECT_FALSE(DecodeUndoRecord(whole.substr(0, cut)).has_value()) << cut;
  }
  Put(path_, now);
  Put(UndoRecordPath(path_), whole.substr(0, whole.size() - 3));
  EXPECT_EQ(SettleUndoRecord(files_, path_), UndoSettled::kNone);
  EXPECT_EQ(Content(path_), now);
  EXPECT_FALSE(files_.Exists(UndoRecordPath(path_)));

  Put(path_, std::string(100, 'q') + "NEW");  // another file under the same name
  Put(UndoRecordPath(path_), whole);
  EXPECT_EQ(SettleUndoRecord(files_, path_), UndoSettled::kNone);
  EXPECT_EQ(Content(path_), std::string(100, 'q') + "NEW");

  Put(path_, now);
  Put(UndoRecordPath(path_), whole);
  for (const FileCall call : {FileCall::kOpen, FileCall::kSize, FileCall::kRead}) {
    // The file cannot be opened or read just now: the record waits for the next time.
    FaultyFileSystem faulty;
    faulty.AddRule({call, Fault::kIoError, testing::PathEndsWith("f.json"), 1, -1});
    EXPECT_EQ(SettleUndoRecord(faulty, path_), UndoSettled::kFailed);
    EXPECT_TRUE(files_.Exists(UndoRecordPath(path_)));
    EXPECT_EQ(Content(path_), now);
  }
  EXPECT_EQ(SettleUndoRecord(files_, path_), UndoSettled::kUndone);
  EXPECT_EQ(Content(path_), prefix + "old end");
  EXPECT_FALSE(files_.Exists(UndoRecordPath(path_)));
  EXPECT_EQ(SettleUndoRecord(files_, path_), UndoSettled::kNone);
}

}  // namespace
}  // namespace torva
