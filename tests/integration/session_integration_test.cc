// The live session end to end: the session loads the bundled client library, connects to
// the front simulator over loopback, logs in, subscribes, receives ticks, loses the
// connection, rebuilds and ends.
#include <chrono>
#include <cstring>

#include "dispatch/custom_md_spi.h"
#include "core/messages.h"
#include "service/session_control.h"
#include "tests/integration/session_against_front.h"
#include "torva_ctp/records.h"

namespace torva::testing {
namespace {

using namespace std::chrono_literals;

class SessionIntegrationTest : public SessionAgainstFront {};

TEST(DefaultFrontTest, BuiltInAddressIsTheSimulatorsDefaultLoopbackFront) {
  EXPECT_EQ(std::string(kDefaultFrontAddress),
            "tcp://127.0.0.1:" + std::to_string(ctpsim::kDefaultFrontPort));
}

TEST_F(SessionIntegrationTest, LogsInSubscribesReceivesTicksAndReleases) {
  StartFront();
  InitAndLogIn(1);
  EXPECT_EQ(host_.Count(kEventFrontConnected), 1u);
  // The message follows the login event within the same callback.
  EXPECT_TRUE(WaitUntil([this] { return host_.HasMessage(msg::kLoginSucceeded); }));
  EXPECT_STREQ(SessionTradingDay(session_), "20250102");
  EXPECT_STRNE(SessionApiVersion(session_), msg::kApiVersionUnknown);

  ASSERT_EQ(Subscribe({"rb2510"}), 0);
  ASSERT_TRUE(host_.WaitForCount(kEventTick, 3));
  for (const RecordedEvent& e : host_.events()) {
    if (e.code == kEventSubscribed) {
      EXPECT_EQ(e.text, "rb2510");
      EXPECT_EQ(e.n, 1u);
    }
    if (e.code != kEventTick) continue;
    EXPECT_EQ(e.text, "rb2510");
    ASSERT_EQ(e.record.size(), sizeof(DeliveredTick));  // freed by the host already
  }
  EXPECT_EQ(host_.Count(kEventSubscribed), 1u);

  char code[] = "rb2510";
  char* codes[] = {code};
  EXPECT_EQ(SessionSubscribe(session_, Subscription::kUnMarketData, codes, 1), 0);
  ASSERT_TRUE(host_.WaitForCount(kEventUnsubscribed, 1));
  EXPECT_EQ(SessionRelease(session_), 0);
  EXPECT_EQ(SessionRelease(session_), -1);
  EXPECT_STREQ(SessionTradingDay(session_), "");
}

TEST_F(SessionIntegrationTest, UnknownInstrumentGivesAFailedSubscriptionResponse) {
  StartFront();
  InitAndLogIn(2);
  ASSERT_EQ(Subscribe({"xx9999"}), 0);
  ASSERT_TRUE(host_.WaitForCount(kEventSubscribed, 1));
  for (const RecordedEvent& e : host_.events()) {
    if (e.code != kEventSubscribed) continue;
    EXPECT_EQ(e.b, 16);           // ErrorID
    EXPECT_FALSE(e.text.empty());  // the front's ErrorMsg
    EXPECT_NE(e.text, "xx9999");
  }
}

TEST_F(SessionIntegrationTest, RefusedLoginIsReportedAndLeavesTheSessionLoggedOut) {
  ctpsim::FrontConfig config = DefaultConfig();
  config.faults.refuse_login = true;
  StartFront(config);
  ASSERT_NE(Init(), 0);
  ASSERT_EQ(SessionConnect(session_, front_->address().c_str()), 0);
  ASSERT_TRUE(host_.WaitForCount(kEventLogin, 1));
  const std::vector<RecordedEvent> events = host_.events();
  for (const RecordedEvent& e : events) {
    if (e.code != kEventLogin) continue;
    EXPECT_EQ(e.a, 0);
    EXPECT_NE(e.b, 0);
  }
  EXPECT_FALSE(host_.HasMessage(msg::kLoginSucceeded));
  EXPECT_FALSE(session_.logged_in.load());
  EXPECT_EQ(Subscribe({"rb2510"}), -5);
}

TEST_F(SessionIntegrationTest, DisconnectThenRebuildWithReConnect) {
  StartFront();
  InitAndLogIn(3);
  ASSERT_EQ(Subscribe({"rb2510"}), 0);
  ASSERT_TRUE(host_.WaitForCount(kEventTick, 1));
  front_->DisconnectAll();
  // The handler reports, then releases the API object.
  ASSERT_TRUE(WaitUntil([this] { return session_.api.load() == nullptr; }));
  // 74404 with the reason, then the message; the API object is gone, the handler kept.
  const std::vector<RecordedEvent> events = host_.events();
  size_t disconnected = events.size();
  for (size_t i = 0; i < events.size(); ++i) {
    if (events[i].code == kEventDisconnected) disconnected = i;
  }
  ASSERT_LT(disconnected + 1, events.size());
  EXPECT_EQ(events[disconnected].b, 0x1001);
  EXPECT_EQ(events[disconnected + 1].text, msg::kFrontDisconnected);
  EXPECT_EQ(session_.api.load(), nullptr);
  EXPECT_NE(session_.handler.load(), nullptr);
  EXPECT_EQ(SessionConnect(session_, nullptr), -1);
  EXPECT_EQ(SessionRelease(session_), -1);

  host_.Clear();
  ASSERT_EQ(SessionReConnect(session_, nullptr), 0);
  EXPECT_EQ(host_.messages().front(), msg::kReConnectStarting);
  ASSERT_TRUE(WaitUntil([this] { return session_.logged_in.load(); }));
  ASSERT_EQ(Subscribe({"rb2510"}), 0);
  EXPECT_TRUE(host_.WaitForCount(kEventTick, 1));
}

// The one test that waits the real 10 seconds: a front that accepts the connection but
// never completes it.
TEST_F(SessionIntegrationTest, ConnectToAFrontThatNeverAnswersTimesOutAfterTenSeconds) {
  ctpsim::FrontConfig config = DefaultConfig();
  config.faults.never_connect = true;
  StartFront(config);
  ASSERT_NE(Init(), 0);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(SessionConnect(session_, front_->address().c_str()), -3);
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, 9500ms);
  EXPECT_LT(waited, 30s);
  EXPECT_TRUE(host_.HasMessage(std::string(msg::kConnectTimeoutPrefix) + front_->address()));
  EXPECT_TRUE(session_.api_created.load());  // the API object keeps trying
  EXPECT_EQ(SessionRelease(session_), 0);
}

}  // namespace
}  // namespace torva::testing
