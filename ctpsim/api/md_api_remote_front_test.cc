// The client against a ctpsim-front process started by the test harness (see
// testing/native_front.py): in the cross build this is the Windows client under wine
// talking to the Linux front. The port files are named by CTPSIM_FRONT_PORT_FILE (a plain
// front) and CTPSIM_FAULTY_FRONT_PORT_FILE (a front that drops every session after 20
// ticks); without them the tests are skipped.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "ThostFtdcMdApi.h"
#include "recording_spi.h"
#include "temp_dir.h"

namespace ctpsim {
namespace {

using testing::Recorded;

// "tcp://127.0.0.1:PORT" from the port file named by the variable; empty when unavailable.
std::string FrontAddressFrom(const char* variable) {
  const char* file = std::getenv(variable);
  if (file == nullptr) return "";
  std::ifstream in(file);
  int port = 0;
  if (!(in >> port) || port <= 0) return "";
  return "tcp://127.0.0.1:" + std::to_string(port);
}

class RemoteFrontTest : public ::testing::Test {
 protected:
  void Start(const std::string& address) {
    api_ = CThostFtdcMdApi::CreateFtdcMdApi(flow_.path().c_str());
    ASSERT_NE(api_, nullptr);
    spi_.api = api_;
    spi_.on_connected = [this] {
      CThostFtdcReqUserLoginField login{};
      api_->ReqUserLogin(&login, 1);
      char code[] = "rb2510";
      char* ids[] = {code};
      api_->SubscribeMarketData(ids, 1);
    };
    api_->RegisterSpi(&spi_);
    std::string a = address;
    api_->RegisterFront(a.data());
    api_->Init();
  }
  void TearDown() override {
    if (api_ != nullptr) api_->Release();
  }

  testing::TempDir flow_;
  testing::RecordingSpi spi_;
  CThostFtdcMdApi* api_ = nullptr;
};

TEST_F(RemoteFrontTest, LoginSubscriptionAndTicks) {
  const std::string address = FrontAddressFrom("CTPSIM_FRONT_PORT_FILE");
  if (address.empty()) GTEST_SKIP() << "no ctpsim-front process was started for this test";
  Start(address);
  ASSERT_TRUE(spi_.WaitFor([](const Recorded& r) { return r.ticks.size() >= 50; },
                           std::chrono::seconds(30)));
  const Recorded r = spi_.Snapshot();
  ASSERT_FALSE(r.logins.empty());
  EXPECT_EQ(r.login_errors[0], 0);
  EXPECT_STREQ(r.logins[0].TradingDay, "20250102");
  EXPECT_STREQ(api_->GetTradingDay(), "20250102");
  ASSERT_FALSE(r.sub_answers.empty());
  EXPECT_EQ(r.sub_answers[0].error, 0);
  EXPECT_TRUE(r.sub_answers[0].is_last);
  for (const CThostFtdcDepthMarketDataField& t : r.ticks) {
    EXPECT_STREQ(t.InstrumentID, "rb2510");
    EXPECT_STREQ(t.TradingDay, "20250102");
    EXPECT_GT(t.LastPrice, 0);
  }
}

TEST_F(RemoteFrontTest, ReconnectsAfterTheFrontDropsTheSession) {
  const std::string address = FrontAddressFrom("CTPSIM_FAULTY_FRONT_PORT_FILE");
  if (address.empty()) GTEST_SKIP() << "no faulty ctpsim-front process was started";
  Start(address);
  ASSERT_TRUE(spi_.WaitFor([](const Recorded& r) { return r.logins.size() >= 2; },
                           std::chrono::seconds(30)));
  const Recorded r = spi_.Snapshot();
  ASSERT_FALSE(r.disconnect_reasons.empty());
  EXPECT_EQ(r.disconnect_reasons[0], 0x1001);
  EXPECT_GE(r.connected, 2);
  EXPECT_GE(r.ticks.size(), 20u);
}

}  // namespace
}  // namespace ctpsim
