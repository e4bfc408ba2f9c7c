// The session's files through a fault-injecting file system: Init's directory checks and
// the recording of the handler it makes both go through the one the session names.
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "core/host_memory.h"
#include "core/messages.h"
#include "core/testing/faulty_file_system.h"
#include "dispatch/tick_test_records.h"
#include "service/session_control.h"
#include "service/session_test_fakes.h"
#include "ticks/get_ticks.h"

namespace torva::testing {
namespace {

class SessionFileFaultsTest : public SessionTest {
 protected:
  SessionFileFaultsTest() { session_.files = &files_; }
  ~SessionFileFaultsTest() override {
    // The handler still uses the file system: end the session while it is alive.
    SessionRelease(session_);
  }

  std::string Sep() const { return std::string(1, platform::PathSeparator()); }
  std::function<bool(const std::string&)> Is(std::string expected) const {
    return [expected](const std::string& path) { return path == expected; };
  }
  size_t MessagesStartingWith(const std::string& prefix) const {
    size_t n = 0;
    for (const std::string& text : host_.messages()) n += text.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
  }

  FaultyFileSystem files_;
};

// A failing directory creation or probe of either directory answers the result and the
// message of a directory that cannot be created or written, and leaves no session.
TEST_F(SessionFileFaultsTest, FailedDirectoryCheckMakesInitFailWithItsMessage) {
  const std::string flow = Path("flow");
  const std::string data = Path("data");
  const std::string probe = Sep() + "md_temp_test.tmp";
  struct Case {
    FileCall call;
    Fault fault;
    std::string path;
    int32_t result;
    const char* message;
  };
  const Case cases[] = {
      {FileCall::kCreateDirectories, Fault::kIoError, flow, -1, msg::kInitFlowDirCreateFailed},
      {FileCall::kOpen, Fault::kAccessDenied, flow + probe, -2, msg::kInitFlowDirNotWritable},
      {FileCall::kCreateDirectories, Fault::kAccessDenied, data, -4,
       msg::kInitDataDirCreateFailed},
      {FileCall::kOpen, Fault::kDiskFull, data + probe, -5, msg::kInitDataDirNotWritable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    ASSERT_GT(InitSession(), 0);  // a live session first: a failed Init ends it
    host_.Clear();
    const int64_t before = files_.faults_injected();
    files_.AddRule({c.call, c.fault, Is(c.path), 1, 1});
    EXPECT_EQ(InitSession(), c.result);
    EXPECT_EQ(files_.faults_injected(), before + 1);
    EXPECT_EQ(host_.messages(), std::vector<std::string>{c.message});
    EXPECT_EQ(session_.api.load(), nullptr);
    EXPECT_EQ(session_.handler.load(), nullptr);
    EXPECT_FALSE(files_.Exists(c.path + probe));
    files_.ClearFaults();
  }
  // The probe that worked left nothing behind.
  ASSERT_GT(InitSession(), 0);
  EXPECT_FALSE(files_.Exists(flow + probe));
  EXPECT_FALSE(files_.Exists(data + probe));
}

// Seeded runs: ticks recorded one by one (binary, written at once) while the creation of
// the instrument's tick directory fails at random. Each failure is reported; the ticks it
// held back go out with the next write that works, so at the end the file holds every
// recorded tick once, in order. TORVA_FAULT_SEED=<seed> runs one seed alone.
TEST_F(SessionFileFaultsTest, FailedTickDirectoryCreationLosesNoRecordedTick) {
  std::vector<uint64_t> seeds;
  if (const char* one = std::getenv("TORVA_FAULT_SEED")) {
    seeds.push_back(std::strtoull(one, nullptr, 10));
  } else {
    for (uint64_t seed = 1; seed <= 12; ++seed) seeds.push_back(seed);
  }
  session_.settings.tick_save_mode = 2;
  session_.settings.tick_flush_seconds = 0;
  int64_t all_faults = 0;
  for (const uint64_t seed : seeds) {
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    const std::string data = Path("data" + std::to_string(seed));
    const std::string tick_dir = data + Sep() + "TickBinary" + Sep() + "rb2510";
    ASSERT_GT(SessionInit(session_, Path("flow").c_str(), data.c_str(), host_.callback(), 1), 0);
    host_.Clear();
    std::mt19937_64 random(seed);
    const int64_t faults_before = files_.faults_injected();
    std::vector<int32_t> volumes;
    const int ticks = 20 + static_cast<int>(random() % 20);
    for (int i = 0; i < ticks; ++i) {
      // A window of failing creations now and then; the last ticks always write.
      if (i < ticks - 3 && random() % 4 == 0) {
        files_.AddRule({FileCall::kCreateDirectories,
                        random() % 2 == 0 ? Fault::kIoError : Fault::kAccessDenied,
                        Is(tick_dir), 1, 1 + static_cast<int64_t>(random() % 3)});
      }
      CThostFtdcDepthMarketDataField tick = SampleTick();
      SetText(tick.UpdateTime, "21:30:15");
      tick.UpdateMillisec = 10 * i;  // distinct times: the read-back sorts by time
      tick.Volume = 100 + i;
      volumes.push_back(tick.Volume);
      vendor_.log->Spi()->OnRtnDepthMarketData(&tick);
    }
    const int64_t faults = files_.faults_injected() - faults_before;
    all_faults += faults;
    EXPECT_EQ(host_.Count(kEventRecordedTick), volumes.size());
    EXPECT_EQ(static_cast<int64_t>(MessagesStartingWith(std::string(msg::kTickFlushFailedPrefix) +
                                                        msg::kTickDirCreateFailedPrefix)),
              faults);
    files_.ClearFaults();
    ASSERT_EQ(SessionRelease(session_), 0);

    TickData* stored = nullptr;
    const int32_t n = GetStoredTicks(session_.settings, session_.host, "rb2510", "20250808",
                                     1000, &stored, files_);
    std::vector<int32_t> stored_volumes;
    for (int32_t i = 0; i < n; ++i) stored_volumes.push_back(static_cast<int32_t>(stored[i].tv));
    ReleaseHostMemory(stored);
    EXPECT_EQ(stored_volumes, volumes) << ::testing::PrintToString(files_.journal());
  }
  EXPECT_GT(all_faults, 0);
}

}  // namespace
}  // namespace torva::testing
