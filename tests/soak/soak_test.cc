// A whole simulated trading day (night session, then day session) of fifty instruments
// recorded through the host interface in binary mode: memory stays flat while the host
// frees what it receives, every file is closed again at the end, and every tick the
// front sent is in the tick files.
//
// The speed of the simulated clock comes from TORVA_SOAK_SPEED (simulated seconds per
// real second, default 2000); a long soak runs at a lower speed.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "front_simulator.h"
#include "testing/temp_dir.h"
#include "torva_ctp/market_service.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kUnderAddressSanitizer = true;
#else
constexpr bool kUnderAddressSanitizer = false;
#endif

std::atomic<uint64_t> g_ticks{0};
std::atomic<uint64_t> g_recorded{0};
std::atomic<uint64_t> g_bars{0};
std::atomic<uint64_t> g_logins{0};

// Counts and frees; keeps nothing, so the host's own memory stays flat.
void TORVA_STDCALL CountingHost(int32_t code, uint32_t, TorvaArg a, TorvaArg b) {
  switch (code) {
    case kEventTick:
      ++g_ticks;
      ReleaseMdMemory(reinterpret_cast<void*>(b));  // format 1: host-owned record
      break;
    case kEventRecordedTick:
      ++g_recorded;
      ReleaseMdMemory(reinterpret_cast<void*>(b));
      break;
    case kEventBar5s:
    case kEventBar60s:
    case kEventBar300s:
      ++g_bars;
      ReleaseMdMemory(reinterpret_cast<void*>(b));
      break;
    case kEventLogin:
      if (a == 1) ++g_logins;
      break;
    default:
      break;
  }
}

long ResidentKilobytes() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * 4;
}

size_t OpenDescriptors() {
  size_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    (void)entry;
    ++count;
  }
  return count;
}

// Fifty instruments of products whose nights end by 23:00, or that have none.
std::vector<std::string> FiftyInstruments() {
  const char* products[] = {"rb", "hc", "i", "m", "c", "SR", "TA", "MA", "jd", "AP"};
  const char* months[] = {"2505", "2509", "2601", "2603", "2607"};
  std::vector<std::string> out;
  for (const char* product : products)
    for (const char* month : months) out.push_back(std::string(product) + month);
  return out;
}

double SoakSpeed() {
  const char* text = std::getenv("TORVA_SOAK_SPEED");
  const double speed = text != nullptr ? std::atof(text) : 0;
  return speed > 0 ? speed : 2000;
}

TEST(Soak, FullTradingDayOfFiftyInstrumentsLosesNothingAndLeaksNothing) {
  torva::testing::TempDir dir;
  const std::vector<std::string> instruments = FiftyInstruments();

  ctpsim::FrontConfig config;
  config.instruments = instruments;
  config.seed = 20250103;
  config.speed = SoakSpeed();
  // Thursday's night session and Friday's day session make trading day 20250103.
  config.start = "20250102-20:59:58";
  config.end = "20250103-15:00:01";
  ctpsim::FrontSimulator front(config);
  std::string error;
  ASSERT_TRUE(front.Start(&error)) << error;

  const size_t descriptors_before = OpenDescriptors();
  MarketServiceClass* service = CreateMdClass();
  ASSERT_NE(service, nullptr);
  service->SetSaveMode(2, 2);
  service->SetTickFlushInterval(1);
  const std::string flow = dir.path() + "/flow/";
  const std::string data = dir.path() + "/data";
  ASSERT_GT(service->Init(flow.c_str(), data.c_str(), CountingHost, 1, nullptr, nullptr), 0);
  ASSERT_EQ(service->Connect(front.address().c_str()), 0);
  for (int i = 0; i < 200 && g_logins == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_EQ(g_logins, 1u);
  std::vector<char*> codes;
  for (const std::string& code : instruments) codes.push_back(const_cast<char*>(code.c_str()));
  ASSERT_EQ(service->SubscribeMarketData(codes.data(), static_cast<int32_t>(codes.size())), 0);

  // Sample the resident size once the caches and maps are warm, then at the end.
  long warm_kb = 0;
  long peak_kb = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(8);
  while (!front.finished() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const long kb = ResidentKilobytes();
    if (warm_kb == 0 && g_ticks > 100000) warm_kb = kb;
    if (kb > peak_kb) peak_kb = kb;
  }
  ASSERT_TRUE(front.finished()) << "the simulated day did not finish in time, at "
                                << front.simulated_time();
  // Every tick the front sent has reached the library before the session ends.
  for (int i = 0; i < 200 && g_ticks < front.ticks_sent(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const uint64_t sent = front.ticks_sent();
  EXPECT_EQ(g_ticks.load(), sent);
  EXPECT_EQ(g_recorded.load(), sent);
  EXPECT_GT(g_bars.load(), 0u);
  EXPECT_EQ(service->Release(), 0);
  DeleteMdClass(service);
  // The front closes its side of the connection once it sees the client go.
  for (int i = 0; i < 100 && front.active_sessions() > 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const size_t descriptors_after = OpenDescriptors();
  front.Stop();

  // Every tick is in the files of trading day 20250103.
  MarketServiceClass* reader = CreateMdClass();
  uint64_t stored = 0;
  for (const std::string& code : instruments) {
    TickData* ticks = nullptr;
    const int32_t n = reader->GetTicks(code.c_str(), "20250103", 0, &ticks);
    stored += static_cast<uint64_t>(n > 0 ? n : 0);
    ReleaseMdMemory(ticks);
  }
  DeleteMdClass(reader);
  EXPECT_EQ(stored, sent);
  EXPECT_GT(sent, 40u * 20000u) << "a trading day has at least 20,000 ticks per instrument";

  std::printf("soak: %llu ticks of 50 instruments, %llu bars; resident %ld KiB warm, %ld KiB "
              "peak; descriptors %zu before, %zu after\n",
              static_cast<unsigned long long>(sent), static_cast<unsigned long long>(g_bars.load()),
              warm_kb, peak_kb, descriptors_before, descriptors_after);
  // Flat memory: after warm-up the resident size grows by less than 64 MiB over a day of
  // some two million ticks (200 bytes kept per tick would already be 400 MiB). Not
  // measurable under AddressSanitizer, whose quarantine keeps freed blocks resident.
  ASSERT_GT(warm_kb, 0);
  if (!kUnderAddressSanitizer) {
    EXPECT_LT(peak_kb - warm_kb, 64 * 1024) << "warm " << warm_kb << " KiB, peak " << peak_kb;
  }
  EXPECT_EQ(descriptors_after, descriptors_before);
}

}  // namespace
