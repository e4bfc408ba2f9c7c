// The session against a client library that behaves as the vendor's may: the bundled
// substitute in its test habits (set for this program by CTest), where Release takes
// 300 ms while callbacks go on, Release on the library's own callback thread ends the
// process, and a request from a host thread waits for as long as a callback runs. A
// disconnect, Release, ReConnect and DeleteMdClass from host threads and from inside the
// callbacks must neither deadlock nor release anything on the library's thread.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "dispatch/custom_md_spi.h"
#include "service/session_control.h"
#include "tests/integration/session_against_front.h"
#include "testing/watchdog.h"

namespace torva::testing {
namespace {

using namespace std::chrono_literals;

class SessionVendorHabitsTest : public SessionAgainstFront {
 protected:
  void SetUp() override {
    if (std::getenv("CTPSIM_STRICT_THREADS") == nullptr) {
      GTEST_SKIP() << "the substitute's habits are set by CTest (CTPSIM_STRICT_THREADS)";
    }
    ctpsim::FrontConfig config = DefaultConfig();
    config.speed = 1000;
    StartFront(config);
  }
  void WaitForMoreTicks(size_t more) {
    const size_t before = host_.Count(kEventTick);
    ASSERT_TRUE(host_.WaitForCount(kEventTick, before + more));
  }
  void SubscribeAndSeeTicks() {
    ASSERT_EQ(Subscribe({"rb2510", "IF2501"}), 0);
    WaitForMoreTicks(3);
  }
  // Runs `op` inside the first event `code` from now; returns its result once it ran.
  int32_t InsideNext(int32_t code, std::function<int32_t()> op) {
    std::atomic<int32_t> result{-100};
    std::atomic<bool> fired{false};
    host_.set_on_event([&](const RecordedEvent& e) {
      if (e.code == code && !fired.exchange(true)) result = op();
    });
    return WaitAndClear(fired, result);
  }
  int32_t WaitAndClear(std::atomic<bool>& fired, std::atomic<int32_t>& result) {
    EXPECT_TRUE(WaitUntil([&] { return fired.load() && result.load() != -100; }));
    host_.set_on_event(nullptr);
    return result.load();
  }
  void ExpectIdle() {
    EXPECT_EQ(session_.api.load(), nullptr);
    EXPECT_FALSE(session_.api_created.load());
    EXPECT_FALSE(session_.logged_in.load());
  }
};

TEST_F(SessionVendorHabitsTest, ReleaseInsideTheDisconnectThenTheHostRebuilds) {
  Watchdog watchdog("release inside the disconnect", 60s);
  InitAndLogIn(1);
  SubscribeAndSeeTicks();
  std::atomic<int32_t> result{-100};
  std::atomic<bool> fired{false};
  host_.set_on_event([&](const RecordedEvent& e) {
    if (e.code == kEventDisconnected && !fired.exchange(true)) result = SessionRelease(session_);
  });
  front_->DisconnectAll();
  EXPECT_EQ(WaitAndClear(fired, result), 0);
  ExpectIdle();
  EXPECT_EQ(session_.handler.load(), nullptr);
  // The object, still alive until the host's next call, reconnects by itself: nothing of it
  // reaches the host.
  const size_t connects = host_.Count(kEventFrontConnected);
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(host_.Count(kEventFrontConnected), connects);
  InitAndLogIn(1);  // releases the handed-over object (300 ms) on this thread first
  SubscribeAndSeeTicks();
  EXPECT_EQ(SessionRelease(session_), 0);
}

TEST_F(SessionVendorHabitsTest, ReleaseInsideATickAndDeleteInsideTheLogin) {
  Watchdog watchdog("release inside a tick, delete inside the login", 60s);
  InitAndLogIn(1);
  ASSERT_EQ(Subscribe({"rb2510"}), 0);
  EXPECT_EQ(InsideNext(kEventTick, [this] { return SessionRelease(session_); }), 0);
  ExpectIdle();

  // DeleteMdClass inside the login response: the object goes, the handler stays.
  std::atomic<int32_t> result{-100};
  std::atomic<bool> fired{false};
  host_.set_on_event([&](const RecordedEvent& e) {
    if (e.code == kEventLogin && !fired.exchange(true)) {
      SessionEndApi(session_);
      result = 0;
    }
  });
  ASSERT_GT(Init(1), 0);
  ASSERT_EQ(SessionConnect(session_, front_->address().c_str()), 0);
  EXPECT_EQ(WaitAndClear(fired, result), 0);
  ExpectIdle();
  EXPECT_NE(session_.handler.load(), nullptr);
  EXPECT_EQ(SessionConnect(session_, nullptr), -1);  // releases the object first

  ASSERT_EQ(SessionReConnect(session_, nullptr), 0);
  ASSERT_TRUE(WaitUntil([this] { return session_.logged_in.load(); }));
  SubscribeAndSeeTicks();
  EXPECT_EQ(SessionRelease(session_), 0);
}

// A host thread's call into the API object waits for the vendor's thread, which is busy
// with the disconnect: the disconnect must not wait for that call in turn.
TEST_F(SessionVendorHabitsTest, AVendorCallWaitingForTheDisconnectDoesNotDeadlockIt) {
  Watchdog watchdog("a vendor call waiting for the disconnect", 60s);
  InitAndLogIn(1);
  SubscribeAndSeeTicks();
  std::thread caller;
  std::atomic<bool> caller_done{false};
  std::atomic<int32_t> result{-100};
  std::atomic<bool> fired{false};
  host_.set_on_event([&](const RecordedEvent& e) {
    if (e.code != kEventDisconnected || fired.exchange(true)) return;
    caller = std::thread([&] {
      SessionTradingDay(session_);
      caller_done = true;
    });
    std::this_thread::sleep_for(100ms);  // the caller is inside its call by now, waiting
    result = 0;
  });
  front_->DisconnectAll();
  EXPECT_EQ(WaitAndClear(fired, result), 0);
  EXPECT_TRUE(WaitUntil([&] { return caller_done.load(); }));
  caller.join();
  ASSERT_EQ(SessionReConnect(session_, nullptr), 0);
  ASSERT_TRUE(WaitUntil([this] { return session_.logged_in.load(); }));
  SubscribeAndSeeTicks();
  EXPECT_EQ(SessionRelease(session_), 0);
}

// Connect made inside a callback while a host thread's ReConnect, holding the session
// lock, releases the API object that runs the callback (and so waits for it): Connect
// gives up with -1 instead of waiting for the lock.
TEST_F(SessionVendorHabitsTest, ConnectInsideACallbackWhileTheHostRebuilds) {
  Watchdog watchdog("Connect inside a callback while the host rebuilds", 60s);
  InitAndLogIn(1);
  ASSERT_EQ(Subscribe({"rb2510"}), 0);
  std::atomic<bool> in_callback{false};
  std::atomic<int32_t> result{-100};
  std::atomic<bool> fired{false};
  host_.set_on_event([&](const RecordedEvent& e) {
    if (e.code != kEventTick || fired.exchange(true)) return;
    in_callback = true;
    std::this_thread::sleep_for(200ms);  // the host's ReConnect holds the lock by now
    result = SessionConnect(session_, nullptr);
  });
  ASSERT_TRUE(WaitUntil([&] { return in_callback.load(); }));
  EXPECT_EQ(SessionReConnect(session_, nullptr), 0);
  EXPECT_EQ(WaitAndClear(fired, result), -1);
  ASSERT_TRUE(WaitUntil([this] { return session_.logged_in.load(); }));
  SubscribeAndSeeTicks();
  EXPECT_EQ(SessionRelease(session_), 0);
}

// Host threads keep calling into the API object (each call waits while a callback runs)
// while the front drops the connection, the host rebuilds, deletes and releases.
TEST_F(SessionVendorHabitsTest, DisconnectsWhileHostThreadsCallTheApi) {
  Watchdog watchdog("disconnects while host threads call the API", 90s);
  InitAndLogIn(1);
  SubscribeAndSeeTicks();
  std::atomic<bool> stop{false};
  std::thread caller([&] {
    char code[] = "rb2510";
    char* codes[] = {code};
    while (!stop.load()) {
      SessionSubscribe(session_, Subscription::kMarketData, codes, 1);
      SessionTradingDay(session_);
      std::this_thread::sleep_for(1ms);
    }
  });
  for (int round = 0; round < 3; ++round) {
    const size_t drops = host_.Count(kEventDisconnected);
    front_->DisconnectAll();
    ASSERT_TRUE(host_.WaitForCount(kEventDisconnected, drops + 1));
    ASSERT_TRUE(WaitUntil([this] { return session_.api.load() == nullptr; }));
    if (round == 1) SessionEndApi(session_);  // DeleteMdClass finds nothing, completes the drop
    ASSERT_EQ(SessionReConnect(session_, nullptr), 0);
    ASSERT_TRUE(WaitUntil([this] { return session_.logged_in.load(); }));
    SubscribeAndSeeTicks();
  }
  SessionEndApi(session_);  // DeleteMdClass from the host while ticks flow and calls go on
  ASSERT_EQ(SessionReConnect(session_, nullptr), 0);
  ASSERT_TRUE(WaitUntil([this] { return session_.logged_in.load(); }));
  SubscribeAndSeeTicks();
  EXPECT_EQ(SessionRelease(session_), 0);
  stop = true;
  caller.join();
}

}  // namespace
}  // namespace torva::testing
