// Init: directories, probes, results -1 to -8 and the failure rule (after a failed Init
// neither a handler nor an API object remains).
#include <filesystem>
#include <fstream>

#include "dispatch/custom_md_spi.h"
#include "platform/platform.h"
#include "core/messages.h"
#include "service/session_control.h"
#include "service/session_test_fakes.h"

namespace torva::testing {
namespace {

namespace fs = std::filesystem;

class SessionInitTest : public SessionTest {
 protected:
  void ExpectNothingRemains() {
    EXPECT_EQ(session_.api.load(), nullptr);
    EXPECT_EQ(session_.handler.load(), nullptr);
    EXPECT_FALSE(session_.api_created.load());
  }
  // A regular file: a directory below it cannot be created.
  std::string MakeFile(const std::string& name) {
    std::ofstream(Path(name)) << "x";
    return Path(name);
  }
};

TEST_F(SessionInitTest, FirstInitWithoutFlowDirectoryAnswersMinus3) {
  EXPECT_EQ(SessionInit(session_, "", nullptr, host_.callback(), 1), -3);
  EXPECT_EQ(host_.messages(), std::vector<std::string>{msg::kInitFlowPathEmpty});
  ExpectNothingRemains();
  // The callback and format are stored even so.
  EXPECT_EQ(session_.host.callback(), host_.callback());
}

TEST_F(SessionInitTest, CreatesMissingAncestorsAndReusesStoredPaths) {
  const std::string flow = Path("a/b/c/flow");
  const std::string data = Path("x/y/data");
  const int32_t handle = SessionInit(session_, flow.c_str(), data.c_str(), host_.callback(), 3);
  EXPECT_TRUE(handle > 0 || handle < -8) << handle;
  EXPECT_TRUE(fs::is_directory(flow));
  EXPECT_TRUE(fs::is_directory(data));
  EXPECT_FALSE(fs::exists(flow + "/md_temp_test.tmp"));
  EXPECT_FALSE(fs::exists(data + "/md_temp_test.tmp"));
  EXPECT_TRUE(session_.api_created.load());
  ASSERT_NE(session_.handler.load(), nullptr);
  EXPECT_EQ(vendor_.log->Spi(), session_.handler.load());
  EXPECT_EQ(session_.handler.load()->tick_format(), 3);
  EXPECT_TRUE(host_.messages().empty());

  // A second Init with null paths reuses the stored ones; it ends the first API object.
  EXPECT_NE(SessionInit(session_, nullptr, nullptr, host_.callback(), 2), 0);
  EXPECT_EQ(vendor_.log->releases.load(), 1);
  // The vendor takes the flow directory as a prefix of its file names: it gets the
  // directory with a trailing separator, so its files land inside it.
  const std::string prefix = flow + platform::PathSeparator();
  EXPECT_EQ(vendor_.log->flow_paths, (std::vector<std::string>{prefix, prefix}));
  EXPECT_EQ(session_.settings.DataPath(), data);
  // An existing directory is accepted.
  EXPECT_NE(SessionInit(session_, flow.c_str(), data.c_str(), host_.callback(), 2), 0);
}

TEST_F(SessionInitTest, NullCallbackShowsTheNoticeAndAnswersMinus7Silently) {
  EXPECT_EQ(SessionInit(session_, Path("flow").c_str(), nullptr, nullptr, 1), -7);
  EXPECT_EQ(notices_, std::vector<std::string>{std::string(msg::kNullCallbackBoxCaption) + "|" +
                                               msg::kNullCallbackBoxText});
  EXPECT_TRUE(host_.events().empty());
  EXPECT_EQ(vendor_.log->created.load(), 0);
  ExpectNothingRemains();
}

TEST_F(SessionInitTest, DirectoryFailuresAnswerTheirResults) {
  const std::string file = MakeFile("plain-file");
  struct Case {
    std::string flow, data;
    int32_t result;
    const char* message;
  };
  const Case cases[] = {
      {file + "/flow", "", -1, msg::kInitFlowDirCreateFailed},
      {Path("flow"), file + "/data", -4, msg::kInitDataDirCreateFailed},
      {std::string(300, 'f'), "", -1, msg::kInitFlowDirCreateFailed},
      {Path("flow"), Path(std::string(280, 'd')), -4, msg::kInitDataDirCreateFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flow + " / " + c.data);
    ASSERT_NE(InitSession(), 0);  // a live session first: a failed Init ends it
    host_.Clear();
    session_.settings.SetDataPath("");
    EXPECT_EQ(SessionInit(session_, c.flow.c_str(), c.data.c_str(), host_.callback(), 1),
              c.result);
    EXPECT_EQ(host_.messages(), std::vector<std::string>{c.message});
    ExpectNothingRemains();
  }
}

TEST_F(SessionInitTest, UnwritableDirectoriesAnswerMinus2AndMinus5) {
  const std::string locked = Path("locked");
  fs::create_directories(locked);
  fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
  const bool enforced = !std::ofstream(locked + "/try").is_open();
  if (!enforced) {
    fs::permissions(locked, fs::perms::owner_all);
    GTEST_SKIP() << "directory permissions are not enforced here (root or Windows)";
  }
  EXPECT_EQ(SessionInit(session_, locked.c_str(), nullptr, host_.callback(), 1), -2);
  EXPECT_EQ(SessionInit(session_, Path("flow").c_str(), locked.c_str(), host_.callback(), 1),
            -5);
  EXPECT_EQ(host_.messages(), (std::vector<std::string>{msg::kInitFlowDirNotWritable,
                                                        msg::kInitDataDirNotWritable}));
  ExpectNothingRemains();
  fs::permissions(locked, fs::perms::owner_all);
}

TEST_F(SessionInitTest, ApiNotCreatedAnswersMinus8AfterTheSeamMessage) {
  vendor_.fail = true;
  vendor_.fail_reason = "library missing: why";
  EXPECT_EQ(InitSession(), -8);
  EXPECT_EQ(host_.messages(),
            (std::vector<std::string>{"library missing: why", msg::kMdApiCreateFailed}));
  ExpectNothingRemains();

  vendor_.fail_reason.clear();  // the creator itself answered null
  host_.Clear();
  EXPECT_EQ(InitSession(), -8);
  EXPECT_EQ(host_.messages(), std::vector<std::string>{msg::kMdApiCreateFailed});
}

// Releases whose records differ, and version texts that name no release, are refused
// before any API object is made; the message names what was found and the range.
TEST_F(SessionInitTest, VendorReleaseOutsideTheSupportedRangeAnswersMinus8) {
  const std::string range = "6.6.9" + std::string(msg::kVendorVersionSupportedUpTo) + "6.8.0";
  struct Case {
    const char* version;
    const char* shown;
  } cases[] = {
      {"v6.5.1_20200908 10:25:08", "v6.5.1_20200908 10:25:08"},
      {"v6.3.6_20160606 10:26:14", "v6.3.6_20160606 10:26:14"},
      {"v6.8.0_20270101", "v6.8.0_20270101"},
      {"ctpsim_v1.0.0 (CTP MdApi 6.7.11 compatible)", "ctpsim_v1.0.0 (CTP MdApi 6.7.11 compatible)"},
      {"", msg::kVendorVersionEmpty},
      {nullptr, msg::kVendorVersionEmpty},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version != nullptr ? c.version : "(null)");
    vendor_.version = c.version;
    host_.Clear();
    const int created = vendor_.log->created.load();
    EXPECT_EQ(InitSession(), -8);
    const std::vector<std::string> messages = host_.messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].rfind(std::string(msg::kVendorVersionUnsupportedPrefix) + c.shown, 0),
              0u) << messages[0];
    EXPECT_NE(messages[0].find(range), std::string::npos) << messages[0];
    EXPECT_EQ(messages[1], msg::kMdApiCreateFailed);
    EXPECT_EQ(vendor_.log->created.load(), created);
    ExpectNothingRemains();
  }
  // ReConnect refuses the same library with its own -5.
  EXPECT_EQ(SessionReConnect(session_, "tcp://127.0.0.1:1"), -5);
  // The releases of the range are accepted, the vendor's labels after the number too.
  for (const char* version : {"v6.6.9_20220914  9:57:19.2466         ", "v6.7.13_20260225 14:16:30",
                              "v6.7.11_fake-md-api", "6.7.99"}) {
    vendor_.version = version;
    EXPECT_GT(InitSession(), 0) << version;
  }
}

TEST_F(SessionInitTest, TickFormatOutsideOneToFiveActsAsOne) {
  for (int32_t format : {9, 0, -1, 6}) {
    ASSERT_NE(InitSession(format), 0);
    EXPECT_EQ(session_.handler.load()->tick_format(), 1) << format;
    EXPECT_EQ(session_.data_format.load(), format);  // stored unchanged for ReConnect
  }
}

}  // namespace
}  // namespace torva::testing
