// The session under threads (also run under ThreadSanitizer): ticks flow on an API
// thread while the host releases, rebuilds and re-initialises the session, and a
// disconnect races with Release. Every API object must be released exactly once.
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <thread>

#include "dispatch/custom_md_spi.h"
#include "service/session_control.h"
#include "service/session_test_fakes.h"

namespace torva::testing {
namespace {

using namespace std::chrono_literals;

// An API object with its own thread, as the vendor's: Init starts the thread, which
// connects, then delivers ticks until the object is released; after `disconnect_after`
// ticks (0: never) it reports a lost connection instead. Release from another thread
// stops and joins the thread; from inside a callback the thread frees the object once
// the callback has returned.
class ThreadedFakeApi final : public CThostFtdcMdApi {
 public:
  ThreadedFakeApi(std::shared_ptr<FakeApiLog> log, int disconnect_after)
      : log_(std::move(log)), disconnect_after_(disconnect_after) {}

  void Release() override {
    log_->releases.fetch_add(1);
    stop_.store(true);
    if (thread_.joinable() && thread_.get_id() == std::this_thread::get_id()) {
      self_delete_ = true;  // the thread frees the object after the callback
      return;
    }
    if (thread_.joinable()) thread_.join();
    delete this;
  }
  void Init() override {
    log_->inits.fetch_add(1);
    thread_ = std::thread([this] { Run(); });
  }
  int Join() override { return 0; }
  const char* GetTradingDay() override { return "20260105"; }
  void RegisterFront(char*) override {}
  void RegisterNameServer(char*) override {}
  void RegisterFensUserInfo(CThostFtdcFensUserInfoField*) override {}
  void RegisterSpi(CThostFtdcMdSpi* spi) override { spi_ = spi; }
  int SubscribeMarketData(char**, int) override { return 0; }
  int UnSubscribeMarketData(char**, int) override { return 0; }
  int SubscribeForQuoteRsp(char**, int) override { return 0; }
  int UnSubscribeForQuoteRsp(char**, int) override { return 0; }
  int ReqUserLogin(CThostFtdcReqUserLoginField*, int) override { return 0; }
  int ReqUserLogout(CThostFtdcUserLogoutField*, int) override { return 0; }
  int ReqQryMulticastInstrument(CThostFtdcQryMulticastInstrumentField*, int) override {
    return 0;
  }

 private:
  ~ThreadedFakeApi() = default;

  void Run() {
    CThostFtdcDepthMarketDataField tick{};
    std::strcpy(tick.TradingDay, "20260105");
    std::strcpy(tick.InstrumentID, "rb2510");
    std::strcpy(tick.UpdateTime, "09:30:00");
    spi_->OnFrontConnected();
    CThostFtdcRspUserLoginField login{};
    if (!stop_.load()) spi_->OnRspUserLogin(&login, nullptr, 1, true);
    for (int sent = 0; !stop_.load(); ++sent) {
      if (disconnect_after_ > 0 && sent == disconnect_after_) {
        spi_->OnFrontDisconnected(0x1001);
        break;
      }
      tick.LastPrice = 3500 + sent % 10;
      tick.UpdateMillisec = (sent % 2) * 500;
      spi_->OnRtnDepthMarketData(&tick);
      std::this_thread::sleep_for(50us);
    }
    if (self_delete_) {
      thread_.detach();
      delete this;
    }
  }

  std::shared_ptr<FakeApiLog> log_;
  const int disconnect_after_;
  CThostFtdcMdSpi* spi_ = nullptr;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  bool self_delete_ = false;  // API thread only
};

class ThreadedVendor final : public VendorApi {
 public:
  CThostFtdcMdApi* CreateMdApi(const char*, std::string*) override {
    log->created.fetch_add(1);
    return new ThreadedFakeApi(log, disconnect_after.load());
  }
  bool Load(std::string*) override { return true; }
  const char* ApiVersion() override { return "v6.7.11_threaded-fake"; }

  std::shared_ptr<FakeApiLog> log = std::make_shared<FakeApiLog>();
  std::atomic<int> disconnect_after{0};
};

class SessionThreadedTest : public SessionTest {
 protected:
  SessionThreadedTest() {
    session_.vendor = &threaded_;
    // The front wait pauses briefly for real, so the API thread can connect.
    on_sleep_ = [](int) { std::this_thread::sleep_for(1ms); };
  }
  ~SessionThreadedTest() override {
    SessionRelease(session_);
    delete session_.handler.exchange(nullptr);
    session_.vendor = &vendor_;
  }
  void ExpectEveryObjectReleasedOnce() {
    EXPECT_EQ(threaded_.log->releases.load(), threaded_.log->created.load());
  }

