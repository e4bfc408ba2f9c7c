// Connect and ReConnect over the fake API: the front wait (through the platform's sleep,
// so no test here pauses for real), the login counters and every failure result.
#include "dispatch/custom_md_spi.h"
#include "core/messages.h"
#include "service/session_control.h"
#include "service/session_test_fakes.h"

namespace torva::testing {
namespace {

using Strings = std::vector<std::string>;

constexpr const char* kFront = "tcp://127.0.0.1:40001";

class SessionConnectTest : public SessionTest {
 protected:
  // The state AbandonSession must leave after a failed ReConnect: object released, flags cleared,
  // handler destroyed. It also holds when ReConnect fails before publishing anything.
  void ExpectNothingRemains() {
    EXPECT_EQ(session_.api.load(), nullptr);
    EXPECT_EQ(session_.handler.load(), nullptr);
    EXPECT_FALSE(session_.api_created.load());
    EXPECT_FALSE(session_.front_connected.load());
  }
};

TEST_F(SessionConnectTest, ConnectBeforeInitAnswersMinus1) {
  session_.host.set_callback(host_.callback());  // as a failed Init leaves it
  EXPECT_EQ(SessionConnect(session_, kFront), -1);
  EXPECT_EQ(host_.messages(), Strings{msg::kConnectNoApi});
  // Connect tests api_created before it stores the address, so the refused kFront must not replace
  // the default.
  EXPECT_EQ(session_.FrontAddress(), kDefaultFrontAddress);
}

TEST_F(SessionConnectTest, WaitsForTheFrontThenSendsTheLogin) {
  ASSERT_NE(InitSession(), 0);
  // The flag is tested once before the first pause and again after each one, so a front that comes
  // up during pause 3 ends the wait with exactly 3 pauses.
  ConnectAtPause(3);
  vendor_.log->login_result = 0;
  EXPECT_EQ(SessionConnect(session_, kFront), 0);
  EXPECT_EQ(pauses(), 3);
  EXPECT_EQ(vendor_.log->Fronts(), Strings{kFront});
  EXPECT_EQ(vendor_.log->inits.load(), 1);
  EXPECT_EQ(vendor_.log->LoginIds(), std::vector<int>{1});
  EXPECT_TRUE(vendor_.log->login_request_zero);
  EXPECT_EQ(host_.Count(kEventFrontConnected), 1u);

  // Connected already: the next Connect logs in at once, numbered 2, and passes the API's
  // result through.
  vendor_.log->login_result = -3;
  // This -3 is the API's own login result, not Connect's timeout, which has the same value; the
  // unchanged pause count and the second login id tell them apart.
  EXPECT_EQ(SessionConnect(session_, nullptr), -3);
  EXPECT_EQ(pauses(), 3);
  EXPECT_EQ(vendor_.log->LoginIds(), (std::vector<int>{1, 2}));
  EXPECT_EQ(vendor_.log->inits.load(), 1);
}

TEST_F(SessionConnectTest, WithoutAnAddressTheBuiltInLoopbackFrontIsUsed) {
  ASSERT_NE(InitSession(), 0);
  ConnectAtPause(1);
  // An empty text counts as not given, so the stored default is used; it is still registered
  // because this call starts the API object.
  EXPECT_EQ(SessionConnect(session_, ""), 0);
  EXPECT_EQ(vendor_.log->Fronts(), Strings{kDefaultFrontAddress});
  EXPECT_EQ(std::string(kDefaultFrontAddress).rfind("tcp://127.0.0.1:", 0), 0u);
}

TEST_F(SessionConnectTest, TimeoutNamesTheAddressAndTheNextConnectDoesNotStartTheApiAgain) {
  ASSERT_NE(InitSession(), 0);
  // With 0 the front never comes up, so the wait runs through all 100 pauses.
  ConnectAtPause(0);
  EXPECT_EQ(SessionConnect(session_, kFront), -3);
  EXPECT_EQ(pauses(), 100);
  EXPECT_EQ(host_.messages(), Strings{std::string(msg::kConnectTimeoutPrefix) + kFront});
  EXPECT_TRUE(session_.api_created.load());  // the API object keeps trying
  // The login counter advances only after the wait succeeds, so a timeout uses up no number and
  // the next login is still 1.
  EXPECT_EQ(vendor_.log->LoginIds().size(), 0u);

  ConnectAtPause(5);
  EXPECT_EQ(SessionConnect(session_, nullptr), 0);
  // api_started stayed true after the timeout; a second Init on the same object would show here as
  // 2.
  EXPECT_EQ(vendor_.log->inits.load(), 1);
  EXPECT_EQ(vendor_.log->Fronts(), Strings{kFront});  // no address given: none registered
  EXPECT_EQ(vendor_.log->LoginIds(), std::vector<int>{1});
}

TEST_F(SessionConnectTest, AddressFailuresAnswerMinus2) {
  ASSERT_NE(InitSession(), 0);
  // 64 characters is the shortest length that is refused; the stored address must stay as it was.
  EXPECT_EQ(SessionConnect(session_, std::string(64, 'a').c_str()), -2);
  EXPECT_EQ(session_.FrontAddress(), kDefaultFrontAddress);
  // Emptied directly on the session, because SessionSetFrontAddress ignores an empty text and
  // could not produce this state.
  session_.SetFrontAddress("");
  EXPECT_EQ(SessionConnect(session_, nullptr), -2);
  EXPECT_EQ(host_.messages(),
            (Strings{msg::kConnectFrontAddressInvalid, msg::kConnectFrontAddressInvalid}));
  // Both refusals return before the API object is used, so it was never started.
  EXPECT_EQ(vendor_.log->inits.load(), 0);
}

TEST_F(SessionConnectTest, ReConnectAddressRules) {
  // The prefix is 18 characters long, so 45 more make 63, the longest address that fits; one more
  // gives the 64 that is refused.
  const std::string address63 = "tcp://127.0.0.1:1/" + std::string(63 - 18, 'x');
  const std::string address64 = address63 + "y";
  ASSERT_EQ(address63.size(), 63u);
  session_.host.set_callback(host_.callback());
  // No Init comes first: ReConnect builds handler and API object itself and needs only an address
  // and a callback. The address is checked before the starting message, so the refusal is the only
  // message.
  EXPECT_EQ(SessionReConnect(session_, address64.c_str()), -2);
  EXPECT_EQ(session_.FrontAddress(), kDefaultFrontAddress);
  EXPECT_EQ(host_.messages(), Strings{msg::kReConnectAddressTooLong});

  // 63 characters fit; with no callback installed the rebuild stops at -4.
  session_.host.set_callback(nullptr);
  host_.Clear();
  EXPECT_EQ(SessionReConnect(session_, address63.c_str()), -4);
  // The address is stored before the handler is set up, so it stays stored although the rebuild
  // fails.
  EXPECT_EQ(session_.FrontAddress(), address63);
  EXPECT_EQ(host_.messages().size(), 0u);  // no callback: nothing reaches the host
  EXPECT_EQ(notices_.size(), 1u);
  ExpectNothingRemains();

  session_.SetFrontAddress("");
  session_.host.set_callback(host_.callback());
  EXPECT_EQ(SessionReConnect(session_, nullptr), -2);
  EXPECT_EQ(host_.messages(), Strings{msg::kReConnectAddressEmpty});
}

TEST_F(SessionConnectTest, ReConnectRebuildsTheSession) {
  ASSERT_NE(InitSession(4), 0);
  ConnectAtPause(2);
  EXPECT_EQ(SessionReConnect(session_, kFront), 0);
  // The object made by Init is released before its replacement is created: two created, one
  // released, one still in use.
  EXPECT_EQ(vendor_.log->releases.load(), 1);
  EXPECT_EQ(vendor_.log->created.load(), 2);
  CustomMdSpi* handler = session_.handler.load();
  ASSERT_NE(handler, nullptr);
  EXPECT_EQ(handler->tick_format(), 4);  // the stored format is reapplied
  EXPECT_EQ(vendor_.log->Spi(), handler);
  EXPECT_EQ(vendor_.log->Fronts(), Strings{kFront});
  EXPECT_EQ(vendor_.log->LoginIds(), std::vector<int>{1});
  // Unlike Connect, ReConnect does not test the flag before its first pause, so a successful wait
  // takes at least one.
  EXPECT_EQ(pauses(), 2);
  const Strings messages = host_.messages();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages.front(), msg::kReConnectStarting);
  EXPECT_EQ(messages.back(), msg::kReConnectSuccess);

