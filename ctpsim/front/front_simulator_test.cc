// The client library against the in-process front over loopback: login, subscription,
// ticks, error answers.
#include "front_simulator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cfloat>
#include <thread>
#include <cstring>
#include <fstream>

#include "recording_spi.h"
#include "temp_dir.h"

namespace ctpsim {
namespace {

using testing::Recorded;

// Runs a real front and a real client in one process. Tests call StartFront, then StartClient,
// then usually LoginAndSubscribe; callbacks are recorded in spi_, and tests wait on its conditions
// and then examine a snapshot.
class FrontClientTest : public ::testing::Test {
 protected:
  static FrontConfig FastConfig() {
    FrontConfig c;
    c.instruments = {"rb2510", "IF2501"};
    c.start = "20250102-09:00:00";  // a Thursday, day session
    // Half a simulated second between ticks becomes 10 ms, so twenty ticks take about 200 ms.
    c.speed = 50;
    return c;
  }

  // A failed ASSERT leaves only this helper; the calling test goes on with its next statement. The
  // same holds for the two helpers below.
  void StartFront(FrontConfig config) {
    front_ = std::make_unique<FrontSimulator>(std::move(config));
    std::string error;
    ASSERT_TRUE(front_->Start(&error)) << error;
  }

  // Needs a started front, since the address contains the port that was actually bound.
  void StartClient() {
    api_ = CThostFtdcMdApi::CreateFtdcMdApi(flow_.path().c_str());
    ASSERT_NE(api_, nullptr);
    // Set, like the registration, before Init, after which callbacks may arrive.
    spi_.api = api_;
    api_->RegisterSpi(&spi_);
    std::string address = front_->address();
    api_->RegisterFront(address.data());
    api_->Init();
  }

  // The codes are taken by value because the API wants mutable char pointers; those in ids point
  // into this copy, which outlives the call.
  void LoginAndSubscribe(std::vector<std::string> codes) {
    ASSERT_TRUE(spi_.WaitFor([](const Recorded& r) { return r.connected >= 1; }));
    CThostFtdcReqUserLoginField login{};
    ASSERT_EQ(api_->ReqUserLogin(&login, 7), 0);
    // Waits for an answer of either kind, so the refused-login test can use this helper too.
    ASSERT_TRUE(spi_.WaitFor([](const Recorded& r) { return !r.login_errors.empty(); }));
    std::vector<char*> ids;
    for (std::string& code : codes) ids.push_back(code.data());
    ASSERT_EQ(api_->SubscribeMarketData(ids.data(), static_cast<int>(ids.size())), 0);
  }

  void TearDown() override {
    // Released before the members go, because the client still refers to spi_ and the flow
    // directory.
    if (api_ != nullptr) api_->Release();
    api_ = nullptr;
  }

