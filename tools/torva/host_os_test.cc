#include "tools/torva/host_os.h"

#include <gtest/gtest.h>

namespace torva::tool {
namespace {

TEST(HostOsTest, GbkDecodesToUtf8) {
  const std::string gbk = "\xB4\xED\xCE\xF3\xA3\xBA\xC1\xAC\xBD\xD3 rb2605";  // 错误：连接 rb2605
  EXPECT_EQ(GbkToUtf8(gbk), "错误：连接 rb2605");
  EXPECT_EQ(GbkToUtf8(""), "");
}

TEST(HostOsTest, BrokenGbkDoesNotStopTheText) {
  // A lone lead byte in the middle: the rest of the text still comes out.
  const std::string decoded = GbkToUtf8("ab\xB4 d");
  EXPECT_EQ(decoded.substr(0, 2), "ab");
  EXPECT_EQ(decoded.substr(decoded.size() - 1), "d");
}

TEST(HostOsTest, LibraryNamesAndLocations) {
  EXPECT_EQ(SharedLibraryFileName("torva_ctp"),
            IsWindowsHost() ? "torva_ctp.dll" : "libtorva_ctp.so");
  const std::string here = ExecutableDirectory();
  ASSERT_FALSE(here.empty());
  EXPECT_EQ(here.back(), PathSeparatorChar());
  std::string error;
  EXPECT_EQ(OpenSharedLibrary(here + "no-such-library", &error), nullptr);
  EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace torva::tool
