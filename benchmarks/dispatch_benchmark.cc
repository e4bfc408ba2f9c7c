// The tick path of the vendor callback handler: CustomMdSpi::OnRtnDepthMarketData fed
// directly on one thread, both save modes 0, into a host callback that does nothing but
// free the host-owned records of format 1. Formats 1 to 3 must reach 1,000,000 ticks/s,
// 4 and 5 100,000 ticks/s (benchmarks/references.tsv).
#include <benchmark/benchmark.h>

#include <cfloat>

#include "dispatch/custom_md_spi.h"
#include "dispatch/tick_test_records.h"
#include "core/host_memory.h"
#include "service/session_state.h"

namespace torva {
namespace {

int32_t g_format = 1;

void TORVA_STDCALL NullHost(int32_t code, uint32_t, TorvaArg, TorvaArg b) {
  if (code == kEventTick && (g_format < 2 || g_format > 5)) {
    ReleaseHostMemory(reinterpret_cast<void*>(b));
  }
}

void BM_OnRtnDepthMarketData(benchmark::State& state) {
  g_format = static_cast<int32_t>(state.range(0));
  SessionState session;
  session.settings.tick_save_mode.store(0);
  session.settings.bar_save_mode.store(0);
  CustomMdSpi handler(session);
  if (!handler.SetHostCallback(&NullHost, g_format)) {
    state.SkipWithError("no host callback");
    return;
  }
  // A live tick: the largest double where the feed leaves a value unset.
  CThostFtdcDepthMarketDataField tick = testing::SampleTick();
  tick.ClosePrice = DBL_MAX;
  tick.SettlementPrice = DBL_MAX;
  tick.CurrDelta = DBL_MAX;
  int64_t i = 0;
  for (auto _ : state) {
    tick.LastPrice = 3500.0 + static_cast<double>(i % 50) * 0.2;
    tick.Volume = 45678 + static_cast<int>(i++ % 1000);
    handler.OnRtnDepthMarketData(&tick);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_OnRtnDepthMarketData)->ArgName("format")->DenseRange(1, 5);

}  // namespace
}  // namespace torva

BENCHMARK_MAIN();