  testing::TempDir flow_;
  std::unique_ptr<FrontSimulator> front_;
  CThostFtdcMdApi* api_ = nullptr;
  testing::RecordingSpi spi_;
};

TEST_F(FrontClientTest, LoginSubscribeAndReceiveTicks) {
  StartFront(FastConfig());
  StartClient();
  LoginAndSubscribe({"rb2510", "zz9999"});
  // An unlisted code is answered as well, so two codes give two answers, and only the last carries
  // is_last.
  ASSERT_TRUE(spi_.WaitFor([](const Recorded& r) { return r.sub_answers.size() == 2; }));
  ASSERT_TRUE(spi_.WaitFor([](const Recorded& r) { return r.ticks.size() >= 20; }));
  const Recorded r = spi_.Snapshot();

  ASSERT_EQ(r.logins.size(), 1u);
  EXPECT_EQ(r.login_errors[0], 0);
  EXPECT_STREQ(r.logins[0].TradingDay, "20250102");
  EXPECT_EQ(r.login_trading_days_seen[0], "20250102");  // stored before the callback
  EXPECT_STREQ(api_->GetTradingDay(), "20250102");

  EXPECT_EQ(r.sub_answers[0].instrument, "rb2510");
  EXPECT_EQ(r.sub_answers[0].error, 0);
  EXPECT_FALSE(r.sub_answers[0].is_last);
  EXPECT_EQ(r.sub_answers[1].instrument, "zz9999");
  EXPECT_EQ(r.sub_answers[1].error, 16);
  EXPECT_TRUE(r.sub_answers[1].is_last);

  int previous_volume = 0;
  for (std::size_t i = 0; i < r.ticks.size(); ++i) {
    const CThostFtdcDepthMarketDataField& t = r.ticks[i];
    SCOPED_TRACE(i);
    EXPECT_STREQ(t.InstrumentID, "rb2510");
    EXPECT_STREQ(t.ExchangeID, "SHFE");
    EXPECT_STREQ(t.TradingDay, "20250102");
    EXPECT_STREQ(t.ActionDay, "20250102");
    EXPECT_TRUE(t.UpdateMillisec == 0 || t.UpdateMillisec == 500);
    // Volume is the day's running total, so it may stand still but not fall.
    EXPECT_GE(t.Volume, previous_volume);
    previous_volume = t.Volume;
    EXPECT_LE(t.LastPrice, t.UpperLimitPrice);
    EXPECT_GE(t.LastPrice, t.LowerLimitPrice);
    EXPECT_LE(t.LowestPrice, t.LastPrice);
    EXPECT_GE(t.HighestPrice, t.LastPrice);
    // DBL_MAX is how CTP marks a price that is not available, here the settlement price during the
    // session.
    EXPECT_EQ(t.SettlementPrice, DBL_MAX);
    EXPECT_LT(t.BidPrice1, t.AskPrice1);
    EXPECT_DOUBLE_EQ(t.AskPrice2 - t.AskPrice1, 1.0);  // rb ticks by 1
  }
  // Not an equality: the front keeps sending after the snapshot was taken.
  EXPECT_GE(front_->ticks_sent(), r.ticks.size());
  EXPECT_EQ(front_->logins(), 1u);
}

TEST_F(FrontClientTest, RequestsBeforeConnectionReturnMinusOne) {
  FrontConfig config = FastConfig();
  config.faults.never_connect = true;
  StartFront(config);
  StartClient();
  CThostFtdcReqUserLoginField login{};
  EXPECT_EQ(api_->ReqUserLogin(&login, 1), -1);
  char code[] = "rb2510";
  char* ids[] = {code};
  EXPECT_EQ(api_->SubscribeMarketData(ids, 1), -1);
  // Passes only if the wait times out, so this test always takes the full 300 ms.
  EXPECT_FALSE(spi_.WaitFor([](const Recorded& r) { return r.connected > 0; },
                            std::chrono::milliseconds(300)));
}

TEST_F(FrontClientTest, RefusedLoginIsAnsweredWithError3) {
  FrontConfig config = FastConfig();
  config.faults.refuse_login = true;
  StartFront(config);
  StartClient();
  // The subscription call still returns 0, because the request could be sent; the refusal appears
  // only in the answer checked below.
  LoginAndSubscribe({"rb2510"});
  ASSERT_TRUE(spi_.WaitFor([](const Recorded& r) { return !r.sub_answers.empty(); }));
  const Recorded r = spi_.Snapshot();
  EXPECT_EQ(r.login_errors[0], 3);
  EXPECT_EQ(r.sub_answers[0].error, 6);  // not logged in
  EXPECT_STREQ(api_->GetTradingDay(), "");  // no successful login yet
  EXPECT_EQ(front_->logins(), 0u);
}

TEST_F(FrontClientTest, FloodResumesAfterTheClientFallsBehind) {
  FrontConfig config = FastConfig();
  config.faults.flood = true;
  StartFront(config);
  spi_.keep_ticks = false;
  // The first callback blocks long enough for every buffer between front and client to fill.
  std::atomic<bool> stalled{false};
  spi_.on_tick = [&](const CThostFtdcDepthMarketDataField&) {
    // exchange returns the old value, so only the first callback sleeps.
    if (!stalled.exchange(true)) std::this_thread::sleep_for(std::chrono::milliseconds(300));
  };
  StartClient();
  LoginAndSubscribe({"rb2510", "IF2501"});
  // At 2048 events a round this takes about 49 rounds. A pump that stayed halted after the
  // congestion would never get there, and the wait would time out.
  ASSERT_TRUE(spi_.WaitFor([](const Recorded& r) { return r.ticks_seen >= 100000; },
                           std::chrono::seconds(60)));
  EXPECT_GE(front_->ticks_sent(), 100000u);
}

// The rows are deliberately out of order: prices 3501, 3500, 3510 in the file must arrive as 3500,
// 3501, 3510.
TEST_F(FrontClientTest, ReplaysACsvFileInTimeOrder) {
  std::ofstream(flow_.File("ticks.csv"), std::ios::binary)
      << "InstrumentID,TradingDay,UpdateTime,UpdateMillisec,LastPrice,Volume\n"
         "rb2510,20250106,21:00:01,0,3501,2\n"
         "rb2510,20250106,21:00:00,500,3500,1\n"
         "rb2510,20250106,09:00:00,0,3510,9\n";
  FrontConfig config;
  config.replay_file = flow_.File("ticks.csv");
  // Even at this speed the 60 hours from Friday 21:00 to Monday 09:00 would last 36 minutes, so
  // the third tick depends on the pump skipping the gap.
  config.speed = 100;
  config.wait_for_subscriber = true;  // no tick goes out before the client is there
  StartFront(config);
  StartClient();
  LoginAndSubscribe({"rb2510"});
  ASSERT_TRUE(spi_.WaitFor([](const Recorded& r) { return r.ticks.size() == 3; }));
  const Recorded r = spi_.Snapshot();
  // The login answers the trading day of the file's first tick (Friday night: Monday).
  EXPECT_STREQ(r.logins[0].TradingDay, "20250106");
  EXPECT_EQ(r.ticks[0].LastPrice, 3500);
  EXPECT_STREQ(r.ticks[0].ActionDay, "20250103");
  EXPECT_EQ(r.ticks[1].LastPrice, 3501);
  EXPECT_EQ(r.ticks[2].LastPrice, 3510);  // Monday morning, after the skipped weekend
  EXPECT_STREQ(r.ticks[2].ActionDay, "20250106");
}

TEST_F(FrontClientTest, AWaitingClockStartsAtTheFirstSubscription) {
  FrontConfig config = FastConfig();
  config.start = "20250104-10:00:00";  // Saturday: the clock skips to Monday's open
  config.wait_for_subscriber = true;
  StartFront(config);
  StartClient();
  LoginAndSubscribe({"rb2510"});
  ASSERT_TRUE(spi_.WaitFor([](const Recorded& r) { return r.ticks.size() >= 3; }));
  const Recorded r = spi_.Snapshot();
  // At login the clock still stands on Saturday, which already belongs to Monday's trading day.
  EXPECT_STREQ(r.logins[0].TradingDay, "20250106");
  // Nothing was generated before the subscription: the first tick is the session's first.
  EXPECT_STREQ(r.ticks[0].UpdateTime, "09:00:00");
  EXPECT_EQ(r.ticks[0].UpdateMillisec, 0);
  EXPECT_EQ(r.ticks[1].UpdateMillisec, 500);
  EXPECT_STREQ(r.ticks[0].TradingDay, "20250106");
  EXPECT_STREQ(r.ticks[0].ActionDay, "20250106");
}

TEST_F(FrontClientTest, AWaitingClockStandsStillWithoutASubscriber) {
  FrontConfig config = FastConfig();
  config.start = "20250102-09:00:00";
  config.speed = 100;  // 30 simulated seconds in the 300 ms below, were the clock running
  config.wait_for_subscriber = true;
  // Two simulated seconds are 20 ms at this speed, so a running clock would have cut the
  // connection well within the sleep.
  config.faults.disconnect_at = "20250102-09:00:02";
  StartFront(config);
  StartClient();
  ASSERT_TRUE(spi_.WaitFor([](const Recorded& r) { return r.connected >= 1; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(front_->simulated_time(), "20250102-09:00:00");
  // The timed fault waits with the clock: the connection is still the first one.
  EXPECT_TRUE(spi_.Snapshot().disconnect_reasons.empty());
}

TEST_F(FrontClientTest, EndStopsTheTicksAndReportsFinished) {
  FrontConfig config = FastConfig();
  config.start = "20250102-14:59:50";
  config.end = "20250102-15:00:00";
  // The ten simulated seconds last half a real second; the loop below allows about ten seconds
  // before it gives up.
  config.speed = 20;
  config.wait_for_subscriber = true;  // the ten simulated seconds start with the client
  StartFront(config);
  StartClient();
  LoginAndSubscribe({"rb2510"});
  for (int i = 0; i < 1000 && !front_->finished(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(front_->finished());
  // Final at this point: the pump flushes the sessions, which reports their ticks, before it sets
  // finished.
  const std::uint64_t sent = front_->ticks_sent();
  ASSERT_GT(sent, 0u);
  ASSERT_TRUE(spi_.WaitFor([sent](const Recorded& r) { return r.ticks.size() == sent; }));
  const Recorded r = spi_.Snapshot();
  EXPECT_STREQ(r.ticks.back().UpdateTime, "14:59:59");
  EXPECT_EQ(r.ticks.back().UpdateMillisec, 500);
  // Fixed-width HH:MM:SS strings sort in time order, so strcmp compares the times.
  for (const auto& t : r.ticks) EXPECT_LT(std::strcmp(t.UpdateTime, "15:00:00"), 0);
  // 100 ms are two simulated seconds, enough for several more ticks if the end did not hold them
  // back.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(front_->ticks_sent(), sent);
  // The clock runs on after the end, hence not an equality.
  EXPECT_GE(front_->simulated_time(), std::string("20250102-15:00:00"));
}

TEST_F(FrontClientTest, StartRejectsABadConfiguration) {
  const struct {
    void (*apply)(FrontConfig*);
    const char* reason;
  } cases[] = {
      {[](FrontConfig* c) { c->start = "2025-01-02 09:00"; }, "start"},
      {[](FrontConfig* c) { c->speed = 0; }, "speed"},
      {[](FrontConfig* c) { c->faults.disconnect_at = "soon"; }, "disconnect"},
      {[](FrontConfig* c) { c->end = "20250102"; }, "end"},
      {[](FrontConfig* c) { c->login_trading_day = "2025"; }, "trading day"},
      {[](FrontConfig* c) { c->replay_file = "/no/such/file.csv"; }, "replay"},
      {[](FrontConfig* c) { c->listen_host = "no.such.host.invalid"; }, "listen"},
  };
  // Each case spoils one field of a valid configuration, and the message must name what was wrong.
  // The host name ends in .invalid, a domain reserved so that it never resolves.
  for (const auto& c : cases) {
    FrontConfig config = FastConfig();
    c.apply(&config);
    FrontSimulator front(config);
    std::string error;
    EXPECT_FALSE(front.Start(&error));
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
  // A port in use.
  FrontSimulator first(FastConfig());
  // Also covers a null error pointer.
  ASSERT_TRUE(first.Start(nullptr));
  FrontConfig config = FastConfig();
  config.port = first.port();
  FrontSimulator second(config);
  std::string error;
  EXPECT_FALSE(second.Start(&error));
  // The port in the message shows that binding failed, not an earlier configuration check.
  EXPECT_NE(error.find(std::to_string(first.port())), std::string::npos) << error;
}

}  // namespace
}  // namespace ctpsim
