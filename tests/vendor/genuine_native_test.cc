// The vendor's genuine 6.3.6 Linux library, whose records differ from those the library
// reads, loaded through the seam: Init refuses it with -8 after the message naming the
// version found and the range supported, before any API object is made. Runs inside a
// private network namespace (tests/vendor/private_network); the folder of genuine
// releases comes from TORVA_GENUINE_VENDOR_DIR.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "core/messages.h"
#include "service/session_state.h"
#include "service/session_control.h"
#include "service/vendor_api.h"
#include "testing/recording_host.h"
#include "testing/temp_dir.h"

namespace torva::testing {
namespace {

TEST(GenuineNativeVendorTest, IncompatibleReleaseIsRefusedByInit) {
  const char* dir = std::getenv("TORVA_GENUINE_VENDOR_DIR");
  const std::filesystem::path library =
      std::filesystem::path(dir != nullptr ? dir : "") / "6.3.6/linux64/libthostmduserapi.so";
  if (dir == nullptr || !std::filesystem::exists(library)) {
    GTEST_SKIP() << "skipped: no genuine 6.3.6 library at " << library.string();
  }
  SessionState session;
  LibraryVendorApi vendor({library.string()});
  session.vendor = &vendor;
  RecordingHost host;
  TempDir temp;
  const std::string flow = temp.path() + "/flow";
  EXPECT_EQ(SessionInit(session, flow.c_str(), nullptr, host.callback(), 1), -8);
  const std::vector<std::string> messages = host.messages();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].rfind(std::string(msg::kVendorVersionUnsupportedPrefix) + "v6.3.6_", 0),
            0u)
      << messages[0];
  EXPECT_NE(messages[0].find("6.6.9"), std::string::npos);
  EXPECT_EQ(messages[1], msg::kMdApiCreateFailed);
  EXPECT_EQ(session.api.load(), nullptr);
  EXPECT_EQ(session.handler.load(), nullptr);
  // Nothing was made in the flow directory by the vendor's creator.
  EXPECT_TRUE(std::filesystem::is_empty(flow));
  EXPECT_STREQ(SessionApiVersion(session), msg::kApiVersionUnknown);
}

}  // namespace
}  // namespace torva::testing

// The vendor's library has exit-time destructors of its own (one of them frees with the
// wrong operator, which AddressSanitizer reports): the program ends without running them.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(result);
}
