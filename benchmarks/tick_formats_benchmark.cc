// The delivered tick formats alone: building each format from one vendor record, and
// SendTickEvent into a host callback that does nothing (it frees format-1 records, as
// a host must). The tick carries the largest double where a live feed leaves a value
// unset (ClosePrice, SettlementPrice, CurrDelta), as real feeds do during trading.
#include <benchmark/benchmark.h>

#include <cfloat>
#include <string>

#include "dispatch/delivered_tick_record.h"
#include "dispatch/tick_format.h"
#include "dispatch/tick_json_document.h"
#include "dispatch/tick_test_records.h"
#include "dispatch/tick_text_line.h"
#include "dispatch/tick_xml_document.h"
#include "core/host_link.h"
#include "core/host_memory.h"

namespace torva {
namespace {

CThostFtdcDepthMarketDataField LiveTick() {
  CThostFtdcDepthMarketDataField tick = testing::SampleTick();
  tick.ClosePrice = DBL_MAX;
  tick.SettlementPrice = DBL_MAX;
  tick.CurrDelta = DBL_MAX;
  return tick;
}

// Moves the price a little from tick to tick, as a feed does.
void NextPrice(CThostFtdcDepthMarketDataField* tick, int64_t i) {
  tick->LastPrice = 3500.0 + static_cast<double>(i % 50) * 0.2;
  tick->Volume = 45678 + static_cast<int>(i % 1000);
}

template <typename Make>
void RunFormat(benchmark::State& state, Make make) {
  CThostFtdcDepthMarketDataField tick = LiveTick();
  int64_t i = 0;
  for (auto _ : state) {
    NextPrice(&tick, i++);
    benchmark::DoNotOptimize(make(tick));
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_DeliveredTickRecord(benchmark::State& state) {
  RunFormat(state, [](const CThostFtdcDepthMarketDataField& tick) {
    DeliveredTick* record = MakeDeliveredTick(tick);
    benchmark::DoNotOptimize(record);
    ReleaseHostMemory(record);
    return 0;
  });
}
BENCHMARK(BM_DeliveredTickRecord);

void BM_TickTextLine(benchmark::State& state) { RunFormat(state, MakeTickTextLine); }
BENCHMARK(BM_TickTextLine);

void BM_TickXmlDocument(benchmark::State& state) { RunFormat(state, MakeTickXmlDocument); }
BENCHMARK(BM_TickXmlDocument);

void BM_TickJsonDocument(benchmark::State& state) { RunFormat(state, MakeTickJsonDocument); }
BENCHMARK(BM_TickJsonDocument);

int32_t g_format = 1;

void TORVA_STDCALL NullHost(int32_t code, uint32_t, TorvaArg, TorvaArg b) {
  if (code == kEventTick && g_format != 2 && (g_format < 3 || g_format > 5)) {
    ReleaseHostMemory(reinterpret_cast<void*>(b));
  }
}

void BM_SendTickEvent(benchmark::State& state) {
  g_format = static_cast<int32_t>(state.range(0));
  HostLink host(&NullHost);
  CThostFtdcDepthMarketDataField tick = LiveTick();
  int64_t i = 0;
  for (auto _ : state) {
    NextPrice(&tick, i++);
    SendTickEvent(host, g_format, tick);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SendTickEvent)->ArgName("format")->DenseRange(1, 5);

}  // namespace
}  // namespace torva

BENCHMARK_MAIN();