  // ReConnect counts its own requests.
  ConnectAtPause(4);
  EXPECT_EQ(SessionReConnect(session_, nullptr), 0);
  // The counter lives in the session, not in the API object, so numbering goes on at 2 although
  // this login goes to a newly built object.
  EXPECT_EQ(vendor_.log->LoginIds(), (std::vector<int>{1, 2}));
}

TEST_F(SessionConnectTest, ReConnectFailuresLeaveNeitherHandlerNorApi) {
  struct Case {
    const char* name;
    // Runs after InitSession has succeeded, so the fault hits only the rebuild; set earlier, a
    // failing creator would already stop Init.
    std::function<void()> arrange;
    int32_t result;
    Strings last_messages;
  };
  const Case cases[] = {
      {"creator answers null", [&] { vendor_.fail = true; }, -5, {msg::kMdApiCreateFailed}},
      {"Init throws", [&] { vendor_.log->init_throws = true; }, -7,
       {msg::kReConnectApiInitException}},
      {"front never ready", [&] { ConnectAtPause(0); }, -6, {msg::kReConnectReadyTimeout}},
      {"login not sent",
       [&] {
         ConnectAtPause(1);
         // The API's own result appears only in the message text, as the suffix "-2"; the caller
         // gets -8.
         vendor_.log->login_result = -2;
       },
       -8, {std::string(msg::kReConnectLoginSendFailedPrefix) + "-2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The fake keeps its settings between cases, so each fault is undone here before the next
    // InitSession.
    vendor_.fail = false;
    vendor_.log->init_throws = false;
    vendor_.log->login_result = 0;
    const int32_t handle = InitSession();
    // On 32-bit builds the handle is the object's address and may be negative, so only -8 to 0
    // count as failure here.
    ASSERT_TRUE(handle > 0 || handle < -8) << handle;
    c.arrange();
    host_.Clear();
    // The fake's counters run on across cases, so differences are compared. The extra 1 stands for
    // Init's object, created before this snapshot but released inside ReConnect: one created
    // during the rebuild means two releases.
    const int releases_before = vendor_.log->releases.load();
    const int created_before = vendor_.log->created.load();
    EXPECT_EQ(SessionReConnect(session_, kFront), c.result);
    const Strings messages = host_.messages();
    ASSERT_GE(messages.size(), 2u);
    EXPECT_EQ(messages.front(), msg::kReConnectStarting);
    // Only the last message is compared, because a failed creation may send the vendor's reason
    // before kMdApiCreateFailed.
    EXPECT_EQ(messages.back(), c.last_messages.back());
    ExpectNothingRemains();
    // Every API object made was released exactly once.
    EXPECT_EQ(vendor_.log->releases.load() - releases_before,
              1 + vendor_.log->created.load() - created_before);
    // With no object left, Release answers -1 and cannot release one a second time.
    EXPECT_EQ(SessionRelease(session_), -1);
  }
}

TEST_F(SessionConnectTest, DisconnectDuringTheWaitStillLeavesNothingBehind) {
  ASSERT_NE(InitSession(), 0);
  // The disconnect arrives in the middle of ReConnect's wait and takes the API object out of the
  // session. The wait watches only the front flag, so it still runs to its end and reports the
  // timeout.
  on_sleep_ = [&](int pause) {
    if (pause == 5) vendor_.log->Spi()->OnFrontDisconnected(0x1001);
  };
  // AbandonSession then finds no object of its own to release, so it must complete the hand-over
  // before it destroys the handler; without that step the second release would be missing.
  EXPECT_EQ(SessionReConnect(session_, kFront), -6);
  EXPECT_EQ(vendor_.log->releases.load(), 2);  // the first object, then the disconnect's
  ExpectNothingRemains();
}

}  // namespace
}  // namespace torva::testing
