// Bad input to the service object while it is logged in to a simulated front: instrument
// arrays with null, empty, overlong and path-like entries, counts below one, tick formats
// outside 1-5 and flush intervals at the ends of the 32-bit range.
#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "front_simulator.h"
#include "core/host_memory.h"
#include "core/messages.h"
#include "service/session_state.h"
#include "tests/integration/bad_input_fixture.h"

namespace torva::testing {
namespace {

constexpr const char* kTradingDay = "20250102";

class LiveBadInputTest : public BadInputTest {
 protected:
  LiveBadInputTest() : BadInputTest(/*instant_sleep=*/false) {}

  void SetUp() override {
    ctpsim::FrontConfig config;
    config.instruments = {"rb2510", "IF2501"};
    config.start = std::string(kTradingDay) + "-09:00:00";
    config.speed = 100;
    front_ = std::make_unique<ctpsim::FrontSimulator>(config);
    std::string error;
    ASSERT_TRUE(front_->Start(&error)) << error;
  }
  void TearDown() override {
    BadInputTest::TearDown();
    front_->Stop();
  }

  // Init with `format`, Connect and a successful login.
  void LogIn(int32_t format) {
    const size_t logins = host_.Count(kEventLogin);
    ASSERT_TRUE(InitSucceeded(InitDefault(format)));
    ASSERT_EQ(service_->Connect(front_->address().c_str()), 0);
    ASSERT_TRUE(host_.WaitForCount(kEventLogin, logins + 1));
    ASSERT_TRUE(TheSession().logged_in.load());
  }

  int32_t SubscribeRb() {
    char code[] = "rb2510";
    char* codes[] = {code};
    return service_->SubscribeMarketData(codes, 1);
  }

  std::unique_ptr<ctpsim::FrontSimulator> front_;
};

TEST_F(LiveBadInputTest, InstrumentArrays) {
  ASSERT_NO_FATAL_FAILURE(LogIn(1));
  char code[] = "rb2510";
  char* one[] = {code};
  for (int slot = 6; slot <= 9; ++slot) {
    for (auto [codes, count] : {std::pair<char**, int32_t>{nullptr, 1},
                                {one, 0},
                                {one, -1},
                                {one, INT32_MIN},
                                {nullptr, INT32_MAX}}) {
      SCOPED_TRACE(count);
      host_.Clear();
      EXPECT_EQ(CallSubscriptionSlot(slot, codes, count), -1);
      EXPECT_TRUE(Messages().empty());
    }
  }

  // Entries the front cannot know, next to one it does: each slot hands them on, the
  // responses report the bad ones, and the good one's ticks flow.
  std::string empty, huge = Text(4096), just_over = Text(81), path = "../" + EscapeToken();
  char* mixed[] = {nullptr, empty.data(), huge.data(), just_over.data(), path.data(), code};
  const int32_t responses[] = {kEventSubscribed, kEventUnsubscribed, kEventQuoteSubscribed,
                               kEventUnsubscribed};
  for (size_t s = 0; s < 4; ++s) {
    SCOPED_TRACE(s);
    const size_t before = host_.Count(responses[s]);
    EXPECT_EQ(CallSubscriptionSlot(6 + static_cast<int>(s), mixed, 6), 0);
    EXPECT_TRUE(host_.WaitForCount(responses[s], before + 6));
  }
  const size_t ticks = host_.Count(kEventTick);
  ASSERT_EQ(SubscribeRb(), 0);
  EXPECT_TRUE(host_.WaitForCount(kEventTick, ticks + 3));
}

TEST_F(LiveBadInputTest, TickFormatsOutsideOneToFiveDeliverTheFixedRecord) {
  for (int32_t format : {0, 6, -1, INT32_MIN, INT32_MAX}) {
    SCOPED_TRACE(format);
    host_.set_tick_format(1);
    ASSERT_NO_FATAL_FAILURE(LogIn(format));
    host_.Clear();
    ASSERT_EQ(SubscribeRb(), 0);
    ASSERT_TRUE(host_.WaitForCount(kEventTick, 1));
    for (const RecordedEvent& e : host_.events()) {
      if (e.code != kEventTick) continue;
      EXPECT_EQ(e.text, "rb2510");
      ASSERT_EQ(e.record.size(), sizeof(DeliveredTick));
      const auto* record = reinterpret_cast<const DeliveredTick*>(e.record.data());
      EXPECT_STREQ(record->InstrumentID, "rb2510");
    }
  }
}

TEST_F(LiveBadInputTest, FlushIntervalsAtTheEndsOfTheRangeKeepTicksUntilTheClose) {
  service_->SetSaveMode(2, 0);
  size_t recorded = 0;
  for (int32_t seconds : {INT32_MAX, INT32_MIN}) {
    SCOPED_TRACE(seconds);
    service_->SetTickFlushInterval(seconds);
    ASSERT_NO_FATAL_FAILURE(LogIn(1));
    ASSERT_EQ(SubscribeRb(), 0);
    ASSERT_TRUE(host_.WaitForCount(kEventRecordedTick, 5));
    TickData* out = nullptr;
    EXPECT_EQ(service_->GetTicks("rb2510", kTradingDay, 0, &out), static_cast<int32_t>(recorded))
        << "written before the close";
    ReleaseMdMemory(out);
    ASSERT_EQ(service_->Release(), 0);  // the close writes what is pending
    recorded += host_.Count(kEventRecordedTick);
    host_.Clear();
    EXPECT_EQ(service_->GetTicks("rb2510", kTradingDay, 0, &out), static_cast<int32_t>(recorded));
    ReleaseMdMemory(out);
  }
  service_->SetSaveMode(0, 0);
  service_->SetTickFlushInterval(0);
}

TEST_F(LiveBadInputTest, UnknownSaveModesRecordWithoutFiles) {
  // Outside 0-4 both modes are stored as 1: records are made and handed to the host, and
  // no tick file and no completed bar is written. (Ending the session still writes the
  // open bars to their binary files, whatever the mode.)
  EXPECT_EQ(service_->SetSaveMode(INT32_MAX, -5), 1);
  ASSERT_NO_FATAL_FAILURE(LogIn(1));
  ASSERT_EQ(SubscribeRb(), 0);
  ASSERT_TRUE(host_.WaitForCount(kEventRecordedTick, 20));
  ASSERT_TRUE(host_.WaitForCount(kEventBar5s, 1));
  ASSERT_EQ(service_->Release(), 0);
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(Path("data"), ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    const std::string relative = it->path().string().substr(Path("data").size() + 1);
    EXPECT_EQ(relative.rfind("KLineBinary", 0), 0u) << "written in mode 1: " << relative;
    EXPECT_EQ(it->path().filename().string().find(kTradingDay), std::string::npos)
        << "a completed bar written in mode 1: " << relative;
  }
  service_->SetSaveMode(0, 0);
}

}  // namespace
}  // namespace torva::testing
