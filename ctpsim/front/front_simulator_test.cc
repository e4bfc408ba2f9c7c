// The client library against the in-process front over loopback: login, subscription,
// ticks, error answers.
#include "front_simulator.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>

#include "recording_spi.h"
#include "temp_dir.h"

namespace ctpsim {
namespace {

using testing::Recorded;

class FrontClientTest : public ::testing::Test {
 protected:
  static FrontConfig FastConfig() {
    FrontConfig c;
    c.instruments = {"rb2510", "IF2501"};
    c.start = "20250102-09:00:00";  // a Thursday, day session
    c.speed = 50;
    return c;
  }

  void StartFront(FrontConfig config) {
    front_ = std::make_unique<FrontSimulator>(std::move(config));
    std::string error;
    ASSERT_TRUE(front_->Start(&error)) << error;
  }

  void StartClient() {
    api_ = CThostFtdcMdApi::CreateFtdcMdApi(flow_.path().c_str());
    ASSERT_NE(api_, nullptr);
    spi_.api = api_;
    api_->RegisterSpi(&spi_);
    std::string address = front_->address();
    api_->RegisterFront(address.data());
    api_->Init();
  }

  void LoginAndSubscribe(std::vector<std::string> codes) {
    ASSERT_TRUE(spi_.WaitFor([](const Recorded& r) { return r.connected >= 1; }));
    CThostFtdcReqUserLoginField login{};
    ASSERT_EQ(api_->ReqUserLogin(&login, 7), 0);
    ASSERT_TRUE(spi_.WaitFor([](const Recorded& r) { return !r.login_errors.empty(); }));
    std::vector<char*> ids;
    for (std::string& code : codes) ids.push_back(code.data());
    ASSERT_EQ(api_->SubscribeMarketData(ids.data(), static_cast<int>(ids.size())), 0);
  }

  void TearDown() override {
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
    EXPECT_GE(t.Volume, previous_volume);
    previous_volume = t.Volume;
    EXPECT_LE(t.LastPrice, t.UpperLimitPrice);
    EXPECT_GE(t.LastPrice, t.LowerLimitPrice);
    EXPECT_LE(t.LowestPrice, t.LastPrice);
    EXPECT_GE(t.HighestPrice, t.LastPrice);
    EXPECT_EQ(t.SettlementPrice, DBL_MAX);
    EXPECT_LT(t.BidPrice1, t.AskPrice1);
    EXPECT_DOUBLE_EQ(t.AskPrice2 - t.AskPrice1, 1.0);  // rb ticks by 1
  }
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
  EXPECT_FALSE(spi_.WaitFor([](const Recorded& r) { return r.connected > 0; },
                            std::chrono::milliseconds(300)));
}

TEST_F(FrontClientTest, RefusedLoginIsAnsweredWithError3) {
  FrontConfig config = FastConfig();
  config.faults.refuse_login = true;
  StartFront(config);
  StartClient();
  LoginAndSubscribe({"rb2510"});
  ASSERT_TRUE(spi_.WaitFor([](const Recorded& r) { return !r.sub_answers.empty(); }));
  const Recorded r = spi_.Snapshot();
  EXPECT_EQ(r.login_errors[0], 3);
  EXPECT_EQ(r.sub_answers[0].error, 6);  // not logged in
  EXPECT_STREQ(api_->GetTradingDay(), "");  // no successful login yet
  EXPECT_EQ(front_->logins(), 0u);
}

}  // namespace
}  // namespace ctpsim
