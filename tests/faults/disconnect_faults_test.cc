// The front drops the connection a hundred times while ticks flow; the host rebuilds with
// ReConnect each time and subscribes again. Every drop is reported (event 74404 and its
// message), every rebuild succeeds, and at the end every tick and 5-second bar reported to
// the host is in the files (binary, or XML and JSON documents that still parse after a
// hundred closes and reopenings), and no file descriptor is left behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <set>
#include <thread>

#include "platform/platform.h"
#include "core/messages.h"
#include "service/session_state.h"
#include "tests/faults/service_against_front.h"

namespace torva::testing {
namespace {

// TORVA_DISCONNECTS overrides the number of drops (a longer run by hand).
int Drops() {
  const char* text = std::getenv("TORVA_DISCONNECTS");
  return text != nullptr && std::atoi(text) > 0 ? std::atoi(text) : 100;
}

size_t CountEvents(const RecordingHost& host, int32_t code) {
  size_t count = 0;
  for (const RecordedEvent& e : host.events()) count += e.code == code && e.text == "rb2510";
  return count;
}

// Parameter: the storage mode of ticks and bars (2 binary, 3 XML, 4 JSON). Each drop
// closes the text documents and the next session reopens them.
class DisconnectFaultTest : public ServiceAgainstFront,
                            public ::testing::WithParamInterface<int32_t> {
 protected:
  void SetUp() override {
    // The front waits poll every 100 ms; 10 ms pauses keep a hundred rebuilds short
    // (the waits still allow a second for the front).
    platform::Hooks hooks;
    hooks.sleep = [](int ms) {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::min(ms, 10)));
    };
    platform::SetHooks(std::move(hooks));
  }
  void TearDown() override { platform::ResetHooks(); }
};

TEST_P(DisconnectFaultTest, HundredDropsEachRebuiltWithReConnect) {
  const int32_t mode = GetParam();
  const int descriptors_before = OpenFileDescriptors();
  ASSERT_NO_FATAL_FAILURE(StartFront());
  service_->SetSaveMode(mode, mode);
  // Binary: ticks wait until a store closes (a drop or the end). The text forms are
  // written tick by tick: a close writes what waits to the binary file, not to them.
  service_->SetTickFlushInterval(mode == 2 ? -1 : 0);
  ASSERT_NO_FATAL_FAILURE(InitAndLogIn());
  ASSERT_EQ(Subscribe(), 0);

  const int drops = Drops();
  for (int i = 0; i < drops; ++i) {
    SCOPED_TRACE(i);
    const size_t recorded = host_.Count(kEventRecordedTick);
    ASSERT_TRUE(host_.WaitForCount(kEventRecordedTick, recorded + 2)) << "ticks flow";
    const size_t disconnects = host_.Count(kEventDisconnected);
    front_->DisconnectAll();
    ASSERT_TRUE(host_.WaitForCount(kEventDisconnected, disconnects + 1));
    ASSERT_TRUE(host_.WaitFor([](const std::vector<RecordedEvent>& events) {
      return !events.empty() && events.back().code == kEventMessage &&
             events.back().text == msg::kFrontDisconnected;
    })) << "the drop's message follows 74404";

    const size_t logins = host_.Count(kEventLogin);
    const size_t seen = host_.messages().size();
    ASSERT_EQ(service_->ReConnect(nullptr), 0);
    const std::vector<std::string> all = host_.messages();
    const std::vector<std::string> messages(all.begin() + static_cast<std::ptrdiff_t>(seen),
                                            all.end());
    EXPECT_TRUE(std::find(messages.begin(), messages.end(), msg::kReConnectStarting) !=
                messages.end());
    EXPECT_TRUE(std::find(messages.begin(), messages.end(), msg::kReConnectSuccess) !=
                messages.end());
    ASSERT_TRUE(WaitForLogin(logins));
    ASSERT_EQ(Subscribe(), 0);
  }
  const size_t recorded = host_.Count(kEventRecordedTick);
  ASSERT_TRUE(host_.WaitForCount(kEventRecordedTick, recorded + 2));
  ASSERT_EQ(service_->Release(), 0);

  // Every tick handed over as recorded (74413) is in the tick file, and every completed
  // 5-second bar (74414) in the bar file of the day.
  EXPECT_EQ(CountEvents(host_, kEventRecordedTick), CountEvents(host_, kEventTick));
  EXPECT_EQ(StoredTicksIn(mode), static_cast<int64_t>(CountEvents(host_, kEventRecordedTick)));
  // The bar open at a drop is written then and merged with its continuation: every
  // interval is in the file once, those reported as completed among them.
  const auto stored = StoredFiveSecondBarTimes(mode);
  ASSERT_TRUE(stored.has_value());
  const std::set<uint64_t> intervals(stored->begin(), stored->end());
  EXPECT_EQ(intervals.size(), stored->size()) << "an interval stored twice";
  for (const RecordedEvent& e : host_.events()) {
    if (e.code != kEventBar5s || e.text != "rb2510") continue;
    KlineData bar;
    ASSERT_EQ(e.record.size(), sizeof(bar));
    std::memcpy(&bar, e.record.data(), sizeof(bar));
    EXPECT_TRUE(intervals.count(bar.t)) << "completed bar missing: " << bar.t;
  }
  EXPECT_EQ(host_.Count(kEventDisconnected), static_cast<size_t>(drops));

  front_.reset();                 // the simulator's own descriptors go with it
  if (descriptors_before >= 0) {  // known where the system lists them (Linux)
    EXPECT_EQ(OpenFileDescriptors(), descriptors_before) << "file descriptors left open";
  }
}

INSTANTIATE_TEST_SUITE_P(AllForms, DisconnectFaultTest, ::testing::Values(2, 3, 4),
                         [](const ::testing::TestParamInfo<int32_t>& info) {
                           return info.param == 2   ? std::string("Binary")
                                  : info.param == 3 ? "Xml"
                                                    : "Json";
                         });

}  // namespace
}  // namespace torva::testing
