// A host callback that is slow, or blocked for a while, on the API's thread. The host's
// own thread keeps working meanwhile (no slot waits for the callback), no tick is lost
// (the vendor's thread delivers the backlog once the callback is quick again), and every
// tick reported as recorded is in the tick file. Release from another thread waits for a
// blocked callback instead of pulling the session away under it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "service/session_state.h"
#include "tests/faults/service_against_front.h"

namespace torva::testing {
namespace {

class SlowHostTest : public ServiceAgainstFront {
 protected:
  // Blocks the callback of the first tick until Open(); later ticks sleep `delay_ms_`.
  void InstallSlowCallback() {
    host_.set_on_event([this](const RecordedEvent& e) {
      if (e.code != kEventTick) return;
      std::unique_lock<std::mutex> lock(gate_mutex_);
      if (!gate_used_) {
        gate_used_ = true;
        blocked_.store(true);
        gate_.wait(lock, [this] { return gate_open_; });
        blocked_.store(false);
        return;
      }
      lock.unlock();
      std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms_.load()));
    });
  }
  void Open() {
    std::lock_guard<std::mutex> lock(gate_mutex_);
    gate_open_ = true;
    gate_.notify_all();
  }

  std::mutex gate_mutex_;
  std::condition_variable gate_;
  bool gate_used_ = false;
  bool gate_open_ = false;
  std::atomic<bool> blocked_{false};
  std::atomic<int> delay_ms_{20};
};

TEST_F(SlowHostTest, HostThreadGoesOnAndNoTickIsLost) {
  ctpsim::FrontConfig config = DefaultConfig();
  config.speed = 50;                                    // a tick every 10 ms
  config.end = std::string(kTradingDay) + "-09:00:40";  // 80 ticks, then quiet
  config.wait_for_subscriber = true;  // the 40 simulated seconds start with the subscription
  ASSERT_NO_FATAL_FAILURE(StartFront(config));
  service_->SetSaveMode(2, 1);
  InstallSlowCallback();
  ASSERT_NO_FATAL_FAILURE(InitAndLogIn());
  ASSERT_EQ(Subscribe(), 0);

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!blocked_.load() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(blocked_.load()) << "the first tick's callback never came";

  // While the API's thread is stuck in the host, every slot of the host's thread returns.
  EXPECT_EQ(service_->SetSaveMode(2, 1), 1);
  service_->SetTickFlushInterval(0);
  EXPECT_STRNE(service_->GetVersion(), nullptr);
  EXPECT_STRNE(service_->GetTradingDay(), nullptr);
  EXPECT_GE(StoredTicks(), 0);
  KlineData* bars = nullptr;
  EXPECT_EQ(service_->GetKlines(kInstrument, nullptr, "min1", 0, &bars), 0);
  char code[] = "rb2510";
  char* codes[] = {code};
  EXPECT_EQ(service_->UnSubscribeForQuoteRsp(codes, 1), 0);
  EXPECT_TRUE(blocked_.load()) << "the checks above ran while the callback was blocked";
  Open();

  // Slow (20 ms a tick against one every 10 ms) until the market ends, then quick.
  const auto end_deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!front_->finished() && std::chrono::steady_clock::now() < end_deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(front_->finished());
  delay_ms_.store(0);
  const size_t sent = static_cast<size_t>(front_->ticks_sent());
  EXPECT_GE(sent, 60u) << "the market of 40 s sends a tick every 500 ms";
  EXPECT_TRUE(host_.WaitForCount(kEventTick, sent)) << "the backlog arrives";
  ASSERT_EQ(service_->Release(), 0);
  EXPECT_EQ(host_.Count(kEventTick), sent);
  EXPECT_EQ(host_.Count(kEventRecordedTick), sent);
  EXPECT_EQ(StoredTicks(), static_cast<int32_t>(sent));
  host_.set_on_event(nullptr);
}


TEST_F(SlowHostTest, ReleaseWaitsForABlockedCallbackAndEndsCleanly) {
  ASSERT_NO_FATAL_FAILURE(StartFront());
  service_->SetSaveMode(2, 2);
  InstallSlowCallback();
  ASSERT_NO_FATAL_FAILURE(InitAndLogIn());
  ASSERT_EQ(Subscribe(), 0);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!blocked_.load() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(blocked_.load());

  // Release from another host thread while the callback is stuck: it waits for the
  // callback (the API object ends its thread), then ends the session.
  std::atomic<int32_t> released{1};
  std::thread releaser([&] { released.store(service_->Release()); });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(released.load(), 1) << "Release returned while a callback was still running";
  Open();
  releaser.join();
  EXPECT_EQ(released.load(), 0);
  EXPECT_EQ(service_->Release(), -1);
  EXPECT_EQ(StoredTicks(), static_cast<int32_t>(host_.Count(kEventRecordedTick)));
  host_.set_on_event(nullptr);
}

}  // namespace
}  // namespace torva::testing
