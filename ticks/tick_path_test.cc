/*
 * Checks that tick file paths split into instrument and trading day and are built back from them.
 * The splitting tests work on text alone, while the builder tests also look at the disk, because
 * they use the default write mode, which creates directories. A successful build must leave the
 * host without messages. A refused build must give its reason twice: plain in the returned Status,
 * and behind the failure prefix in the host message.
 */
#include "ticks/tick_path.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/platform.h"
#include "core/messages.h"
#include "core/instrument_id.h"
#include "ticks/testing/tick_fixtures.h"

namespace torva {
namespace {

using testing::JoinPath;

TEST(SplitAtLastUnderscore, TradingDayIsAfterTheLastUnderscore) {
  struct Case {
    const char* text;
    const char* instrument;
    const char* day;
  };
  // The split itself refuses nothing: an underscore at either end gives an empty part, and it is
  // BuildTickFilePath that turns such a part down.
  for (const Case& c : {Case{"rb2510_20250801", "rb2510", "20250801"},
                        Case{"ab_cd_20250801", "ab_cd", "20250801"},
                        Case{"rb2510_", "rb2510", ""}, Case{"_20250801", "", "20250801"},
                        Case{"plain", "plain", ""}}) {
    const InstrumentDay parts = SplitAtLastUnderscore(c.text);
    EXPECT_EQ(parts.instrument, c.instrument) << c.text;
    EXPECT_EQ(parts.trading_day, c.day) << c.text;
  }
}

TEST(InstrumentDayOfFile, UsesTheBaseNameWithoutExtension) {
  // The directory holds an underscore too, so a split of the whole path instead of the base name
  // would show up here. A kept extension would show up in the trading day.
  const InstrumentDay parts =
      InstrumentDayOfFile(JoinPath({"data", "TickBinary", "ab_cd", "ab_cd_20250801.tick"}));
  EXPECT_EQ(parts.instrument, "ab_cd");
  EXPECT_EQ(parts.trading_day, "20250801");
}

class BuildTickFilePathTest : public testing::TickFixture {};

TEST_F(BuildTickFilePathTest, LaysOutModeDirectoryInstrumentDirectoryAndName) {
  struct Case {
    int32_t mode;
    const char* directory;
    const char* extension;
  };
  for (const Case& c : {Case{2, "TickBinary", ".tick"}, Case{3, "TickXML", ".xml"},
                        Case{4, "TickJSON", ".json"}}) {
    std::string path;
    ASSERT_TRUE(BuildTickFilePath(data_path(), "rb2510", "20250801", c.mode, link_, &path).ok());
    EXPECT_EQ(path, JoinPath({data_path(), c.directory, "rb2510",
                              std::string("rb2510_20250801") + c.extension}));
    // Only the directory is made by the build; the tick file itself is left to the writers.
    EXPECT_TRUE(platform::IsDirectory(JoinPath({data_path(), c.directory, "rb2510"})));
  }
  EXPECT_TRUE(Messages().empty());
}

TEST_F(BuildTickFilePathTest, DataPathWithTrailingSeparatorGetsNoSecondOne) {
  std::string path;
  const std::string root = data_path() + platform::PathSeparator();
  ASSERT_TRUE(BuildTickFilePath(root, "rb2510", "20250801", 2, link_, &path).ok());
  EXPECT_EQ(path, TickPath(2, "rb2510", "20250801"));
}

TEST_F(BuildTickFilePathTest, RefusalsAreReportedAndReturned) {
  struct Case {
    std::string instrument;
    std::string day;
    std::string reason;
  };
  const Case cases[] = {
      {"", "20250801", msg::kTickPathArgsEmpty},
      {"rb2510", "", msg::kTickPathArgsEmpty},
      {"..", "20250801", UnsafeInstrumentIdText("..")},
      {"../../evil", "20250801", UnsafeInstrumentIdText("../../evil")},
      {"rb2510", "2025/0801", UnsafeInstrumentIdText("2025/0801")},
  };
  for (const Case& c : cases) {
    host_.Clear();
    // A marker value, so that a refusal which had already written part of a path to the output
    // would be noticed.
    std::string path = "untouched";
    const Status status = BuildTickFilePath(data_path(), c.instrument, c.day, 2, link_, &path);
    EXPECT_FALSE(status.ok());
    EXPECT_EQ(status.text(), c.reason);
    EXPECT_EQ(path, "untouched");
    EXPECT_EQ(Messages(), std::vector<std::string>{msg::kTickPathBuildFailedPrefix + c.reason});
  }
  // Below TickBinary, "../../evil" would resolve to a sibling of the data directory, so this is
  // where a directory made before the check would appear.
  EXPECT_FALSE(platform::PathExists(JoinPath({data_path(), "..", "evil"})));
}

TEST_F(BuildTickFilePathTest, PathOver259BytesIsRefusedAfterTheDirectoryIsMade) {
  // Directory within the limit, full path beyond it.
  const size_t directory_prefix = JoinPath({data_path(), "TickBinary", ""}).size();
  // Keeps the unsigned subtraction below from wrapping, and leaves the instrument more than 90
  // characters. The file name repeats the instrument, so a directory of about 240 bytes grows past
  // 259 once the name is added.
  ASSERT_LT(directory_prefix, 150u);
  const std::string instrument(240 - directory_prefix, 'x');  // Windows: CreateDirectoryA takes 248
  std::string path;
  const Status status = BuildTickFilePath(data_path(), instrument, "20250801", 2, link_, &path);
  ASSERT_FALSE(status.ok());
  const std::string full = TickPath(2, instrument, "20250801");
  ASSERT_GT(full.size(), 259u);
  // The length is checked on the full path only after the directory exists, so this refusal leaves
  // an empty directory behind.
  EXPECT_TRUE(platform::IsDirectory(JoinPath({data_path(), "TickBinary", instrument})));
  EXPECT_EQ(status.text(), msg::kTickPathTooLongPrefix + full);
  EXPECT_TRUE(HasMessage(msg::kTickPathBuildFailedPrefix + status.text()));
}

TEST_F(BuildTickFilePathTest, DirectoryThatCannotBeMadeIsReported) {
  // A file where the mode directory should be.
  testing::WriteWholeFile(JoinPath({data_path(), "TickXML"}), "x");
  std::string path;
  const Status status = BuildTickFilePath(data_path(), "rb2510", "20250801", 3, link_, &path);
  ASSERT_FALSE(status.ok());
  // The reason names the instrument's directory that was asked for, although it is the parent that
  // blocks it.
  EXPECT_EQ(status.text(),
            msg::kTickDirCreateFailedPrefix + JoinPath({data_path(), "TickXML", "rb2510"}));
}

}  // namespace
}  // namespace torva
