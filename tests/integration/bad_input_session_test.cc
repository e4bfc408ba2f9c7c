// Bad input to the session slots (2-17) of the service object from CreateMdClass: null and
// empty texts, texts of 63, 64, 259, 260 and 4096 bytes, negative and huge numbers and
// unknown modes. Each case gives its documented result and messages; the sandbox check of
// the fixture shows that nothing is written outside the directories given to Init.
#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "core/messages.h"
#include "service/session_state.h"
#include "tests/integration/bad_input_fixture.h"

namespace torva::testing {
namespace {

namespace fs = std::filesystem;

// A front address of exactly `length` characters that no front answers.
std::string DeadAddress(size_t length) {
  // The fixed part has 18 characters, so a length of 63 gets 45 times 'x'. The comparison keeps
  // the unsigned subtraction from wrapping for lengths below 18, and substr then cuts the text
  // down.
  std::string address = "tcp://127.0.0.1:1/";
  address.append(length > address.size() ? length - address.size() : 0, 'x');
  return address.substr(0, length);
}

// Must run first in its program: the process's session has no flow directory yet.
TEST_F(BadInputTest, FirstCallsBeforeAnyPathIsStored) {
  // The session belongs to the process, not to the fixture, so an Init in an earlier test of the
  // same run leaves its flow directory behind and the expectations below would no longer hold.
  if (!TheSession().FlowPath().empty()) GTEST_SKIP() << "a flow directory is stored already";
  RunCases({
      // No callback is installed yet: the messages are dropped.
      {"Connect before Init", [&] { return service_->Connect(nullptr); }, -1, {}},
      {"Release before Init", [&] { return service_->Release(); }, -1, {}},
      {"Init with null paths",
       [&] { return service_->Init(nullptr, nullptr, host_.callback(), 1, nullptr, nullptr); },
       -3,
       {msg::kInitFlowPathEmpty}},
      {"Init with empty paths",
       [&] { return service_->Init("", "", host_.callback(), 1, "", ""); },
       -3,
       {msg::kInitFlowPathEmpty}},
  });
  EXPECT_STREQ(service_->GetTradingDay(), "");
  EXPECT_STREQ(service_->GetApiVersion(), msg::kApiVersionUnknown);
}

// Tries each length once as the flow directory and once as the data directory, with a good path
// for the other one, so that a failure can be tied to a single argument.
TEST_F(BadInputTest, InitDirectoryLengths) {
  struct Length {
    size_t bytes;
    int32_t flow_result;  // that length as the flow directory
    int32_t data_result;  // as the data directory
    bool created;
  };
  // 259 bytes fit, but the probe file's name is cut to 259 bytes, which is then the
  // directory itself: not writable. 260 and more do not fit and are not created.
  const Length lengths[] = {{63, 1, 1, true},
                            {64, 1, 1, true},
                            {259, -2, -5, true},
                            {260, -1, -4, false},
                            {4096, -1, -4, false}};
  const std::string flow = Path("flow");
  const std::string data = Path("data");
  Allow(flow);
  Allow(data);
  for (const Length& length : lengths) {
    for (bool as_flow : {true, false}) {
      SCOPED_TRACE(std::to_string(length.bytes) + (as_flow ? " flow" : " data"));
      // The stem carries the role and the length, as in "f63" or "d259", so each case gets a
      // directory of its own and never meets one that an earlier case created.
      const std::string path = PathOfLength(
          std::string(as_flow ? "f" : "d").append(std::to_string(length.bytes)), length.bytes);
      if (path.empty()) continue;  // the sandbox path is longer than the case
      // The 259-byte directory is registered although Init fails, because it does get created.
      // Paths that do not fit are left out on purpose: if Init made a directory from a shortened
      // copy of one, the walk in TearDown would report it.
      if (length.created) Allow(path);
      host_.Clear();
      const int32_t result =
          as_flow
              ? service_->Init(path.c_str(), data.c_str(), host_.callback(), 1, nullptr, nullptr)
              : service_->Init(flow.c_str(), path.c_str(), host_.callback(), 1, nullptr, nullptr);
      const int32_t expected = as_flow ? length.flow_result : length.data_result;
      // The 1 in the table stands for success in general, since InitSucceeded accepts any positive
      // result and also those below -8.
      if (expected == 1) {
        EXPECT_TRUE(InitSucceeded(result)) << result;
        EXPECT_EQ(Messages(), std::vector<std::string>{});
      } else {
        EXPECT_EQ(result, expected);
        const char* text = expected == -1   ? msg::kInitFlowDirCreateFailed
                           : expected == -2 ? msg::kInitFlowDirNotWritable
                           : expected == -4 ? msg::kInitDataDirCreateFailed
                                            : msg::kInitDataDirNotWritable;
        EXPECT_EQ(Messages(), std::vector<std::string>{text});
      }
      std::error_code ec;
      // The overload with an error code returns false for a path the system finds too long, where
      // the other one would throw.
      EXPECT_EQ(fs::is_directory(path, ec), length.created);
      // A path that does not fit leaves the stored one as it was.
      if (!length.created) {
        // Only inequality is asked for, because the stored path differs from case to case: it is
        // whatever the last fitting call left there.
        EXPECT_NE(as_flow ? TheSession().FlowPath() : TheSession().settings.DataPath(), path);
      }
      // This also shows that a failed Init leaves no earlier session running: the 64-byte cases
      // succeed and have an API object, and the 259-byte case right after them must end with none.
      EXPECT_EQ(TheSession().api.load() != nullptr, expected == 1);
    }
  }
}

TEST_F(BadInputTest, InitDirectoriesThatAreFiles) {
  const std::string file = Path("plain-file");
  // The stream is a temporary, so the file is written and closed at the end of this statement,
  // before the first Init sees it.
  std::ofstream(file) << "x";
  Allow(file);
  Allow(Path("flow"));
  // Here the file is a parent of the wanted directory, not the directory itself. Both must fail at
  // creation with -4, not at the later test for writing.
  const std::string below_file = file + platform::PathSeparator() + "data";
  RunCases({
      {"flow directory is a file",
       [&] {
         return service_->Init(file.c_str(), Path("data").c_str(), host_.callback(), 1, "", "");
       },
       -1,
       {msg::kInitFlowDirCreateFailed}},
      {"data directory is a file",
       [&] {
         return service_->Init(Path("flow").c_str(), file.c_str(), host_.callback(), 1, "", "");
       },
       -4,
       {msg::kInitDataDirCreateFailed}},
      {"data directory below a file",
       [&] {
         return service_->Init(Path("flow").c_str(), below_file.c_str(), host_.callback(), 1, "",
                               "");
       },
       -4,
       {msg::kInitDataDirCreateFailed}},
  });
  // A failure on either directory must come before the API object and the handler are made, or at
  // least leave neither of them in the session.
  EXPECT_EQ(TheSession().api.load(), nullptr);
  EXPECT_EQ(TheSession().handler.load(), nullptr);
}

TEST_F(BadInputTest, InitWithNullCallbackShowsTheNoticeOnly) {
  Allow(Path("flow"));
  Allow(Path("data"));
  // The message list is empty because messages travel through the very callback that is missing.
  // The notice checked below is therefore the only sign of the failure besides the result.
  RunCases({{"null callback",
             [&] {
               return service_->Init(Path("flow").c_str(), Path("data").c_str(), nullptr, 1,
                                     nullptr, nullptr);
             },
             -7,
             {}}});
  EXPECT_EQ(Notices(), std::vector<std::string>{std::string(msg::kNullCallbackBoxCaption) + "|" +
                                                msg::kNullCallbackBoxText});
  EXPECT_EQ(TheSession().handler.load(), nullptr);
}

TEST_F(BadInputTest, InitAcceptsUnknownFormatsAndIgnoresItsSpareTexts) {
  Allow(Path("flow"));
  Allow(Path("data"));
  const std::string huge = Text(4096);
  for (int32_t format : {0, -1, 6, INT32_MIN, INT32_MAX}) {
    SCOPED_TRACE(format);
    host_.Clear();
    // Init is called five times with no Release in between, so each round also replaces a running
    // session. The last text is null for the even formats 0, 6 and INT32_MIN and 4096 bytes long
    // for -1 and INT32_MAX, and neither may change the outcome.
    EXPECT_TRUE(InitSucceeded(service_->Init(Path("flow").c_str(), Path("data").c_str(),
                                             host_.callback(), format, huge.c_str(),
                                             format % 2 == 0 ? nullptr : huge.c_str())));
    EXPECT_EQ(Messages(), std::vector<std::string>{});
    EXPECT_EQ(TheSession().data_format.load(), format);  // stored unchanged
  }
}

TEST_F(BadInputTest, ConnectAddresses) {
  ASSERT_TRUE(InitSucceeded(InitDefault()));
  // Stored first so that the empty and the null case have an address to fall back on, one that
  // their timeout messages can name.
  service_->SetFrontAddress("tcp://127.0.0.1:1");
  const std::string a63 = DeadAddress(63);
  const std::string a64 = DeadAddress(64);
  const std::string a4096 = DeadAddress(4096);
  const std::string timeout = msg::kConnectTimeoutPrefix;
  // The order of the cases matters. The two overlong addresses come first and must not replace the
  // stored one, which the empty and null cases then report. From the 63-character case on, each
  // address is stored before the wait for the front, so moving that case up would change the text
  // expected from the fallback cases.
  RunCases({
      {"64 characters",
       [&] { return service_->Connect(a64.c_str()); },
       -2,
       {msg::kConnectFrontAddressInvalid}},
      {"4096 characters",
       [&] { return service_->Connect(a4096.c_str()); },
       -2,
       {msg::kConnectFrontAddressInvalid}},
      {"empty: the stored one",
       [&] { return service_->Connect(""); },
       -3,
       {timeout + "tcp://127.0.0.1:1"}},
      {"null: the stored one",
       [&] { return service_->Connect(nullptr); },
       -3,
       {timeout + "tcp://127.0.0.1:1"}},
      {"63 characters", [&] { return service_->Connect(a63.c_str()); }, -3, {timeout + a63}},
      {"not an address",
       [&] { return service_->Connect("not an address"); },
       -3,
       {timeout + "not an address"}},
      {"port out of range",
       [&] { return service_->Connect("tcp://127.0.0.1:99999"); },
       -3,
       {timeout + "tcp://127.0.0.1:99999"}},
  });
  // The address of the last attempt stays stored although the attempt timed out and its port is
  // out of range.
  EXPECT_EQ(TheSession().FrontAddress(), "tcp://127.0.0.1:99999");
}

TEST_F(BadInputTest, ReConnectAddresses) {
  ASSERT_TRUE(InitSucceeded(InitDefault()));
  service_->SetFrontAddress("tcp://127.0.0.1:1");
  const std::string a63 = DeadAddress(63);
  const std::string a64 = DeadAddress(64);
  const std::string a4096 = DeadAddress(4096);
  // Kept apart from the second table so that the state can be checked in between: the length is
  // tested before anything is torn down, while the failures with -6 come after the old session has
  // been given up.
  RunCases({
      {"64 characters",
       [&] { return service_->ReConnect(a64.c_str()); },
       -2,
       {msg::kReConnectAddressTooLong}},
      {"4096 characters",
       [&] { return service_->ReConnect(a4096.c_str()); },
       -2,
       {msg::kReConnectAddressTooLong}},
  });
  // The two -2 failures change nothing: the session is still there.
  EXPECT_EQ(TheSession().FrontAddress(), "tcp://127.0.0.1:1");
  EXPECT_NE(TheSession().api.load(), nullptr);
  // All of these get past the length check, announce the start and then run into the timeout. The
  // null case falls back on the 63-character address that the case before it stored.
  RunCases({
      {"63 characters",
       [&] { return service_->ReConnect(a63.c_str()); },
       -6,
       {msg::kReConnectStarting, msg::kReConnectReadyTimeout}},
      {"null: the stored one",
       [&] { return service_->ReConnect(nullptr); },
       -6,
       {msg::kReConnectStarting, msg::kReConnectReadyTimeout}},
      {"not an address",
       [&] { return service_->ReConnect("::::"); },
       -6,
       {msg::kReConnectStarting, msg::kReConnectReadyTimeout}},
  });
  EXPECT_EQ(TheSession().FrontAddress(), "::::");
  // Unlike a refused address, a timeout leaves neither API object nor handler, so the Release
  // below finds nothing to end and returns -1.
  EXPECT_EQ(TheSession().api.load(), nullptr);
  EXPECT_EQ(TheSession().handler.load(), nullptr);
  EXPECT_EQ(service_->Release(), -1);
}

TEST_F(BadInputTest, SubscriptionsWhenNotLoggedIn) {
  ASSERT_TRUE(InitSucceeded(InitDefault()));
  char code[] = "rb2510";
  char* codes[] = {code, nullptr};
  struct Args {
    char** codes;
    // The array has two entries, the second of them null, so a count of INT32_MAX reaches far
    // beyond it. The test can pass such a count only because the slots are expected to give up for
    // want of a login before they read an entry.
    int32_t count;
  } args[] = {{nullptr, 0},       {nullptr, 1},       {codes, 0}, {codes, -1},
              {codes, INT32_MIN}, {codes, INT32_MAX}, {codes, 2}};
  for (int slot = 6; slot <= 9; ++slot) {
    for (const Args& a : args) {
      SCOPED_TRACE("slot " + std::to_string(slot) + " count " + std::to_string(a.count));
      host_.Clear();
      const int32_t result = CallSubscriptionSlot(slot, a.codes, a.count);
      // Slot 6 alone has its own result and message for a missing login; the other three return -1
      // and say nothing. Within a slot the answer is the same for all seven argument pairs, so the
      // state of the session outranks the arguments.
      if (slot == 6) {
        EXPECT_EQ(result, -5);
        EXPECT_EQ(Messages(), std::vector<std::string>{msg::kSubscribeNotConnected});
      } else {
        EXPECT_EQ(result, -1);
        EXPECT_EQ(Messages(), std::vector<std::string>{});
      }
    }
  }
}

TEST_F(BadInputTest, SetFrontAddressKeepsTheStoredOneForBadTexts) {
  service_->SetFrontAddress("tcp://127.0.0.1:2");
  for (const std::string& bad :
       {std::string(), DeadAddress(64), DeadAddress(259), DeadAddress(260), DeadAddress(4096)}) {
    service_->SetFrontAddress(bad.c_str());
    EXPECT_EQ(TheSession().FrontAddress(), "tcp://127.0.0.1:2") << bad.size();
  }
  // Null needs a call of its own, as the loop above goes through std::string, which cannot hold
  // it.
  service_->SetFrontAddress(nullptr);
  EXPECT_EQ(TheSession().FrontAddress(), "tcp://127.0.0.1:2");
  // The longest text that is accepted: 63 characters replace the stored address, whereas the 64 in
  // the loop did not.
  service_->SetFrontAddress(DeadAddress(63).c_str());
  EXPECT_EQ(TheSession().FrontAddress(), DeadAddress(63));
  // With a live API object the address is also registered with it.
  ASSERT_TRUE(InitSucceeded(InitDefault()));
  service_->SetFrontAddress(DeadAddress(4096).c_str());
  // Only the length is checked, not the form, so this text is stored even though it is no address.
  // The overlong one before it must be dropped without a message, with a live API object just as
  // without one.
  service_->SetFrontAddress("garbage");
  EXPECT_EQ(TheSession().FrontAddress(), "garbage");
  EXPECT_TRUE(Messages().empty());
}

TEST_F(BadInputTest, TextQueriesNeverGiveNull) {
  // Run once for each state of the session: before Init, after it and after Release. SCOPED_TRACE
  // puts the state into a failure, which would otherwise point to the same line for all three.
  const auto check = [&](const char* state) {
    SCOPED_TRACE(state);
    service_->Reserved0();
    service_->Reserved1();
    for (const char* text :
         {service_->GetTradingDay(), service_->GetApiVersion(), service_->GetVersion(),
          service_->Reserved14(), service_->Reserved15()}) {
      EXPECT_NE(text, nullptr);
    }
    EXPECT_STREQ(service_->GetVersion(), msg::kLibraryVersion);
  };
  check("idle");
  ASSERT_TRUE(InitSucceeded(InitDefault()));
  check("created");
  EXPECT_EQ(service_->Release(), 0);
  // The second Release has no session left to end and reports -1, and the queries that follow must
  // cope with that state too.
  EXPECT_EQ(service_->Release(), -1);
  check("released");
  EXPECT_STREQ(service_->GetApiVersion(), msg::kApiVersionUnknown);
}

TEST_F(BadInputTest, SettingsWithExtremeNumbers) {
  struct Modes {
    // Modes outside 0 to 4 are stored as 1, so -1 and 5 both become 1, while 4, 0 and 2 are kept.
    // The two columns are converted independently, and the result is 1 whether or not a value was
    // replaced.
    int32_t tick, bar, stored_tick, stored_bar;
  } modes[] = {{INT32_MIN, INT32_MAX, 1, 1}, {-1, 5, 1, 1}, {4, 0, 4, 0}, {0, 2, 0, 2}};
  for (const Modes& m : modes) {
    EXPECT_EQ(service_->SetSaveMode(m.tick, m.bar), 1);
    EXPECT_EQ(TheSession().settings.tick_save_mode.load(), m.stored_tick);
    EXPECT_EQ(TheSession().settings.bar_save_mode.load(), m.stored_bar);
  }
  // Intervals are stored as given, without a limit, even when negative. Zero comes last so that no
  // extreme value stays in the process-wide settings for a later test.
  for (int32_t seconds : {INT32_MIN, -1, INT32_MAX, 0}) {
    service_->SetTickFlushInterval(seconds);
    EXPECT_EQ(TheSession().settings.tick_flush_seconds.load(), seconds);
  }
  EXPECT_TRUE(Messages().empty());
}

}  // namespace
}  // namespace torva::testing
