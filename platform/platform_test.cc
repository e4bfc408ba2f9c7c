/*
 * Checks the platform layer through its public functions, so the same expectations run on POSIX
 * and Windows. The file tests create what they need under their own TempDir and build paths with
 * PathSeparator. GBK scanning is tested through the internal SeparatorPositionsIn, because the
 * public function looks for lead bytes only on Windows. Hooks are process-wide state: the one test
 * that installs them must remove them before it ends.
 */
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "platform/platform_internal.h"
#include "testing/temp_dir.h"

namespace torva::platform {
namespace {

TEST(PlatformDirectories, ChainCreatesEveryMissingAncestorAndAcceptsExisting) {
  torva::testing::TempDir dir;
  const char sep = PathSeparator();
  const std::string deep = dir.path() + sep + "a" + sep + "b" + sep + "c";
  EXPECT_FALSE(IsDirectory(dir.path() + sep + "a"));
  ASSERT_TRUE(CreateDirectoryChain(deep));
  EXPECT_TRUE(IsDirectory(dir.path() + sep + "a"));
  EXPECT_TRUE(IsDirectory(deep));
  EXPECT_TRUE(CreateDirectoryChain(deep));  // already there
  EXPECT_EQ(MakeDirectory(deep), MakeDirResult::kExists);
}

// The walk stops at "plain": mkdir finds the name taken, but it is not a directory. In the last
// case the 260-character name alone exceeds the 259-byte limit, however short the temporary path
// is.
TEST(PlatformDirectories, ChainFailsBelowAFileAndForOverlongPaths) {
  torva::testing::TempDir dir;
  const std::string file = dir.path() + PathSeparator() + "plain";
  std::ofstream(file) << "x";
  EXPECT_FALSE(CreateDirectoryChain(file + PathSeparator() + "sub"));
  EXPECT_EQ(MakeDirectory(file), MakeDirResult::kFailed);
  EXPECT_FALSE(CreateDirectoryChain(dir.path() + PathSeparator() + std::string(260, 'x')));
}

TEST(PlatformFiles, DeviceFlushByPathNeedsAnExistingFile) {
  torva::testing::TempDir dir;
  const std::string file = dir.path() + PathSeparator() + "data.bin";
  // The temporary stream closes at the end of the statement, so the bytes have reached the file
  // before it is flushed by path.
  std::ofstream(file, std::ios::binary) << "records";
  EXPECT_EQ(FlushFileToDevice(file).stage, DeviceFlushResult::kOk);
  const DeviceFlushResult missing = FlushFileToDevice(file + ".none");
  EXPECT_EQ(missing.stage, DeviceFlushResult::kOpenFailed);
  EXPECT_NE(missing.code, 0u);
}

TEST(PlatformFiles, WriteAtReplacesAndExtendsInPlaceButNeverCreates) {
  torva::testing::TempDir dir;
  const std::string file = dir.path() + PathSeparator() + "data.txt";
  std::ofstream(file, std::ios::binary) << "0123456789";
  // Two bytes are replaced and two appended, giving "01234567abcd"; the next write changes only
  // the byte at offset 2.
  ASSERT_TRUE(WriteFileAt(file, 8, "abcd", 4));
  ASSERT_TRUE(WriteFileAt(file, 2, "X", 1));
  std::ifstream in(file, std::ios::binary);
  const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(content, "01X34567abcd");
  EXPECT_FALSE(WriteFileAt(file + ".none", 0, "x", 1));
  EXPECT_FALSE(PathExists(file + ".none"));
}

TEST(PlatformFiles, MoveToNewNameNeverReplaces) {
  torva::testing::TempDir dir;
  const std::string from = dir.path() + PathSeparator() + "a.tick";
  const std::string taken = dir.path() + PathSeparator() + "b.tick";
  const std::string free = dir.path() + PathSeparator() + "c.tick";
  std::ofstream(from, std::ios::binary) << "from";
  std::ofstream(taken, std::ios::binary) << "taken";
  EXPECT_FALSE(MoveFileToNewName(from, taken));
  const auto content = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  EXPECT_EQ(content(taken), "taken");
  EXPECT_EQ(content(from), "from");
  ASSERT_TRUE(MoveFileToNewName(from, free));
  EXPECT_FALSE(PathExists(from));
  EXPECT_EQ(content(free), "from");
  // `from` has been moved away by now, so a missing source must fail as well.
  EXPECT_FALSE(MoveFileToNewName(from, dir.path() + PathSeparator() + "d.tick"));
}
// The tests run with the time zone pinned to UTC+8 without daylight saving (TZ=CST-8).
TEST(PlatformTime, LocalTimeRoundTripsUnderThePinnedZone) {
  const int64_t t = MakeLocalTime(2025, 8, 1, 9, 0, 0);
  EXPECT_EQ(t, 1754010000);  // 2025-08-01 01:00:00 UTC
  std::tm tm{};
  ASSERT_TRUE(LocalTimeOf(t, &tm));
  EXPECT_EQ(tm.tm_year + 1900, 2025);
  EXPECT_EQ(tm.tm_mon + 1, 8);
  EXPECT_EQ(tm.tm_mday, 1);
  EXPECT_EQ(tm.tm_hour, 9);
  // Out-of-range parts are normalised: 30 February is 2 March.
  EXPECT_EQ(MakeLocalTime(2025, 2, 30, 0, 0, 0), MakeLocalTime(2025, 3, 2, 0, 0, 0));
}

TEST(PlatformTime, ClockAndSleepHooks) {
  int slept = 0;
  Hooks hooks;
  hooks.sleep = [&](int ms) { slept += ms; };
  // 123 seconds plus 5 units of 100 ns; NowSeconds must drop the fraction and give 123.
  hooks.system_time_100ns = [] { return int64_t{123} * 10'000'000 + 5; };
  SetHooks(hooks);
  SleepMilliseconds(100);
  EXPECT_EQ(slept, 100);
  EXPECT_EQ(NowSeconds(), 123);
  // Must run before the test returns: the installed sleep hook refers to the local `slept`. The
  // real clock below then shows that the fake one is gone.
  ResetHooks();
  EXPECT_GT(NowSeconds(), 1'700'000'000);
}

// The advice leaves the contents alone, needs a whole page, and is taken wherever the
// system offers transparent huge pages (never on Windows, whose heap has no large pages).
TEST(PlatformFiles, FileViewShowsTheWholeFile) {
  torva::testing::TempDir dir;
  const std::string file = dir.path() + PathSeparator() + "view.bin";
  // With 4096-byte pages this is 17 pages and 368 bytes, so the last page is only partly filled.
  std::string bytes(70000, '\0');  // more than a page, not a whole number of them
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 13 + 5);
  std::ofstream(file, std::ios::binary) << bytes;
  // Starts at a wrong value so that the checks prove MapFileView wrote it, also when it fails and
  // must set 0.
  size_t size = 1;
  const void* view = MapFileView(file, &size);
  ASSERT_NE(view, nullptr);
  ASSERT_EQ(size, bytes.size());
  EXPECT_EQ(std::string(static_cast<const char*>(view), size), bytes);
  UnmapFileView(view, size);

  // Nothing to map: a missing file, an empty one, a directory.
  std::ofstream(file + ".empty", std::ios::binary).flush();
  for (const std::string& path : {file + ".none", file + ".empty", dir.path()}) {
    size = 1;
    EXPECT_EQ(MapFileView(path, &size), nullptr) << path;
    EXPECT_EQ(size, 0u) << path;
  }
}

TEST(PlatformMemory, LargePageAdviceKeepsContentsAndIsTakenWhereOffered) {
  // 8 MiB leaves room for whole large pages (2 MiB on x86-64); the odd 123 bytes make the end
  // unaligned.
  const size_t bytes = (size_t{8} << 20) + 123;
  std::unique_ptr<unsigned char[]> block(new unsigned char[bytes]);
  for (size_t i = 0; i < bytes; ++i) block[i] = static_cast<unsigned char>(i * 7 + 1);
  // One byte into the block, so the start is unaligned too and has to be rounded up. The block was
  // filled beforehand, so lost contents would show in the count below.
  const bool taken = AdviseLargePages(block.get() + 1, bytes - 1);
  size_t changed = 0;
  for (size_t i = 0; i < bytes; ++i) changed += block[i] != static_cast<unsigned char>(i * 7 + 1);
  EXPECT_EQ(changed, 0u);
  // 16 bytes can't contain a whole page, so there is nothing to advise.
  EXPECT_FALSE(AdviseLargePages(block.get() + 1, 16));
  EXPECT_FALSE(AdviseLargePages(nullptr, bytes));

  // The kernel lists its modes on one line with the active one in brackets, such as "always
  // [madvise] never". Without this file the advice must have been refused; with "[never]" active,
  // nothing is asserted.
  std::ifstream modes_file("/sys/kernel/mm/transparent_hugepage/enabled");
  std::string modes;
  if (PathSeparator() != '/' || !std::getline(modes_file, modes)) {
    EXPECT_FALSE(taken);
  } else if (modes.find("[always]") != std::string::npos ||
             modes.find("[madvise]") != std::string::npos) {
    EXPECT_TRUE(taken);
  }
}

// The offsets are 'd' 0, ':' 1, backslash 2, the GBK character 3 and 4, "dir" 5 to 7, backslash 8.
// The lead-byte scan skips offset 4; the plain byte scan reports it. The literal is split because
// "\x5Cd" would be read as one longer hex escape.
TEST(PlatformPaths, GbkTrailByteIsNotASeparator) {
  // 0x81 0x5C is one GBK character whose trail byte equals the backslash.
  const std::string path = "d:\\\x81\x5C" "dir\\x";
  const std::vector<size_t> gbk = SeparatorPositionsIn(path, true, &IsGbkLeadByte);
  EXPECT_EQ(gbk, (std::vector<size_t>{2, 8}));
  const std::vector<size_t> bytes = SeparatorPositionsIn(path, true, nullptr);
  EXPECT_EQ(bytes, (std::vector<size_t>{2, 4, 8}));
}

TEST(PlatformPaths, NativeSeparators) {
  const std::string native = ToNativeSeparators("a/b");
  EXPECT_EQ(native, std::string("a") + PathSeparator() + "b");
  // Searches for the base name instead of comparing the whole, since prefix and extension differ
  // between systems.
  EXPECT_NE(SharedLibraryName("thostmduserapi_se").find("thostmduserapi_se"), std::string::npos);
}

}  // namespace
}  // namespace torva::platform
