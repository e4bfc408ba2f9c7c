// The session against the simulator under load (also run under ThreadSanitizer): the host
// releases, rebuilds and re-initialises while ticks flow on the client's thread, and the
// front drops the connection while the host releases.
#include <chrono>
#include <thread>

#include "dispatch/custom_md_spi.h"
#include "core/messages.h"
#include "service/session_control.h"
#include "tests/integration/session_against_front.h"

namespace torva::testing {
namespace {

using namespace std::chrono_literals;

class SessionThreadedIntegrationTest : public SessionAgainstFront {
 protected:
  static ctpsim::FrontConfig FastConfig() {
    ctpsim::FrontConfig config = DefaultConfig();
    config.speed = 1000;
    return config;
  }
  void WaitForMoreTicks(size_t more) {
    const size_t before = host_.Count(kEventTick);
    ASSERT_TRUE(host_.WaitForCount(kEventTick, before + more));
  }
};

TEST_F(SessionThreadedIntegrationTest, TicksFlowWhileTheHostReleasesRebuildsAndReinitialises) {
  session_.settings.tick_save_mode = 1;
  session_.settings.bar_save_mode = 1;
  StartFront(FastConfig());
  InitAndLogIn(1);
  ASSERT_EQ(Subscribe({"rb2510", "IF2501"}), 0);
  for (int round = 0; round < 6; ++round) {
    WaitForMoreTicks(5);
    switch (round % 3) {
      case 0:
        ASSERT_EQ(SessionReConnect(session_, nullptr), 0);
        break;
      case 1:
        InitAndLogIn(1);
        break;
      case 2:
        ASSERT_EQ(SessionRelease(session_), 0);
        InitAndLogIn(1);
        break;
    }
    ASSERT_TRUE(WaitUntil([this] { return session_.logged_in.load(); }));
    ASSERT_EQ(Subscribe({"rb2510", "IF2501"}), 0);
  }
  WaitForMoreTicks(5);
  EXPECT_EQ(SessionRelease(session_), 0);
}

TEST_F(SessionThreadedIntegrationTest, DisconnectRacingReleaseReleasesTheApiOnce) {
  StartFront(FastConfig());
  for (int round = 0; round < 8; ++round) {
    host_.Clear();
    InitAndLogIn(2);
    ASSERT_EQ(Subscribe({"rb2510"}), 0);
    WaitForMoreTicks(2);
    std::thread dropper([this] { front_->DisconnectAll(); });
    if (round % 2 == 1) std::this_thread::sleep_for(std::chrono::microseconds(200 * round));
    const int32_t released = SessionRelease(session_);
    dropper.join();
    ASSERT_TRUE(released == 0 || released == -1) << released;
    // Either the host took the object (handler gone) or the disconnect did (handler kept,
    // the disconnect reported); a second Release finds nothing.
    if (released == -1) {
      EXPECT_NE(session_.handler.load(), nullptr);
      EXPECT_TRUE(host_.WaitForCount(kEventDisconnected, 1));
    } else {
      EXPECT_EQ(session_.handler.load(), nullptr);
    }
    EXPECT_EQ(SessionRelease(session_), -1);
    EXPECT_EQ(session_.api.load(), nullptr);
  }
}

}  // namespace
}  // namespace torva::testing
