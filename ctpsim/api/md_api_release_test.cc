// Release: from inside callbacks (the object is freed after the callback returns, without a
// deadlock) and from another thread while ticks flow (no callback after it returns).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "ThostFtdcMdApi.h"
#include "front_simulator.h"
#include "recording_spi.h"
#include "temp_dir.h"

namespace ctpsim {
namespace {

using testing::Recorded;

// The 50 ms retry delay matters to the tests that expect no reconnection: they watch for 300 to
// 400 ms, long enough for a wrong retry to show.
FrontConfig BusyFront() {
  FrontConfig c;
  c.instruments = {"rb2510", "IF2501"};
  c.start = "20250102-09:30:00";
  c.speed = 500;
  c.heartbeat.reconnect_delay_ms = 50;
  return c;
}

// A test may release from a callback on the network thread, while TearDown runs on the test's
// thread. released_ decides who does it: exchange(true) returns false to the first caller alone,
// so the object is released once.
class ReleaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    front_ = std::make_unique<FrontSimulator>(BusyFront());
    ASSERT_TRUE(front_->Start(nullptr));
  }

  // Creates the API with hooks installed and starts it; logs in and subscribes on connect.
  void StartClient() {
    api_ = CThostFtdcMdApi::CreateFtdcMdApi(flow_.path().c_str());
    ASSERT_NE(api_, nullptr);
    spi_.keep_ticks = false;
    spi_.on_connected = [this] {
      // Once released, the object may already be deleted, so api_ must not be touched.
      if (released_.load()) return;
      CThostFtdcReqUserLoginField login{};
      api_->ReqUserLogin(&login, 1);
      char rb[] = "rb2510";
      char ifx[] = "IF2501";
      char* ids[] = {rb, ifx};
      api_->SubscribeMarketData(ids, 2);
    };
    api_->RegisterSpi(&spi_);
    std::string address = front_->address();
    api_->RegisterFront(address.data());
    api_->Init();
  }

  void TearDown() override {
    if (api_ != nullptr && !released_.exchange(true)) api_->Release();
  }

  // Releases from inside a callback exactly once.
  void ReleaseHere() {
    if (!released_.exchange(true)) api_->Release();
  }

  std::unique_ptr<FrontSimulator> front_;
  testing::TempDir flow_;
  testing::RecordingSpi spi_;
  CThostFtdcMdApi* api_ = nullptr;
  std::atomic<bool> released_{false};
};

TEST_F(ReleaseTest, FromInsideTheDisconnectCallback) {
  // Hooks are set before StartClient, because the network thread may call them as soon as Init has
  // run.
  spi_.on_disconnected = [this](int) { ReleaseHere(); };
  StartClient();
  ASSERT_TRUE(spi_.WaitFor([](const Recorded& r) { return r.ticks_seen >= 10; }));
  front_->DisconnectAll();
  ASSERT_TRUE(spi_.WaitFor([](const Recorded& r) { return r.disconnect_reasons.size() == 1; }));
  // The object is gone: no reconnection follows.
  EXPECT_FALSE(spi_.WaitFor([](const Recorded& r) { return r.connected >= 2; },
                            std::chrono::milliseconds(400)));
  EXPECT_TRUE(released_.load());
}

TEST_F(ReleaseTest, JoinReturnsOnceACallbackHasReleased) {
  spi_.on_disconnected = [this](int) { ReleaseHere(); };
  StartClient();
  ASSERT_TRUE(spi_.WaitFor([](const Recorded& r) { return r.ticks_seen >= 1; }));
  std::atomic<bool> joined{false};
  std::thread joiner([&] {
    api_->Join();
    joined = true;
  });
  // Lets the joiner get into Join while the object still exists; the release in the callback
  // deletes it, and Join then waits on state that outlives the object.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(joined.load());  // the network thread still runs
  front_->DisconnectAll();
  joiner.join();
  EXPECT_TRUE(joined.load());
  EXPECT_TRUE(released_.load());
}

TEST_F(ReleaseTest, FromInsideTheTickCallback) {
  spi_.on_tick = [this](const CThostFtdcDepthMarketDataField&) { ReleaseHere(); };
  StartClient();
  ASSERT_TRUE(spi_.WaitFor([](const Recorded& r) { return r.ticks_seen >= 1; }));
  // Ticks were queued behind the first one; none is delivered after Release.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // Notify gives false once released_ is set and the network thread then returns, so the count
  // stays at the tick that released.
  EXPECT_EQ(spi_.Snapshot().ticks_seen, 1u);
  // Releasing is not reported as a disconnect.
  EXPECT_TRUE(spi_.Snapshot().disconnect_reasons.empty());
}

TEST_F(ReleaseTest, FromInsideTheConnectCallback) {
  // StartClient would overwrite this hook with its login, so the test creates and starts the
  // object itself.
  spi_.on_connected = [this] { ReleaseHere(); };
  api_ = CThostFtdcMdApi::CreateFtdcMdApi(flow_.path().c_str());
  ASSERT_NE(api_, nullptr);
  api_->RegisterSpi(&spi_);
  std::string address = front_->address();
  api_->RegisterFront(address.data());
  api_->Init();
  ASSERT_TRUE(spi_.WaitFor([](const Recorded& r) { return r.connected == 1; }));
  EXPECT_FALSE(spi_.WaitFor([](const Recorded& r) { return r.connected >= 2; },
                            std::chrono::milliseconds(300)));
}

TEST_F(ReleaseTest, FromAnotherThreadWhileTicksFlow) {
  std::atomic<bool> returned{false};
  std::atomic<int> late_callbacks{0};
  spi_.on_tick = [&](const CThostFtdcDepthMarketDataField&) {
    if (returned.load()) ++late_callbacks;
  };
  StartClient();
  ASSERT_TRUE(spi_.WaitFor([](const Recorded& r) { return r.ticks_seen >= 50; }));
  // Set before the call, so that TearDown does not release a second time and a connect hook
  // running meanwhile leaves api_ alone.
  released_ = true;
  api_->Release();
  // Ticks delivered while Release is still at work are allowed; only those after it returned count
  // as late.
  returned = true;
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(late_callbacks.load(), 0);
}

TEST(ReleaseWithoutInit, FreesAtOnceAndJoinReturns) {
  testing::TempDir flow;
  CThostFtdcMdApi* api = CThostFtdcMdApi::CreateFtdcMdApi(flow.path().c_str());
  ASSERT_NE(api, nullptr);
  EXPECT_EQ(api->Join(), 0);  // never started: nothing to wait for
  api->Release();
}

TEST(ReleaseWithoutInit, InitTwiceThenRelease) {
  testing::TempDir flow;
  CThostFtdcMdApi* api = CThostFtdcMdApi::CreateFtdcMdApi(flow.path().c_str());
  ASSERT_NE(api, nullptr);
  // No front is registered, so Release has to end a network thread that has no connection.
  api->Init();
  api->Init();  // no second thread, no harm
  api->Release();
}

}  // namespace
}  // namespace ctpsim
