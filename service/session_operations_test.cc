// Release, the subscriptions, SetFrontAddress, the queries and DeleteMdClass's end of the
// API object, over the fake API.
#include "dispatch/custom_md_spi.h"
#include "core/messages.h"
#include "service/session_control.h"
#include "service/session_test_fakes.h"

namespace torva::testing {
namespace {

using Strings = std::vector<std::string>;

class SessionOperationsTest : public SessionTest {
 protected:
  // Brings the session to the logged-in state by calling the login response on the handler
  // directly, as the vendor's thread would. The messages are cleared last, so a test that starts
  // here compares only what its own operations send. A failed ASSERT leaves only this helper; the
  // calling test goes on.
  void LogIn() {
    ASSERT_NE(InitSession(), 0);
    ConnectAtPause(1);
    ASSERT_EQ(SessionConnect(session_, "tcp://127.0.0.1:40002"), 0);
    CThostFtdcRspUserLoginField login{};
    vendor_.log->Spi()->OnRspUserLogin(&login, nullptr, 1, true);
    ASSERT_TRUE(session_.logged_in.load());
    host_.Clear();
  }
};

// The first Release takes both the API object and the handler out of the session, so the second
// finds nothing to end: it answers -1, sends no message and leaves the release count at 1.
TEST_F(SessionOperationsTest, ReleaseTwiceAnswersZeroThenMinus1) {
  ASSERT_NE(InitSession(), 0);
  EXPECT_EQ(SessionRelease(session_), 0);
  EXPECT_EQ(vendor_.log->releases.load(), 1);
  EXPECT_EQ(session_.handler.load(), nullptr);
  EXPECT_FALSE(session_.api_created.load());
  EXPECT_EQ(SessionRelease(session_), -1);
  EXPECT_EQ(vendor_.log->releases.load(), 1);
  EXPECT_TRUE(host_.messages().empty());
}

// The disconnect arrives through a vendor callback, where releasing is not allowed, so the count
// stays 0 there. Connect then completes the handed-over release (0 to 1) even though it answers -1
// itself for want of an API object.
TEST_F(SessionOperationsTest, AfterADisconnectConnectAndReleaseAnswerMinus1) {
  LogIn();
  vendor_.log->Spi()->OnFrontDisconnected(0x2001);
  EXPECT_EQ(vendor_.log->releases.load(), 0);  // handed over to the next operation
  EXPECT_FALSE(session_.logged_in.load());
  EXPECT_EQ(SessionConnect(session_, nullptr), -1);
  EXPECT_EQ(vendor_.log->releases.load(), 1);
  EXPECT_EQ(SessionRelease(session_), -1);
  EXPECT_NE(session_.handler.load(), nullptr);  // kept until Init or ReConnect
  EXPECT_EQ(vendor_.log->releases.load(), 1);
  ASSERT_NE(InitSession(), 0);  // Init destroys the kept handler
  EXPECT_EQ(vendor_.log->releases.load(), 1);
}

// Called outside a vendor callback, SessionEndApi releases the object at once. The handler that
// stays behind is not enough for Connect, which needs an API object.
TEST_F(SessionOperationsTest, EndApiKeepsTheHandler) {
  ASSERT_NE(InitSession(), 0);
  SessionEndApi(session_);
  EXPECT_EQ(vendor_.log->releases.load(), 1);
  EXPECT_NE(session_.handler.load(), nullptr);
  EXPECT_EQ(SessionConnect(session_, nullptr), -1);
  SessionEndApi(session_);  // nothing left to end
  EXPECT_EQ(vendor_.log->releases.load(), 1);
}

TEST_F(SessionOperationsTest, SubscriptionsBeforeLogin) {
  ASSERT_NE(InitSession(), 0);
  // Writable arrays, because the code list is an array of char* and a string literal does not
  // convert to that.
  char code[] = "rb2510";
  char* codes[] = {code};
  EXPECT_EQ(SessionSubscribe(session_, Subscription::kMarketData, codes, 1), -5);
  EXPECT_EQ(host_.messages(), Strings{msg::kSubscribeNotConnected});
  for (Subscription kind :
       {Subscription::kUnMarketData, Subscription::kQuote, Subscription::kUnQuote}) {
    EXPECT_EQ(SessionSubscribe(session_, kind, codes, 1), -1);
  }
  // Still the one message from kMarketData: the other three kinds are refused silently.
  EXPECT_EQ(host_.messages().size(), 1u);
  EXPECT_TRUE(vendor_.log->Calls().empty());
}

TEST_F(SessionOperationsTest, SubscriptionsAfterLoginReachTheApi) {
  LogIn();
  char a[] = "rb2510";
  char b[] = "IF2501";
  char* codes[] = {a, b};
  vendor_.log->request_result = -3;  // the API's result is passed through
  EXPECT_EQ(SessionSubscribe(session_, Subscription::kMarketData, codes, 2), -3);
  vendor_.log->request_result = 0;
  // A count of 1 with two codes in the array: only rb2510 may reach the API.
  EXPECT_EQ(SessionSubscribe(session_, Subscription::kUnMarketData, codes, 1), 0);
  EXPECT_EQ(SessionSubscribe(session_, Subscription::kQuote, codes, 2), 0);
  EXPECT_EQ(SessionSubscribe(session_, Subscription::kUnQuote, codes, 2), 0);
  EXPECT_EQ(vendor_.log->Calls(), (Strings{"Sub:rb2510,IF2501", "UnSub:rb2510",
                                           "SubQuote:rb2510,IF2501", "UnSubQuote:rb2510,IF2501"}));
  // The session is logged in here, so -1 comes from the zero count or the null array alone, and
  // the call log stays at 4.
  for (Subscription kind : {Subscription::kMarketData, Subscription::kUnMarketData,
                            Subscription::kQuote, Subscription::kUnQuote}) {
    EXPECT_EQ(SessionSubscribe(session_, kind, codes, 0), -1);
    EXPECT_EQ(SessionSubscribe(session_, kind, nullptr, 1), -1);
  }
  EXPECT_EQ(vendor_.log->Calls().size(), 4u);
  EXPECT_TRUE(host_.messages().empty());
}

TEST_F(SessionOperationsTest, SetFrontAddress) {
  SessionSetFrontAddress(session_, "tcp://127.0.0.1:1");
  EXPECT_EQ(session_.FrontAddress(), "tcp://127.0.0.1:1");
  SessionSetFrontAddress(session_, "");
  SessionSetFrontAddress(session_, nullptr);
  // 64 characters fill the whole buffer of kAddressSize; 63 is the longest address that is stored.
  SessionSetFrontAddress(session_, std::string(64, 'a').c_str());  // does not fit: ignored
  EXPECT_EQ(session_.FrontAddress(), "tcp://127.0.0.1:1");

  ASSERT_NE(InitSession(), 0);
  SessionSetFrontAddress(session_, "tcp://127.0.0.1:2");
  // Exactly one entry: Init registers no front from the stored address, while setting one with a
  // live API object passes it on at once.
  EXPECT_EQ(vendor_.log->Fronts(), Strings{"tcp://127.0.0.1:2"});
}

// Without an API object, before Init and again after Release, the queries answer fixed texts and
// not null.
TEST_F(SessionOperationsTest, QueriesWithAndWithoutAnApiObject) {
  EXPECT_STREQ(SessionTradingDay(session_), "");
  EXPECT_STREQ(SessionApiVersion(session_), msg::kApiVersionUnknown);
  ASSERT_NE(InitSession(), 0);
  EXPECT_STREQ(SessionTradingDay(session_), "20260105");
  EXPECT_STREQ(SessionApiVersion(session_), kFakeApiVersion);
  ASSERT_EQ(SessionRelease(session_), 0);
  EXPECT_STREQ(SessionTradingDay(session_), "");
  EXPECT_STREQ(SessionApiVersion(session_), msg::kApiVersionUnknown);
}

}  // namespace
}  // namespace torva::testing
