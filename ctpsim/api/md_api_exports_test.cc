// The library's export table, as a run-time loader sees it: every creator name (the 6.7.11
// four-argument form and the older three-argument form; on Windows also the MSVC-decorated
// names of the vendor's DLL) resolves, creates a working object and fails on a missing flow
// directory; GetApiVersion resolves by both names.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "ThostFtdcMdApi.h"
#include "platform/platform.h"
#include "temp_dir.h"

namespace {

namespace platform = torva::platform;

using Create4 = CThostFtdcMdApi* (*)(const char*, bool, bool, bool);
using Create3 = CThostFtdcMdApi* (*)(const char*, bool, bool);
using Version = const char* (*)();

// Tells the platform from the suffix of a library name, so the tests choose their symbol names at
// run time without preprocessor branches.
bool IsWindowsBuild() { return platform::SharedLibraryName("x").ends_with(".dll"); }

// Directory prefix for the library under test. Without TORVA_TEST_BIN it is empty, and the bare
// file name is opened.
std::string LibraryDirectory() {
  const char* bin = std::getenv("TORVA_TEST_BIN");
  return bin != nullptr ? std::string(bin) + platform::PathSeparator() : std::string();
}

// Opens the library named by the test parameter before each test and closes it afterwards. Objects
// created through it must be released within the test body, since their code goes away with the
// library.
class ExportsTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    std::string error;
    library_ = platform::OpenLibrary(LibraryDirectory() + GetParam(), &error);
    ASSERT_NE(library_, nullptr) << error;
  }
  void TearDown() override {
    // TearDown runs even when the assertion in SetUp fails, so the handle can still be null here.
    if (library_ != nullptr) platform::CloseLibrary(library_);
  }
  void* library_ = nullptr;
};

// The mangled name spells out the parameters: "PKcbbb" is a const char pointer and three bools.
// The function type used in the cast has to agree with it, as nothing checks a symbol found by
// name.
TEST_P(ExportsTest, FourArgumentCreators) {
  std::vector<const char*> names = {"_ZN15CThostFtdcMdApi15CreateFtdcMdApiEPKcbbb"};
  if (IsWindowsBuild()) names.push_back("?CreateFtdcMdApi@CThostFtdcMdApi@@SAPAV1@PBD_N1_N@Z");
  ctpsim::testing::TempDir flow;
  // This directory is never created, so a creator given this path has to return null.
  const std::string missing = flow.path() + "missing" + platform::PathSeparator();
  for (const char* name : names) {
    SCOPED_TRACE(name);
    auto create = reinterpret_cast<Create4>(platform::FindSymbol(library_, name));
    ASSERT_NE(create, nullptr);
    CThostFtdcMdApi* api = create(flow.path().c_str(), false, false, true);
    ASSERT_NE(api, nullptr);
    // The flow directory is new and nobody has logged in, so there is no stored trading day yet.
    EXPECT_STREQ(api->GetTradingDay(), "");
    api->Release();
    EXPECT_EQ(create(missing.c_str(), false, false, true), nullptr);
  }
}

// Same checks for the older form, whose Itanium name ends in "bb" because it lacks the production
// mode flag.
TEST_P(ExportsTest, ThreeArgumentCreators) {
  std::vector<const char*> names = {"_ZN15CThostFtdcMdApi15CreateFtdcMdApiEPKcbb"};
  if (IsWindowsBuild()) names.push_back("?CreateFtdcMdApi@CThostFtdcMdApi@@SAPAV1@PBD_N1@Z");
  ctpsim::testing::TempDir flow;
  const std::string missing = flow.path() + "missing" + platform::PathSeparator();
  for (const char* name : names) {
    SCOPED_TRACE(name);
    auto create = reinterpret_cast<Create3>(platform::FindSymbol(library_, name));
    ASSERT_NE(create, nullptr);
    CThostFtdcMdApi* api = create(flow.path().c_str(), false, false);
    ASSERT_NE(api, nullptr);
    api->Release();
    EXPECT_EQ(create(missing.c_str(), false, false), nullptr);
  }
}

// Compares the text and not the pointer, because the test's own GetApiVersion may be a different
// copy from the one in the loaded library.
TEST_P(ExportsTest, VersionByEveryName) {
  std::vector<const char*> names = {"_ZN15CThostFtdcMdApi13GetApiVersionEv"};
  if (IsWindowsBuild()) names.push_back("?GetApiVersion@CThostFtdcMdApi@@SAPBDXZ");
  for (const char* name : names) {
    SCOPED_TRACE(name);
    auto version = reinterpret_cast<Version>(platform::FindSymbol(library_, name));
    ASSERT_NE(version, nullptr);
    EXPECT_STREQ(version(), CThostFtdcMdApi::GetApiVersion());
  }
}

// The older creator names resolve to this function, yet its own name has to stay hidden.
TEST_P(ExportsTest, NothingElseIsExported) {
  EXPECT_EQ(platform::FindSymbol(library_, "ctpsim_create_md_api_3"), nullptr);
}

// Both file names of the library (on Linux with and without the "lib" prefix).
INSTANTIATE_TEST_SUITE_P(
    Files, ExportsTest,
    ::testing::ValuesIn(std::vector<std::string>{
        platform::SharedLibraryName("thostmduserapi_se"),
        platform::PlainSharedLibraryName("thostmduserapi_se")}),
    [](const ::testing::TestParamInfo<std::string>& info) {
      // Test names may hold only letters, digits and underscores and must be unique, so the index
      // gives the name rather than the file name with its dots.
      return info.index == 0 ? std::string("Default") : std::string("Plain");
    });

}  // namespace
