// DataTicksToKlines, ConvertKlines and GetTDXKlines on 1,000,000 records each, and the
// loops they are held against: a sort of the ticks plus one tight aggregation pass, and
// a tight merge loop. The "*VsBaseline" benchmarks time both sides alternately in every
// iteration and report ratio_to_baseline (ours / baseline).
//
// The inputs are also written as files into $TORVA_CONVERT_BENCH_DIR (default
// ./convert_bench_data). These are developers' figures of the internal routines; the
// comparisons with numpy and pandas through the exported interface are benchmarks/run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "convert/batch_operations.h"
#include "convert/tdx_reader.h"
#include "convert/testing/tdx_fixture.h"
#include "platform/platform.h"
#include "core/host_memory.h"

namespace torva {
namespace {

// Times the internal conversion routines on one shared set of generated records. The program's
// entry point builds that set once, before the first benchmark runs, and the benchmarks then read
// it through a single accessor. Small wrappers call a routine and release the array it hands back,
// so the release is part of the timed work. The comparison benchmarks pass such a wrapper and a
// reference loop to one shared timing template. The others time a routine alone, from a file, or
// reduced to a single cost such as decoding.
constexpr int kRecords = 1'000'000;

struct Data {
  std::vector<TickData> ticks;           // ascending, as recorded
  std::vector<TickData> shuffled_ticks;  // the same ticks in random order
  std::vector<KlineData> minute_bars;    // 1-minute bars, end-stamped
  std::string dir;
  std::string tick_file, bar_file, tdx_file;
};

// The static local is built on the first call and lives until exit, so benchmarks may hold
// references into it. It is empty until MakeData has run, and TightMerge reads the first bar
// without a check.
Data& TheData() {
  static Data data;
  return data;
}

// Ticks, shuffle and bars all draw from one generator with a fixed seed, so the inputs repeat from
// run to run. An extra draw anywhere changes everything generated after it, and figures taken
// before and after are then not on the same data.
void MakeData() {
  Data& d = TheData();
  const char* env = std::getenv("TORVA_CONVERT_BENCH_DIR");
  d.dir = env != nullptr && env[0] != '\0' ? env : "convert_bench_data";
  std::filesystem::create_directories(d.dir);
  std::mt19937_64 random(7);
  // Also used as a time step, so tick times rise by 1 or 2 seconds and no two are equal. A minute
  // holds about 40 ticks, and the million ticks make roughly 25,000 one-minute bars.
  std::uniform_int_distribution<int> step(1, 2);
  std::normal_distribution<double> move(0.0, 1.0);

  int64_t t = platform::MakeLocalTime(2025, 2, 13, 9, 0, 0);
  double price = 3500;
  uint64_t volume = 0, interest = 100000;
  double turnover = 0;
  d.ticks.reserve(kRecords);
  for (int i = 0; i < kRecords; ++i) {
    t += step(random);
    price = std::max(1.0, price + std::round(move(random)));
    volume += static_cast<uint64_t>(step(random));
    turnover += price * 10;
    // The step less one is 0 or 1, so the interest never falls and the unsigned value cannot wrap.
    interest += static_cast<uint64_t>(step(random)) - 1;
    d.ticks.push_back(testing::MakeTick(t, price, volume, turnover, interest));
  }
  d.shuffled_ticks = d.ticks;
  std::shuffle(d.shuffled_ticks.begin(), d.shuffled_ticks.end(), random);

  // The first bar covers 9:00 to 9:01 and carries its end time. The loop below adds 60 seconds per
  // bar with no session breaks, so the merge sees an unbroken series.
  uint64_t bar_t = static_cast<uint64_t>(platform::MakeLocalTime(2025, 2, 13, 9, 1, 0));
  d.minute_bars.reserve(kRecords);
  std::vector<float> closes;
  closes.reserve(kRecords);
  for (int i = 0; i < kRecords; ++i) {
    price = std::max(1.0, price + std::round(move(random)));
    d.minute_bars.push_back(
        KlineData{bar_t, price, price + 2, price - 2, price + 1, 10, price * 100, 1, 20});
    bar_t += 60;
    closes.push_back(static_cast<float>(price));
  }
  const std::vector<testing::TdxRecord> tdx = testing::TradingMinuteRecords(closes);
  d.tick_file = d.dir + "/ticks.tick";
  d.bar_file = d.dir + "/bars.min1";
  d.tdx_file = d.dir + "/28#RB2510.lc1";
  testing::WriteFileBytes(d.tick_file, testing::EncodeTickFile("RB2510", "20250213", d.ticks));
  // The bars go out as the raw bytes of the array, with no header in front; the tick file above
  // does have one.
  testing::WriteFileBytes(
      d.bar_file, std::string(reinterpret_cast<const char*>(d.minute_bars.data()),
                              d.minute_bars.size() * sizeof(KlineData)));
  testing::WriteFileBytes(d.tdx_file, testing::EncodeTdxRecords(tdx));
}

// The reference loop for ticks to bars: sort (t, index) pairs, then one pass with the
// same accept/bucket rules, appending to a vector.
size_t SortAndPass(const std::vector<TickData>& ticks, int64_t period) {
  // Sorting small keys avoids moving whole ticks about. The index settles ties, because std::sort
  // does not keep equal elements in their input order.
  struct Key {
    int64_t t;
    uint32_t index;
  };
  std::vector<Key> keys(ticks.size());
  for (size_t i = 0; i < ticks.size(); ++i) keys[i] = Key{ticks[i].t, static_cast<uint32_t>(i)};
  std::sort(keys.begin(), keys.end(),
            [](const Key& a, const Key& b) { return a.t != b.t ? a.t < b.t : a.index < b.index; });
  std::vector<KlineData> bars;
  int64_t last = -1;
  KlineData bar{};
  bool open = false;
  uint64_t first_v = 0;
  double first_tt = 0;
  for (const Key& key : keys) {
    const TickData& tick = ticks[key.index];
    // Of several ticks with the same time only the first in input order counts. Starting from -1
    // lets a tick at time 0 through.
    if (tick.t <= last) continue;
    last = tick.t;
    // A tick exactly on a boundary belongs to the bar that starts there. With period 60, t = 120
    // gives 180 - 0 = 180 and t = 179 gives 239 - 59 = 180, while t = 180 gives 240.
    const uint64_t end = static_cast<uint64_t>(tick.t + period - (tick.t + period) % period);
    if (open && end == bar.t) {
      bar.c = tick.lp;
      bar.h = std::max(bar.h, tick.lp);
      bar.l = std::min(bar.l, tick.lp);
      ++bar.tc;
      // The ticks carry running totals, so a bar's volume is the difference from its own first
      // tick: totals of 100, 110 and 130 give 30. A bar with a single tick keeps 0.
      bar.v = tick.tv - first_v;
      bar.to = tick.tt - first_tt;
      continue;
    }
    if (open) bars.push_back(bar);
    open = true;
    bar = KlineData{end, tick.lp, tick.lp, tick.lp, tick.lp, 0, 0, 0, 1};
    first_v = tick.tv;
    first_tt = tick.tt;
  }
  // A bar is otherwise appended only when a tick of a later one arrives, so the last needs this
  // step. With no ticks nothing is open and the result is 0.
  if (open) bars.push_back(bar);
  return bars.size();
}

// The reference loop for bar merging: fixed-grid buckets over ascending bars.
size_t TightMerge(const std::vector<KlineData>& bars, uint64_t period) {
  std::vector<KlineData> out;
  uint64_t start = bars[0].t - bars[0].t % period;
  KlineData acc{};
  bool filled = false;
  for (const KlineData& bar : bars) {
    const uint64_t end = start + period;
    if (bar.t > end) {
      if (filled) acc.t = end, out.push_back(acc);
      // Jumps over empty buckets in one step. With start 600, period 300 and a bar at 1260, 660 -
      // 60 moves start to 1200. The bar then lies before the new end, so skipping the end check
      // below loses nothing.
      start += (bar.t - start) - (bar.t - start) % period;
      acc = bar;
      filled = true;
      continue;
    }
    if (!filled) {
      acc = bar;
      filled = true;
    } else {
      acc.h = std::max(acc.h, bar.h);
      acc.l = std::min(acc.l, bar.l);
      acc.c = bar.c;
      acc.v += bar.v;
      acc.to += bar.to;
      acc.pc += bar.pc;
      acc.tc += bar.tc;
    }
    // Bars are stamped with their end, so one stamped exactly at the bucket's end completes it.
    // From start 600 with period 300, the bars 660 to 900 become one bar stamped 900, and the next
    // bucket starts at 900.
    if (bar.t == end) acc.t = end, out.push_back(acc), filled = false, start = end;
  }
  if (filled) out.push_back(acc);
  return out.size();
}

const HostLink& Silent() {
  static const HostLink host;
  return host;
}

int32_t RunDataTicks(const std::vector<TickData>& ticks) {
  KlineData* out = nullptr;
  const int32_t n =
      DataTicksToKlines(Silent(), "min1", ticks.data(), static_cast<int32_t>(ticks.size()), &out);
  ReleaseHostMemory(out);
  return n;
}

// Running both sides in each iteration spreads drift in machine speed over both. Only our side
// goes to SetIterationTime, so the benchmark must be registered with UseManualTime. Both callables
// must return a value, which DoNotOptimize keeps alive.
template <typename Ours, typename Baseline>
void VersusBaseline(benchmark::State& state, Ours ours, Baseline baseline) {
  using Clock = std::chrono::steady_clock;
  double ours_total = 0, baseline_total = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    benchmark::DoNotOptimize(ours());
    const double ours_seconds = std::chrono::duration<double>(Clock::now() - start).count();
    start = Clock::now();
    benchmark::DoNotOptimize(baseline());
    baseline_total += std::chrono::duration<double>(Clock::now() - start).count();
    ours_total += ours_seconds;
    state.SetIterationTime(ours_seconds);
  }
  // A ratio of summed times, not a mean of ratios: 20 ms against 40 ms gives 0.5, and below 1
  // means ours is faster.
  state.counters["ratio_to_baseline"] = ours_total / baseline_total;
  state.counters["baseline_ms"] = 1000 * baseline_total / static_cast<double>(state.iterations());
}

void BM_DataTicksToKlines(benchmark::State& state) {
  const auto& ticks = state.range(0) == 0 ? TheData().ticks : TheData().shuffled_ticks;
  int32_t bars = 0;
  for (auto _ : state) benchmark::DoNotOptimize(bars = RunDataTicks(ticks));
  state.SetItemsProcessed(state.iterations() * kRecords);
  state.counters["bars"] = bars;
}
BENCHMARK(BM_DataTicksToKlines)->ArgName("shuffled")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_DataTicksToKlinesVsBaseline(benchmark::State& state) {
  const auto& ticks = state.range(0) == 0 ? TheData().ticks : TheData().shuffled_ticks;
  // The 60 seconds must match the "min1" period in RunDataTicks, or the two sides build different
  // bars.
  VersusBaseline(state, [&] { return RunDataTicks(ticks); },
                 [&] { return SortAndPass(ticks, 60); });
}
BENCHMARK(BM_DataTicksToKlinesVsBaseline)
    ->ArgName("shuffled")->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// From the binary tick file, as the pandas pipeline starts: read it, then convert.
void BM_DataTicksToKlinesFromFile(benchmark::State& state) {
  // Allocated and zeroed outside the loop, so mapping the read buffer is not timed.
  std::vector<TickData> ticks(kRecords);
  for (auto _ : state) {
    std::FILE* file = std::fopen(TheData().tick_file.c_str(), "rb");
    std::fseek(file, static_cast<long>(sizeof(TickFileHeader)), SEEK_SET);
    const size_t got = std::fread(ticks.data(), sizeof(TickData), ticks.size(), file);
    std::fclose(file);
    benchmark::DoNotOptimize(got);
    benchmark::DoNotOptimize(RunDataTicks(ticks));
  }
}
BENCHMARK(BM_DataTicksToKlinesFromFile)->Unit(benchmark::kMillisecond);

int32_t RunConvert(const std::vector<KlineData>& bars, int32_t target) {
  KlineData* out = nullptr;
  const int32_t n =
      ConvertKlines(Silent(), bars.data(), static_cast<int32_t>(bars.size()), target, &out);
  ReleaseHostMemory(out);
  return n;
}

void BM_ConvertKlines(benchmark::State& state) {
  int32_t bars = 0;
  for (auto _ : state) benchmark::DoNotOptimize(bars = RunConvert(TheData().minute_bars, 5));
  state.SetItemsProcessed(state.iterations() * kRecords);
  state.counters["bars"] = bars;
}
BENCHMARK(BM_ConvertKlines)->Unit(benchmark::kMillisecond);

void BM_ConvertKlinesVsBaseline(benchmark::State& state) {
  // The same target in two units: 5 minutes for ConvertKlines, 300 seconds for the reference loop.
  VersusBaseline(state, [] { return RunConvert(TheData().minute_bars, 5); },
                 [] { return TightMerge(TheData().minute_bars, 300); });
}
BENCHMARK(BM_ConvertKlinesVsBaseline)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_GetTDXKlines(benchmark::State& state) {
  SessionSettings settings;
  for (auto _ : state) {
    KlineData* out = nullptr;
    benchmark::DoNotOptimize(GetTDXKlines(settings, Silent(), TheData().tdx_file.c_str(), &out, 0));
    ReleaseHostMemory(out);
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_GetTDXKlines)->Unit(benchmark::kMillisecond);

// The decoding alone, into memory that is already mapped: what GetTDXKlines costs
// beyond reading the file and the first touch of its fresh 64 MB result array.
void BM_TdxDecodeIntoMappedMemory(benchmark::State& state) {
  const std::string bytes = testing::ReadFileBytes(TheData().tdx_file);
  // Each record takes 32 bytes in the file. The vector zeroes its elements here, which touches the
  // pages before timing starts.
  std::vector<KlineData> bars(bytes.size() / 32);
  for (auto _ : state) {
    DecodeTdxRecords(Silent(), reinterpret_cast<const unsigned char*>(bytes.data()), bars.size(),
                     tdx::DateKind::kMinute, bars.data());
    benchmark::DoNotOptimize(bars.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(bars.size()));
}
BENCHMARK(BM_TdxDecodeIntoMappedMemory)->Unit(benchmark::kMillisecond);

// The first touch of a fresh array of 1,000,000 bars, as every result array gets (the
// kernel zeroes each page it maps; large pages make that several times cheaper).
void BM_FreshResultArrayFirstTouch(benchmark::State& state) {
  for (auto _ : state) {
    KlineData* bars = AllocateForHost<KlineData>(kRecords);
    benchmark::DoNotOptimize(bars);
    ReleaseHostMemory(bars);
  }
}
BENCHMARK(BM_FreshResultArrayFirstTouch)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace torva

// Written out instead of BENCHMARK_MAIN because the data must exist before the benchmarks run.
// Flags are checked first, so a mistyped one exits before the slow generation.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  torva::MakeData();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
