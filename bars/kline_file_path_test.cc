/*
 * Exercises BuildKlineFilePath on a real disk, each test below its own temporary directory, so a
 * directory made by one test cannot satisfy another's check. The calls leave the use at its
 * default, kWrite, so an accepted call also creates directories and a refused one must not.
 * Expected paths are put together with JoinPath, which keeps the comparisons independent of the
 * native separator.
 */
#include "bars/kline_file_path.h"

#include <string>

#include <gtest/gtest.h>

#include "bars/testing/bar_fixtures.h"
#include "platform/platform.h"
#include "core/messages.h"
#include "testing/temp_dir.h"

namespace torva {
namespace {

using testing::JoinPath;

TEST(KlineFilePathTest, LayoutByFormAndRow) {
  testing::TempDir dir;
  // The last element of tail is the file name; those before it are the directories below the root.
  struct Case { const char* period; int32_t form; const char* day; std::vector<std::string> tail; };
  const Case cases[] = {
      {"min1", kBarFormBinary, "20250102", {"KLineBinary", "min1", "IF2501.min1"}},
      {"sec5", kBarFormBinary, "20250102", {"KLineBinary", "sec5", "IF2501_20250102.sec5"}},
      {"sec5", kBarFormBinary, "", {"KLineBinary", "sec5", "IF2501_.sec5"}},
      {"Day", kBarFormBinary, "", {"KLineBinary", "Day", "IF2501.Day"}},
      {"Day", kBarFormXml, "20250102", {"KLineXML", "Day", "IF2501.xml"}},
      {"sec5", kBarFormXml, "D", {"KLineXML", "sec5", "IF2501_D.xml"}},
      {"min5", kBarFormJson, "20250102", {"KLineJSON", "min5", "IF2501.json"}},
      {"sec5", kBarFormJson, "", {"KLineJSON", "sec5", "IF2501_.json"}},
  };
  // Rows share one root, so the second binary "sec5" row meets a directory that already exists and
  // must still succeed.
  for (const Case& c : cases) {
    std::string path;
    ASSERT_TRUE(BuildKlineFilePath(dir.path(), "IF2501", c.period, c.form, c.day, &path).ok());
    std::vector<std::string> parts{dir.path()};
    parts.insert(parts.end(), c.tail.begin(), c.tail.end());
    EXPECT_EQ(path, JoinPath(parts));
    // Dropping the file name leaves the directory: for the first row, KLineBinary/min1 below the
    // root.
    parts.pop_back();
    EXPECT_TRUE(platform::IsDirectory(JoinPath(parts))) << path;  // created on every call
  }
}

TEST(KlineFilePathTest, RootWithOrWithoutSeparatorAndEmptyRoot) {
  testing::TempDir dir;
  std::string with, without;
  // A separator already ending the root must not be doubled, or the two strings would differ.
  ASSERT_TRUE(BuildKlineFilePath(dir.path() + platform::PathSeparator(), "I", "min1",
                                 kBarFormBinary, "", &with).ok());
  ASSERT_TRUE(BuildKlineFilePath(dir.path(), "I", "min1", kBarFormBinary, "", &without).ok());
  EXPECT_EQ(with, without);
  std::string relative;
  // An empty data path is the current directory; only the path is checked here.
  ASSERT_TRUE(BuildKlineFilePath(dir.path() + platform::PathSeparator() + "x", "I", "min1",
                                 kBarFormBinary, "", &relative).ok());
  EXPECT_EQ(relative, JoinPath({dir.path(), "x", "KLineBinary", "min1", "I.min1"}));
}

TEST(KlineFilePathTest, RefusesBadFormsAndUnsafeNames) {
  testing::TempDir dir;
  // A marker shared by all the refused calls below: the final comparison shows that none of them
  // wrote to the output.
  std::string path = "unchanged";
  // 5 and 1 lie just outside the accepted range of 2 to 4, and the message ends in the rejected
  // number.
  Status status = BuildKlineFilePath(dir.path(), "IF2501", "min1", 5, "", &path);
  EXPECT_EQ(status.code(), Status::Code::kInvalidArgument);
  EXPECT_EQ(status.text(), std::string(msg::kBarInvalidFormPrefix) + "5");
  EXPECT_EQ(BuildKlineFilePath(dir.path(), "I", "min1", 1, "", &path).text(),
            std::string(msg::kBarInvalidFormPrefix) + "1");
  // Both slash kinds are refused whatever the platform's own separator is.
  for (const char* id : {"", ".", "..", "../x", "a/b", "a\\b", "c:x", "a\nb"}) {
    status = BuildKlineFilePath(dir.path(), id, "min1", kBarFormBinary, "", &path);
    EXPECT_EQ(status.code(), Status::Code::kInvalidArgument) << id;
    // rfind from position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(status.text().rfind(msg::kUnsafeFileNamePartPrefix, 0), 0u) << id;
  }
  // The day becomes part of the file name for "sec5", so separators in it could lead out of the
  // directory.
  status = BuildKlineFilePath(dir.path(), "IF2501", "sec5", kBarFormBinary, "../../x", &path);
  EXPECT_EQ(status.code(), Status::Code::kInvalidArgument);
  EXPECT_EQ(path, "unchanged");
  // Names are checked before any directory is created.
  EXPECT_FALSE(platform::PathExists(JoinPath({dir.path(), "KLineBinary"})));
}

TEST(KlineFilePathTest, DirectoryFailureIsDiagnosedAndThePathStillReturned) {
  testing::TempDir dir;
  // A plain file occupying the parent's name makes it impossible to create min1 below it.
  testing::WriteFileBytes(JoinPath({dir.path(), "KLineBinary"}), "a file, not a directory");
  ::testing::internal::CaptureStderr();
  std::string path;
  ASSERT_TRUE(BuildKlineFilePath(dir.path(), "I", "min1", kBarFormBinary, "", &path).ok());
  const std::string diagnostics = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(path, JoinPath({dir.path(), "KLineBinary", "min1", "I.min1"}));
  // Exact equality allows a single line, naming the whole directory wanted rather than the element
  // that blocked it.
  EXPECT_EQ(diagnostics, std::string(msg::kBarDirCreateFailedPrefix) +
                             JoinPath({dir.path(), "KLineBinary", "min1"}) + "\n");
}

}  // namespace
}  // namespace torva