  ThreadedVendor threaded_;
};

TEST_F(SessionThreadedTest, TicksFlowWhileTheHostReleasesRebuildsAndReinitialises) {
  session_.settings.tick_save_mode = 1;
  session_.settings.bar_save_mode = 1;
  ASSERT_NE(InitSession(1), 0);
  ASSERT_EQ(SessionConnect(session_, "tcp://127.0.0.1:40003"), 0);
  for (int round = 0; round < 30; ++round) {
    const size_t ticks_before = host_.Count(kEventTick);
    ASSERT_TRUE(host_.WaitForCount(kEventTick, ticks_before + 5));
    switch (round % 3) {
      case 0:
        EXPECT_EQ(SessionReConnect(session_, nullptr), 0);
        break;
      case 1:
        EXPECT_NE(InitSession(1), 0);
        EXPECT_EQ(SessionConnect(session_, nullptr), 0);
        break;
      case 2:
        EXPECT_EQ(SessionRelease(session_), 0);
        EXPECT_EQ(SessionRelease(session_), -1);
        EXPECT_NE(InitSession(1), 0);
        EXPECT_EQ(SessionConnect(session_, nullptr), 0);
        break;
    }
  }
  EXPECT_EQ(SessionRelease(session_), 0);
  ExpectEveryObjectReleasedOnce();
}

TEST_F(SessionThreadedTest, DisconnectRacingReleaseReleasesTheApiOnce) {
  int released_by_host = 0;
  for (int round = 0; round < 60; ++round) {
    threaded_.disconnect_after = 1 + round % 7;
    ASSERT_NE(InitSession(2), 0);
    // The object may connect, log in and drop before Connect sees the front (-3), or be
    // gone before the login is sent (-1); the race with Release is the point.
    const int32_t connected = SessionConnect(session_, "tcp://127.0.0.1:40004");
    ASSERT_TRUE(connected == 0 || connected == -3 || connected == -1) << connected;
    if (round % 2 == 1) std::this_thread::sleep_for(std::chrono::microseconds(50 * (round % 5)));
    const int32_t result = SessionRelease(session_);
    ASSERT_TRUE(result == 0 || result == -1) << result;
    if (result == 0) {
      ++released_by_host;
      EXPECT_EQ(session_.handler.load(), nullptr);
    } else {
      EXPECT_NE(session_.handler.load(), nullptr);  // kept by the disconnect
    }
    // Whoever took it, the object is gone before the next round starts: a disconnect
    // that took it hands its release over to the host's next call (made here).
    for (int i = 0; i < 2000 && threaded_.log->releases.load() < threaded_.log->created.load();
         ++i) {
      SessionCompleteHandOvers(session_);
      std::this_thread::sleep_for(1ms);
    }
    ExpectEveryObjectReleasedOnce();
  }
  RecordProperty("released_by_host", released_by_host);
}

// SetFrontAddress takes no session lock: a host thread setting addresses while another
// connects and rebuilds must leave whole addresses only (and no race under
// ThreadSanitizer on the stored text).
TEST_F(SessionThreadedTest, SetFrontAddressRacesConnectAndReConnect) {
  const std::string first = "tcp://127.0.0.1:40005";
  const std::string second = "tcp://127.0.0.1:40006/a-longer-address-of-the-second-front";
  ASSERT_NE(InitSession(1), 0);
  std::atomic<bool> stop{false};
  std::thread setter([&] {
    for (int i = 0; !stop.load(); ++i) {
      SessionSetFrontAddress(session_, (i % 2 == 0 ? first : second).c_str());
    }
  });
  EXPECT_EQ(SessionConnect(session_, nullptr), 0);
  for (int round = 0; round < 10; ++round) {
    EXPECT_EQ(SessionReConnect(session_, nullptr), 0);
    EXPECT_EQ(SessionConnect(session_, nullptr), 0);
    const std::string stored = session_.FrontAddress();
    EXPECT_TRUE(stored == first || stored == second) << stored;
  }
  stop = true;
  setter.join();
  EXPECT_EQ(SessionRelease(session_), 0);
  ExpectEveryObjectReleasedOnce();
}

// A disconnect callback still running on the API's thread when the host re-initialises:
// the old handler is destroyed only once the callback has left it. Destroying it earlier
// shows as a use-after-free (AddressSanitizer) or a race (ThreadSanitizer) when the
// callback goes on with its message.
TEST_F(SessionTest, HandlerIsDestroyedOnlyAfterACallbackInProgress) {
  ASSERT_NE(InitSession(), 0);
  CThostFtdcMdSpi* old_handler = vendor_.log->Spi();
  std::mutex gate_mutex;
  std::condition_variable gate;
  bool in_callback = false;
  bool open = false;
  std::atomic<bool> opened{false};
  host_.set_on_event([&](const RecordedEvent& event) {
    if (event.code != kEventDisconnected) return;
    std::unique_lock<std::mutex> lock(gate_mutex);
    in_callback = true;
    gate.notify_all();
    gate.wait(lock, [&] { return open; });
  });
  std::thread api_thread([&] {
    old_handler->OnFrontDisconnected(0x1001);
  });
  {
    std::unique_lock<std::mutex> lock(gate_mutex);
    gate.wait(lock, [&] { return in_callback; });
  }
  std::thread opener([&] {
    std::this_thread::sleep_for(50ms);
    std::lock_guard<std::mutex> lock(gate_mutex);
    opened = true;
    open = true;
    gate.notify_all();
  });
  EXPECT_NE(InitSession(), 0);  // destroys the old handler: must wait for the callback
  EXPECT_TRUE(opened.load());
  opener.join();
  api_thread.join();
  host_.set_on_event(nullptr);
  EXPECT_EQ(vendor_.log->releases.load(), 1);  // Init took the object; the callback found none
}

}  // namespace
}  // namespace torva::testing
