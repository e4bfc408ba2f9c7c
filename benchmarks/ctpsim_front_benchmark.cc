// Ticks per second from the front simulator (flood mode: as fast as the link takes them)
// into one client's OnRtnDepthMarketData, over loopback.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "ThostFtdcMdApi.h"
#include "front_simulator.h"

namespace {

// Measures how fast ticks travel from a simulator in this process through the client API into a
// callback. The callbacks drive the session: the connection triggers the login, its answer
// triggers the subscription, and each tick then raises an atomic counter. The benchmark thread
// waits for the first tick, which keeps the session's setup out of the timing, and then times how
// long the counter takes to rise by fixed batches.
class CountingSpi : public CThostFtdcMdSpi {
 public:
  CThostFtdcMdApi* api = nullptr;
  std::vector<std::string> codes;
  std::atomic<std::uint64_t> ticks{0};
  std::atomic<bool> subscribed{false};

  void OnFrontConnected() override {
    CThostFtdcReqUserLoginField login{};
    api->ReqUserLogin(&login, 1);
  }
  void OnRspUserLogin(CThostFtdcRspUserLoginField*, CThostFtdcRspInfoField*, int,
                      bool) override {
    std::vector<char*> ids;
    // The pointers refer to the strings in codes, so that vector must not change during the call.
    for (std::string& c : codes) ids.push_back(c.data());
    api->SubscribeMarketData(ids.data(), static_cast<int>(ids.size()));
    subscribed = true;
  }
  void OnRtnDepthMarketData(CThostFtdcDepthMarketDataField* tick) override {
    benchmark::DoNotOptimize(tick->LastPrice);
    ticks.fetch_add(1, std::memory_order_relaxed);
  }
};

void BM_FrontFeedsOneClient(benchmark::State& state) {
  const int instruments = static_cast<int>(state.range(0));
  ctpsim::FrontConfig config;
  config.start = "20250102-09:00:00";
  config.faults.flood = true;
  for (int i = 0; i < instruments; ++i) config.instruments.push_back("rb25" + std::to_string(10 + i));
  ctpsim::FrontSimulator front(config);
  std::string error;
  if (!front.Start(&error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  const std::filesystem::path flow =
      std::filesystem::temp_directory_path() / ("ctpsim_bench_" + std::to_string(front.port()));
  std::filesystem::create_directories(flow);
  CountingSpi spi;
  spi.codes = config.instruments;
  CThostFtdcMdApi* api = CThostFtdcMdApi::CreateFtdcMdApi((flow.string() + "/").c_str());
  spi.api = api;
  api->RegisterSpi(&spi);
  std::string address = front.address();
  api->RegisterFront(address.data());
  api->Init();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (spi.ticks.load() == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (spi.ticks.load() == 0) {
    state.SkipWithError("no ticks arrived");
  } else {
    constexpr std::uint64_t kBatch = 20000;
    std::uint64_t received = 0;
    for (auto _ : state) {
      // Each target starts from the current count, so ticks beyond the last target are not
      // credited. From 5000 the target is 25000; if the loop leaves at 25300, 20000 are credited
      // and the next target is 45300.
      const std::uint64_t target = spi.ticks.load() + kBatch;
      while (spi.ticks.load(std::memory_order_relaxed) < target) std::this_thread::yield();
      received += kBatch;
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(received));
  }
  // The client goes first, while the handler it calls and the front it is connected to still
  // exist.
  api->Release();
  front.Stop();
  std::error_code ec;
  std::filesystem::remove_all(flow, ec);
}
BENCHMARK(BM_FrontFeedsOneClient)->Arg(1)->Arg(10)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
