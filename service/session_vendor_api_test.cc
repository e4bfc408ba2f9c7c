// The vendor seam: which files are tried, the exported names resolved (4-argument first,
// then 3-argument; Itanium and MSVC-decorated), and Init's -8 with a message naming the
// library and the reason. The libraries used sit beside the test program.
#include <filesystem>

#include "platform/platform.h"
#include "core/messages.h"
#include "service/session_control.h"
#include "service/session_test_fakes.h"
#include "service/vendor_api.h"

namespace torva::testing {
namespace {

// The directory is joined with no separator added, so it has to end in one already.
std::string BesideTest(const std::string& base) {
  return platform::ThisModuleDirectory() + platform::SharedLibraryName(base);
}

// Builds the expected refusal text from the same message constants as the product, so a test
// spells out only the library and the reason.
std::string Unusable(const std::string& library, const std::string& reason) {
  return std::string(msg::kVendorLoadFailedPrefix) + library + msg::kVendorReasonSep + reason;
}

// Only the two ends of the list are pinned: the full path in the module's own directory comes
// first, and the bare name, without that directory, comes last.
TEST(VendorApiTest, CandidatesStartInTheOwnDirectory) {
  const std::vector<std::string> candidates = DefaultVendorLibraryCandidates();
  const std::string own = platform::ThisModuleDirectory();
  ASSERT_FALSE(own.empty());
  ASSERT_GE(candidates.size(), 2u);
  EXPECT_EQ(candidates.front(), own + platform::SharedLibraryName("thostmduserapi_se"));
  EXPECT_EQ(candidates.back(), platform::PlainSharedLibraryName("thostmduserapi_se"));
}

TEST(VendorApiTest, MissingLibraryNamesTheLibraryAndTheLoaderReason) {
  TempDir dir;
  const std::string missing = dir.path() + platform::PathSeparator() +
                              platform::SharedLibraryName("thostmduserapi_se");
  LibraryVendorApi vendor({missing});
  std::string reason;
  EXPECT_EQ(vendor.CreateMdApi(dir.path().c_str(), &reason), nullptr);
  // The loader's wording differs between platforms, so only the part up to the path and ": " is
  // compared, and the size check proves that some text follows it.
  const std::string head = Unusable(platform::SharedLibraryName("thostmduserapi_se"), missing + ": ");
  ASSERT_GT(reason.size(), head.size()) << reason;  // the loader's own text follows
  EXPECT_EQ(reason.substr(0, head.size()), head);
  EXPECT_EQ(vendor.ApiVersion(), nullptr);
}

// Here the file exists and loads, so the failure comes from symbol lookup. The whole message is
// compared: both missing functions are named in one reason, separated by a comma.
TEST(VendorApiTest, LibraryWithoutTheExportsIsRefused) {
  const std::string probe = BesideTest("session_vendor_probe");
  LibraryVendorApi vendor({probe});
  std::string reason;
  EXPECT_EQ(vendor.CreateMdApi(".", &reason), nullptr);
  EXPECT_EQ(reason, Unusable(probe, std::string(msg::kVendorMissingExport) +
                                        "CThostFtdcMdApi::CreateFtdcMdApi, "
                                        "CThostFtdcMdApi::GetApiVersion"));
}

TEST(VendorApiTest, BundledLibraryGivesApiObjectsAndItsVersion) {
  TempDir dir;
  LibraryVendorApi vendor({BesideTest("thostmduserapi_se")});
  // The preset text shows that a successful call clears the reason instead of leaving an old one
  // behind.
  std::string reason = "stale";
  CThostFtdcMdApi* api = vendor.CreateMdApi((dir.path() + "/").c_str(), &reason);
  ASSERT_NE(api, nullptr) << reason;
  EXPECT_TRUE(reason.empty());
  ASSERT_NE(vendor.ApiVersion(), nullptr);
  EXPECT_GT(std::strlen(vendor.ApiVersion()), 0u);
  api->Release();
  // The creator's own null (a flow directory that does not exist) carries no reason.
  EXPECT_EQ(vendor.CreateMdApi((dir.path() + "/absent/").c_str(), &reason), nullptr);
  // An empty reason beside a null result is how a caller tells the creator's own refusal from a
  // library that could not be used.
  EXPECT_TRUE(reason.empty());
}

TEST(VendorApiTest, BundledLibraryExportsTheNamesOfThisPlatform) {
  std::string error;
  void* library = platform::OpenLibrary(BesideTest("thostmduserapi_se"), &error);
  ASSERT_NE(library, nullptr) << error;
  const VendorSymbolNames& names = TheVendorSymbolNames();
  // In each name list, index 0 holds the Itanium form and index 1 the MSVC-decorated one.
  void* create_itanium = platform::FindSymbol(library, names.create4[0]);
  void* version_itanium = platform::FindSymbol(library, names.api_version[0]);
  EXPECT_NE(create_itanium, nullptr);
  EXPECT_NE(version_itanium, nullptr);
  if (platform::PathSeparator() == '\\') {
    // The Windows DLL also answers to the names of the vendor's MSVC-built DLL.
    EXPECT_EQ(platform::FindSymbol(library, names.create4[1]), create_itanium);
    EXPECT_EQ(platform::FindSymbol(library, names.api_version[1]), version_itanium);
  }
  platform::CloseLibrary(library);
}

// The test opens the probe itself as well as through the vendor. Both handles refer to one loaded
// library with one set of globals, so the counters read here show the call the vendor made.
TEST(VendorApiTest, OlderLibraryIsReachedThroughItsThreeArgumentCreator) {
  const std::string probe = BesideTest("session_vendor_probe3");
  std::string error;
  void* library = platform::OpenLibrary(probe, &error);
  ASSERT_NE(library, nullptr) << error;
  using CallsFn = int (*)();
  using LastCallFn = const char* (*)();
  auto calls = reinterpret_cast<CallsFn>(platform::FindSymbol(library, "SessionVendorProbeCalls"));
  auto last_call =
      reinterpret_cast<LastCallFn>(platform::FindSymbol(library, "SessionVendorProbeLastCall"));
  ASSERT_NE(calls, nullptr);
  ASSERT_NE(last_call, nullptr);
  const VendorSymbolNames& names = TheVendorSymbolNames();
  if (platform::PathSeparator() == '\\') {
    // Like the vendor's DLL: only MSVC-decorated names.
    EXPECT_EQ(platform::FindSymbol(library, names.create3[0]), nullptr);
    EXPECT_NE(platform::FindSymbol(library, names.create3[1]), nullptr);
  }

  LibraryVendorApi vendor({probe});
  std::string reason = "stale";
  // The probe's creator returns null by design, so success shows in the recorded call and the
  // cleared reason, not in an object.
  EXPECT_EQ(vendor.CreateMdApi("flow-dir", &reason), nullptr);
  EXPECT_TRUE(reason.empty());
  EXPECT_EQ(calls(), 1);
  // The last two parts come from the flags: false for UDP is recorded as "tcp" and false for
  // multicast as "unicast".
  EXPECT_STREQ(last_call(), "flow-dir|tcp|unicast");
  EXPECT_STREQ(vendor.ApiVersion(), "probe 6.7.8");
  // The handle is kept until here because calls and last_call point into the library.
  platform::CloseLibrary(library);
}

// Init through a seam whose library is missing: -8 after the message naming it.
class VendorInitTest : public SessionTest {};

TEST_F(VendorInitTest, MissingLibraryMakesInitAnswerMinus8) {
  const std::string missing = Path(platform::SharedLibraryName("thostmduserapi_se"));
  LibraryVendorApi library_vendor({missing});
  session_.vendor = &library_vendor;
  EXPECT_EQ(InitSession(), -8);
  const std::vector<std::string> messages = host_.messages();
  ASSERT_EQ(messages.size(), 2u);
  // Unlike the direct vendor test, this one stops at the path, leaving out the separator and the
  // loader's text after it.
  const std::string head = Unusable(platform::SharedLibraryName("thostmduserapi_se"), missing);
  EXPECT_EQ(messages[0].substr(0, head.size()), head);
  // The general creation failure is reported second, after the message that gives the cause.
  EXPECT_EQ(messages[1], msg::kMdApiCreateFailed);
  EXPECT_EQ(session_.handler.load(), nullptr);
  EXPECT_EQ(session_.api.load(), nullptr);
  // library_vendor is local and ends with this test body, while the fixture's destructor still
  // uses the session, so the session is pointed back at the fixture's own vendor.
  session_.vendor = &vendor_;
}

}  // namespace
}  // namespace torva::testing
