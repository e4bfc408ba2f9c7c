// Benchmarks of the bar engine, run side by side:
//  - UpdateKlines in bar mode 1 (four rows, bars reported to a host that frees them);
//  - one JSON / XML append to a file of 100 and of 10,000 bars, and their ratio;
//  - the first JSON append of a session to a file of 100,000 bars (target: at most
//    10 ms, and far below 50 MB of memory: counter kb_read), and appends that cycle
//    through more files than a process used to remember (no step at 1,024 files);
//  - GetKlines of a 1,000,000-bar file against a plain read of the same file.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bars/get_klines.h"
#include "bars/kline_json_file.h"
#include "bars/kline_json_text.h"
#include "bars/kline_store.h"
#include "bars/kline_xml_file.h"
#include "platform/platform.h"
#include "core/host_memory.h"
#include "core/testing/faulty_file_system.h"
#include "testing/temp_dir.h"

namespace torva {
namespace {

void TORVA_STDCALL FreeingHost(int32_t code, uint32_t, TorvaArg, TorvaArg b) {
  if (code >= kEventBar5s && code <= kEventBar300s) ReleaseHostMemory(reinterpret_cast<void*>(b));
}

CThostFtdcDepthMarketDataField Tick(int instrument, int64_t ms_of_day, int volume) {
  CThostFtdcDepthMarketDataField tick;
  std::memset(&tick, 0, sizeof(tick));
  std::snprintf(tick.InstrumentID, sizeof(tick.InstrumentID), "IF25%02d", instrument);
  std::memcpy(tick.TradingDay, "20250102", 9);
  const int64_t s = ms_of_day / 1000;
  std::snprintf(tick.UpdateTime, sizeof(tick.UpdateTime), "%02d:%02d:%02d",
                static_cast<int>(s / 3600 % 24), static_cast<int>(s / 60 % 60),
                static_cast<int>(s % 60));
  tick.UpdateMillisec = static_cast<int>(ms_of_day % 1000);
  tick.LastPrice = 3500 + (volume % 17) * 0.2;
  tick.Volume = volume;
  tick.Turnover = volume * 3500.0;
  tick.OpenInterest = 10000 + volume % 13;
  return tick;
}

void BM_UpdateKlinesMode1(benchmark::State& state) {
  // 20 instruments, each ticking twice a second from 09:00; the time is advanced in
  // place, as a feed hands over one fresh record after another.
  constexpr int kInstruments = 20;
  std::vector<CThostFtdcDepthMarketDataField> ticks;
  for (int i = 0; i < kInstruments; ++i) ticks.push_back(Tick(i, 9 * 3600000LL, i));
  SessionSettings settings;
  settings.bar_save_mode.store(1);
  HostLink host(&FreeingHost);
  KlineStore store(settings, host);
  int64_t ms_of_day = 9 * 3600000LL;
  int instrument = 0;
  int volume = 0;
  for (auto _ : state) {
    CThostFtdcDepthMarketDataField& tick = ticks[instrument];
    tick.UpdateMillisec = static_cast<int>(ms_of_day % 1000);
    if (tick.UpdateMillisec == 0) {
      const int s = static_cast<int>(ms_of_day / 1000);
      const int parts[3] = {s / 3600 % 24, s / 60 % 60, s % 60};
      for (int p = 0; p < 3; ++p) {
        tick.UpdateTime[p * 3] = static_cast<char>('0' + parts[p] / 10);
        tick.UpdateTime[p * 3 + 1] = static_cast<char>('0' + parts[p] % 10);
      }
    }
    tick.Volume = ++volume;
    tick.LastPrice = 3500 + (volume % 17) * 0.2;
    tick.Turnover += 3500.0;
    store.UpdateKlines(&tick);
    if (++instrument == kInstruments) {
      instrument = 0;
      ms_of_day += 500;
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_UpdateKlinesMode1);

KlineData Bar(uint64_t i) {
  KlineData bar{};
  bar.t = 1735693200 + 60 * i;
  bar.o = 3500 + (i % 9) * 0.2;
  bar.h = bar.o + 1;
  bar.l = bar.o - 1;
  bar.c = bar.o + 0.4;
  bar.v = i;
  bar.to = i * 1234.5;
  bar.pc = static_cast<int32_t>(i % 7) - 3;
  bar.tc = static_cast<int32_t>(i % 30) + 1;
  return bar;
}

// A fresh file of `bars` bars written by `appender`, ready for further appends.
template <typename Appender>
void Fill(Appender& appender, const std::string& root, int bars) {
  HostLink host;
  const PeriodConfig& row = *FindPeriodConfig("min1");
  for (int i = 0; i < bars; ++i) appender.Append(root, host, row, "IF2501", "20250102", Bar(i));
}

// Mean microseconds of `appends` appends to a file that holds `bars` bars first.
template <typename Appender>
double MeanAppendMicros(int bars, int appends) {
  testing::TempDir dir;
  Appender appender;
  Fill(appender, dir.path(), bars);
  HostLink host;
  const PeriodConfig& row = *FindPeriodConfig("min1");
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < appends; ++i) {
    appender.Append(dir.path(), host, row, "IF2501", "20250102", Bar(bars + i));
  }
  const std::chrono::duration<double, std::micro> spent = std::chrono::steady_clock::now() - start;
  return spent.count() / appends;
}

template <typename Appender>
void BM_Append(benchmark::State& state) {
  testing::TempDir dir;
  Appender appender;
  const int bars = static_cast<int>(state.range(0));
  Fill(appender, dir.path(), bars);
  HostLink host;
  const PeriodConfig& row = *FindPeriodConfig("min1");
  uint64_t i = bars;
  for (auto _ : state) appender.Append(dir.path(), host, row, "IF2501", "20250102", Bar(i++));
}
BENCHMARK_TEMPLATE(BM_Append, KlineJsonAppender)->Name("BM_JsonAppend")->Arg(100)->Arg(10000)
    ->Iterations(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_Append, KlineXmlAppender)->Name("BM_XmlAppend")->Arg(100)->Arg(10000)
    ->Iterations(1000)->Unit(benchmark::kMicrosecond);

// The cost of an append at 10,000 bars over the cost at 100 bars (counter "ratio").
template <typename Appender>
void BM_AppendFlatness(benchmark::State& state) {
  double small = 0, large = 0;
  for (auto _ : state) {
    small += MeanAppendMicros<Appender>(100, 1000);
    large += MeanAppendMicros<Appender>(10000, 1000);
  }
  state.counters["us_at_100"] = small / state.iterations();
  state.counters["us_at_10000"] = large / state.iterations();
  state.counters["ratio"] = large / small;
}
BENCHMARK_TEMPLATE(BM_AppendFlatness, KlineJsonAppender)->Name("BM_JsonAppendFlatness")
    ->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_AppendFlatness, KlineXmlAppender)->Name("BM_XmlAppendFlatness")
    ->Iterations(3)->Unit(benchmark::kMillisecond);

// A JSON min1 file of `bars` bars as the appender writes it, made in one piece.
std::string JsonBarFile(const std::string& root, int bars) {
  const std::string directory = root + platform::PathSeparator() + "KLineJSON" +
                                platform::PathSeparator() + "min1";
  platform::CreateDirectoryChain(directory);
  nlohmann::json document = NewBarDocument("IF2501", "KLineM1", 1735693200);
  for (int i = 0; i < bars; ++i) document["klines"].push_back(BarObject(Bar(i), "20250102"));
  const std::string path = directory + platform::PathSeparator() + "IF2501.json";
  const std::string text = DocumentText(document);
  std::FILE* file = std::fopen(path.c_str(), "wb");
  std::fwrite(text.data(), 1, text.size(), file);
  std::fclose(file);
  return path;
}

// Each iteration is the first append of a new session (a fresh appender) to a file of
// range(0) bars; kb_read is what that append read of the file, file_mb its size.
void BM_JsonFirstAppendOfSession(benchmark::State& state) {
  testing::TempDir dir;
  const int bars = static_cast<int>(state.range(0));
  const std::string path = JsonBarFile(dir.path(), bars);
  HostLink host;
  const PeriodConfig& row = *FindPeriodConfig("min1");
  testing::FaultyFileSystem counted;
  uint64_t i = bars;
  for (auto _ : state) {
    KlineJsonAppender session(counted);
    if (!session.Append(dir.path(), host, row, "IF2501", "20250102", Bar(i++))) {
      state.SkipWithError("append failed");
      break;
    }
  }
  std::FILE* file = std::fopen(path.c_str(), "rb");
  std::fseek(file, 0, SEEK_END);
  state.counters["file_mb"] = static_cast<double>(std::ftell(file)) / (1 << 20);
  std::fclose(file);
  state.counters["kb_read"] =
      static_cast<double>(counted.bytes_read()) / 1024 / static_cast<double>(state.iterations());
}
BENCHMARK(BM_JsonFirstAppendOfSession)->Arg(100000)->Iterations(200)
    ->Unit(benchmark::kMillisecond);

// One appender cycling through range(0) files (one instrument each): an append costs
// the same with 1,000 files as with 2,000.
void BM_JsonAppendAcrossFiles(benchmark::State& state) {
  testing::TempDir dir;
  const int files = static_cast<int>(state.range(0));
  KlineJsonAppender appender;
  HostLink host;
  const PeriodConfig& row = *FindPeriodConfig("min1");
  std::vector<std::string> instruments;
  for (int f = 0; f < files; ++f) {
    char name[16];
    std::snprintf(name, sizeof(name), "I%d", f);
    instruments.emplace_back(name);
  }
  for (const std::string& instrument : instruments) {
    appender.Append(dir.path(), host, row, instrument, "20250102", Bar(0));
  }
  uint64_t i = 1;
  size_t next = 0;
  for (auto _ : state) {
    appender.Append(dir.path(), host, row, instruments[next], "20250102", Bar(i));
    if (++next == instruments.size()) {
      next = 0;
      ++i;
    }
  }
}
BENCHMARK(BM_JsonAppendAcrossFiles)->Arg(1000)->Arg(2000)->Iterations(4000)
    ->Unit(benchmark::kMicrosecond);

// A binary min1 file of 1,000,000 bars (the same day), shared by the read benchmarks.
struct BarFile {
  BarFile() {
    settings.SetDataPath(dir.path());
    path = dir.path() + platform::PathSeparator() + "KLineBinary" + platform::PathSeparator() +
           "min1";
    platform::CreateDirectoryChain(path);
    path += platform::PathSeparator();
    path += "IF2501.min1";
    std::vector<KlineData> bars(1000000);
    const uint64_t start = static_cast<uint64_t>(platform::MakeLocalTime(2025, 1, 2, 0, 0, 0));
    for (size_t i = 0; i < bars.size(); ++i) {
      bars[i] = Bar(i);
      bars[i].t = start + i % 86400;
    }
    std::FILE* file = std::fopen(path.c_str(), "wb");
    std::fwrite(bars.data(), sizeof(KlineData), bars.size(), file);
    std::fclose(file);
  }
  testing::TempDir dir;
  SessionSettings settings;
  std::string path;
};

BarFile& SharedBarFile() {
  static BarFile file;
  return file;
}

double ReadFileMillis(const std::string& path) {
  const auto start = std::chrono::steady_clock::now();
  std::FILE* file = std::fopen(path.c_str(), "rb");
  std::fseek(file, 0, SEEK_END);
  const long size = std::ftell(file);
  std::fseek(file, 0, SEEK_SET);
  std::unique_ptr<unsigned char[]> buffer(new unsigned char[size]);
  benchmark::DoNotOptimize(std::fread(buffer.get(), 1, size, file));
  std::fclose(file);
  benchmark::DoNotOptimize(buffer.get());
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double GetKlinesMillis(const char* trading_day) {
  BarFile& file = SharedBarFile();
  HostLink host;
  KlineData* out = nullptr;
  const auto start = std::chrono::steady_clock::now();
  const int32_t count = GetKlines(file.settings, host, "IF2501", trading_day, "min1", 0, &out);
  const double spent =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  benchmark::DoNotOptimize(count);
  ReleaseHostMemory(out);
  return spent;
}

void BM_ReadBarFile(benchmark::State& state) {
  const std::string& path = SharedBarFile().path;
  for (auto _ : state) ReadFileMillis(path);
}
BENCHMARK(BM_ReadBarFile)->Unit(benchmark::kMillisecond);

void BM_GetKlines(benchmark::State& state) {
  const char* day = state.range(0) == 0 ? nullptr : "20250102";
  for (auto _ : state) GetKlinesMillis(day);
}
BENCHMARK(BM_GetKlines)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// GetKlines over the plain read, alternating (counter "ratio"); Arg 1 filters by day.
void BM_GetKlinesVsRead(benchmark::State& state) {
  const char* day = state.range(0) == 0 ? nullptr : "20250102";
  const std::string& path = SharedBarFile().path;
  double read = 0, get = 0;
  for (auto _ : state) {
    read += ReadFileMillis(path);
    get += GetKlinesMillis(day);
  }
  state.counters["ratio"] = get / read;
}
BENCHMARK(BM_GetKlinesVsRead)->Arg(0)->Arg(1)->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace torva

BENCHMARK_MAIN();
