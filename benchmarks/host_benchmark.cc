// The library as a host program sees it: every operation is called through the service
// object that CreateMdClass hands out (its table of slots), results are freed with
// ReleaseMdMemory, and live ticks come from the front simulator over loopback into the
// real client and the library's handler.
//
// One case per run, chosen by the first argument; each prints one JSON object on stdout
// with the seconds of every repetition (or a rate) for benchmarks/run to compare with
// its baselines:
//   make-data DIR            realistic inputs: ticks.tick, bars.min1, 28#RB2510.lc1
//   floor FILE N             the machine's floor for GetTDXKlines: one read of FILE into
//                            fresh memory plus one write of a fresh result array
//   tdx FILE N               GetTDXKlines
//   tdx-paired FILE N        N pairs of a GetTDXKlines call and a floor call, in turn
//   ticks FILE N             DataTicksToKlines ("min1") of the ticks of a tick file,
//                            read once before timing
//   ticks-silent FILE N      the same on a service object without a session (no
//                            callback, so no messages)
//   convert FILE N           reading 1-minute bars from FILE into fresh memory, then
//                            ConvertKlines (5)
//   convert-mapped FILE N    the same on FILE mapped into memory (platform::MapFileView)
//   feed INSTRUMENTS SECS    the simulator flooding a bare client (ticks per second)
//   deliver FORMAT SECS      the same through the library in tick format FORMAT (also
//                            the callback thread's CPU seconds per tick)
//   record INSTRUMENTS SECS [FLUSH [WARMUP]]
//                            recording into binary files with a flush interval of FLUSH
//                            seconds (default 1): seconds per tick, and CPU seconds
//                            per tick of the thread that calls back (client decode,
//                            handler and recorder; its waits for the front excluded),
//                            measured from WARMUP seconds after the first tick (default
//                            0.2; past the first flush, the day's files exist: making
//                            them is a cost per file and day, not per tick)
// Messages arrive at a host callback that counts them, as a host's would; records that
// pass to the host are freed at once.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "ThostFtdcMdApi.h"
#include "convert/testing/tdx_fixture.h"
#include "front_simulator.h"
#include "platform/platform.h"
#include "torva_ctp/market_service.h"

namespace {

using Clock = std::chrono::steady_clock;

// CPU time of the thread that calls back with ticks, sampled every kCpuSampleTicks
// ticks on that thread (with the tick count of the sample).
constexpr uint64_t kCpuSampleTicks = 1024;
std::mutex g_cpu_mutex;
uint64_t g_cpu_sample_ticks = 0;
double g_cpu_sample_seconds = 0;

double ThreadCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

std::atomic<uint64_t> g_messages{0};
std::atomic<uint64_t> g_ticks{0};
std::atomic<bool> g_logged_in{false};
std::atomic<int32_t> g_tick_format{2};

void TORVA_STDCALL CountingHost(int32_t code, uint32_t, TorvaArg, TorvaArg b) {
  switch (code) {
    case kEventMessage: g_messages.fetch_add(1, std::memory_order_relaxed); break;
    case kEventLogin: g_logged_in = true; break;
    case kEventTick:
      if (g_tick_format.load(std::memory_order_relaxed) == 1) {
        ReleaseMdMemory(reinterpret_cast<void*>(b));
      }
      if (const uint64_t ticks = g_ticks.fetch_add(1, std::memory_order_relaxed) + 1;
          ticks % kCpuSampleTicks == 0) {
        const double cpu = ThreadCpuSeconds();
        const std::lock_guard<std::mutex> lock(g_cpu_mutex);
        g_cpu_sample_ticks = ticks;
        g_cpu_sample_seconds = cpu;
      }
      break;
    case kEventRecordedTick:
    case kEventBar5s:
    case kEventBar60s:
    case kEventBar300s: ReleaseMdMemory(reinterpret_cast<void*>(b)); break;
    default: break;
  }
}

double Since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void PrintSeconds(const char* name, const std::vector<double>& seconds, int64_t records) {
  std::printf("{\"case\": \"%s\", \"records\": %lld, \"messages\": %llu, \"seconds\": [", name,
              static_cast<long long>(records),
              static_cast<unsigned long long>(g_messages.load()));
  for (size_t i = 0; i < seconds.size(); ++i) std::printf("%s%.9f", i ? ", " : "", seconds[i]);
  std::printf("]}\n");
}

// A service object with a session whose callback is installed (Init without a front).
class Host {
 public:
  // `session` false: a bare service object, no Init, so no callback and no messages.
  explicit Host(int32_t tick_format = 2, bool session = true) {
    service_ = CreateMdClass();
    if (!session) return;
    dir_ = std::filesystem::temp_directory_path() /
           ("torva-host-bench-" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(dir_ / "flow");
    std::filesystem::create_directories(dir_ / "data");
    g_tick_format = tick_format;
    const std::string flow = (dir_ / "flow").string() + "/";
    const std::string data = (dir_ / "data").string();
    const int32_t api =
        service_->Init(flow.c_str(), data.c_str(), &CountingHost, tick_format, "", "");
    if (api >= -8 && api <= 0) {
      std::fprintf(stderr, "Init failed: %d\n", api);
      std::exit(2);
    }
  }
  ~Host() {
    if (!dir_.empty()) service_->Release();
    DeleteMdClass(service_);
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  MarketServiceClass* operator->() const { return service_; }
  std::string data_dir() const { return (dir_ / "data").string(); }

 private:
  MarketServiceClass* service_ = nullptr;
  std::filesystem::path dir_;
};

std::string ReadAll(const std::string& path) { return torva::testing::ReadFileBytes(path); }

// Realistic inputs. Ticks: one instrument, two a second through a trading day with a
// night session (21:00-02:30, then 09:00-10:15, 10:30-11:30, 13:30-15:00), recorded in
// arrival order, so the night ticks carry the trading day's date and come first; 15
// trading days make 1,000,000 ticks. Bars: 1,000,000 end-stamped 1-minute bars. TDX: a
// 1,000,000-record ".lc1" file, 240 minutes a day as the real files have.
int MakeData(const std::string& dir) {
  std::filesystem::create_directories(dir);
  std::mt19937_64 random(7);
  std::normal_distribution<double> move(0.0, 1.0);
  std::uniform_int_distribution<int> traded(0, 20);
  std::vector<TickData> ticks;
  constexpr size_t kTicks = 1'000'000;
  ticks.reserve(kTicks);
  double price = 3500, turnover = 0;
  uint64_t volume = 0, interest = 100000;
  const int sessions[][2] = {{21 * 3600, 24 * 3600}, {0, 2 * 3600 + 1800},
                             {9 * 3600, 10 * 3600 + 900}, {10 * 3600 + 1800, 11 * 3600 + 1800},
                             {13 * 3600 + 1800, 15 * 3600}};
  for (int day = 0; ticks.size() < kTicks; ++day) {
    const int64_t midnight = torva::platform::MakeLocalTime(2025, 3, 3 + day, 0, 0, 0);
    for (const auto& session : sessions) {
      for (int second = session[0]; second < session[1] && ticks.size() < kTicks; ++second) {
        for (int half = 0; half < 2 && ticks.size() < kTicks; ++half) {
          price = std::max(1.0, price + std::round(move(random)));
          const int lots = traded(random);
          volume += static_cast<uint64_t>(lots);
          turnover += price * 10 * lots;
          interest += static_cast<uint64_t>(traded(random) % 3) - 1;
          TickData tick = torva::testing::MakeTick(midnight + second, price, volume, turnover,
                                                   interest);
          tick.ms = static_cast<uint16_t>(half * 500);
          ticks.push_back(tick);
        }
      }
    }
  }
  torva::testing::WriteFileBytes(dir + "/ticks.tick",
                                 torva::testing::EncodeTickFile("rb2510", "20250303", ticks));

  std::vector<KlineData> bars;
  bars.reserve(1'000'000);
  uint64_t bar_t = static_cast<uint64_t>(torva::platform::MakeLocalTime(2025, 2, 13, 9, 1, 0));
  std::vector<float> closes;
  closes.reserve(1'000'000);
  for (int i = 0; i < 1'000'000; ++i) {
    price = std::max(1.0, price + std::round(move(random)));
    bars.push_back(KlineData{bar_t, price, price + 2, price - 2, price + 1, 10, price * 100, 1, 20});
    bar_t += 60;
    closes.push_back(static_cast<float>(price));
  }
  const std::vector<torva::testing::TdxRecord> tdx = torva::testing::TradingMinuteRecords(closes);
  torva::testing::WriteFileBytes(
      dir + "/bars.min1",
      std::string(reinterpret_cast<const char*>(bars.data()), bars.size() * sizeof(KlineData)));
  torva::testing::WriteFileBytes(dir + "/28#RB2510.lc1", torva::testing::EncodeTdxRecords(tdx));
  std::printf("{\"case\": \"make-data\", \"ticks\": %zu, \"bars\": %zu}\n", ticks.size(),
              bars.size());
  return 0;
}

// The least any reader of the file can do: read it once from the page cache (in pieces
// of 256 KB through one buffer that stays in the cache) and write every byte of a fresh
// result array of 64 bytes per 32-byte record, advised for large pages as the library's
// own large result arrays are. Each piece's share of the array is written after its read.
// One call: the seconds it took, or a negative value when FILE cannot be opened;
// `buffer` (kFloorPiece bytes) is the caller's, so that it stays in the cache.
// `plain_stores`: the array is written with ordinary stores instead (every 8 bytes read
// stored twice), as any producer of data must write it; memset fills with `rep stosb`,
// which writes whole fresh lines without reading them first, and works for a constant only.
constexpr size_t kFloorPiece = 256 * 1024;
double FloorOnce(const std::string& path, unsigned char* buffer, int64_t* records,
                 bool plain_stores = false) {
  const Clock::time_point start = Clock::now();
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return -1;
  std::setvbuf(file, nullptr, _IONBF, 0);
  std::fseek(file, 0, SEEK_END);
  const size_t size = static_cast<size_t>(std::ftell(file));
  std::fseek(file, 0, SEEK_SET);
  *records = static_cast<int64_t>(size / 32);
  const size_t out_bytes = static_cast<size_t>(*records) * 64;
  std::unique_ptr<unsigned char[]> out(new unsigned char[out_bytes]);
  torva::platform::AdviseLargePages(out.get(), out_bytes);
  size_t done = 0;
  while (done < size) {
    const size_t got = std::fread(buffer, 1, std::min(kFloorPiece, size - done), file);
    if (got == 0) break;
    if (plain_stores) {
      uint64_t* to = reinterpret_cast<uint64_t*>(out.get() + done * 2);
      for (size_t word = 0; word < got / 8; ++word) {
        uint64_t value;
        std::memcpy(&value, buffer + word * 8, sizeof value);
        to[2 * word] = value;
        to[2 * word + 1] = value;
      }
    } else {
      std::memset(out.get() + done * 2, buffer[got - 1], got * 2);
    }
    done += got;
  }
  std::fclose(file);
  volatile unsigned char sink = out[out_bytes - 1];
  (void)sink;
  return Since(start);
}

int Floor(const std::string& path, int repeats) {
  std::vector<double> seconds;
  int64_t records = 0;
  std::unique_ptr<unsigned char[]> buffer(new unsigned char[kFloorPiece]);
  for (int r = 0; r < repeats; ++r) {
    const double took = FloorOnce(path, buffer.get(), &records);
    if (took < 0) return 2;
    seconds.push_back(took);
  }
  PrintSeconds("floor", seconds, records);
  return 0;
}

double TdxOnce(Host& host, const std::string& path, int32_t* n) {
  const Clock::time_point start = Clock::now();
  KlineData* out = nullptr;
  *n = host->GetTDXKlines(path.c_str(), &out, 0);
  ReleaseMdMemory(out);
  return Since(start);
}

int Tdx(const std::string& path, int repeats) {
  Host host;
  std::vector<double> seconds;
  int32_t n = 0;
  for (int r = 0; r < repeats; ++r) seconds.push_back(TdxOnce(host, path, &n));
  PrintSeconds("tdx", seconds, n);
  return n > 0 ? 0 : 1;
}

// GetTDXKlines and the floor call by call in turn in one process, so that each pair
// meets the same load of the machine, and the floor written with plain stores as a third:
// "seconds" are the library's calls, "floor" and "plain_floor" the floors', pair by pair.
int TdxPaired(const std::string& path, int pairs) {
  Host host;
  std::unique_ptr<unsigned char[]> buffer(new unsigned char[kFloorPiece]);
  std::vector<double> ours, floor, plain;
  int32_t n = 0;
  int64_t records = 0;
  for (int r = 0; r < pairs; ++r) {
    // Which goes first alternates as well.
    if (r % 2 == 0) ours.push_back(TdxOnce(host, path, &n));
    const double took = FloorOnce(path, buffer.get(), &records);
    const double plain_took = FloorOnce(path, buffer.get(), &records, true);
    if (took < 0 || plain_took < 0) return 2;
    floor.push_back(took);
    plain.push_back(plain_took);
    if (r % 2 == 1) ours.push_back(TdxOnce(host, path, &n));
  }
  const auto list = [](const char* name, const std::vector<double>& values) {
    std::printf("\"%s\": [", name);
    for (size_t i = 0; i < values.size(); ++i) std::printf("%s%.9f", i ? ", " : "", values[i]);
    std::printf("]");
  };
  std::printf("{\"case\": \"tdx-paired\", \"records\": %d, ", n);
  list("seconds", ours);
  std::printf(", ");
  list("floor", floor);
  std::printf(", ");
  list("plain_floor", plain);
  std::printf("}\n");
  return n > 0 ? 0 : 1;
}

int Ticks(const std::string& path, int repeats, bool session) {
  const std::string bytes = ReadAll(path);
  constexpr size_t kHeader = 170;
  const size_t count = (bytes.size() - kHeader) / sizeof(TickData);
  std::vector<TickData> ticks(count);
  std::memcpy(static_cast<void*>(ticks.data()), bytes.data() + kHeader, count * sizeof(TickData));
  Host host(2, session);
  std::vector<double> seconds;
  int32_t n = 0;
  for (int r = 0; r < repeats; ++r) {
    const Clock::time_point start = Clock::now();
    KlineData* out = nullptr;
    n = host->DataTicksToKlines("min1", ticks.data(), static_cast<int32_t>(count), &out);
    ReleaseMdMemory(out);
    seconds.push_back(Since(start));
  }
  PrintSeconds("ticks", seconds, n);
  return n > 0 ? 0 : 1;
}

// ConvertKlines on the bars of FILE mapped into memory (the host's other way to read
// the file: no copy into fresh memory), the mapping included in the time.
int ConvertMapped(const std::string& path, int repeats) {
  Host host;
  std::vector<double> seconds;
  int32_t n = 0;
  for (int r = 0; r < repeats; ++r) {
    const Clock::time_point start = Clock::now();
    size_t size = 0;
    const void* view = torva::platform::MapFileView(path, &size);
    if (view == nullptr) return 2;
    KlineData* out = nullptr;
    n = host->ConvertKlines(static_cast<const KlineData*>(view),
                            static_cast<int32_t>(size / sizeof(KlineData)), 5, &out);
    ReleaseMdMemory(out);
    torva::platform::UnmapFileView(view, size);
    seconds.push_back(Since(start));
  }
  PrintSeconds("convert-mapped", seconds, n);
  return n > 0 ? 0 : 1;
}

int Convert(const std::string& path, int repeats) {
  Host host;
  std::vector<double> seconds, call_seconds;
  int32_t n = 0;
  for (int r = 0; r < repeats; ++r) {
    const Clock::time_point start = Clock::now();
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return 2;
    std::fseek(file, 0, SEEK_END);
    const size_t count = static_cast<size_t>(std::ftell(file)) / sizeof(KlineData);
    std::fseek(file, 0, SEEK_SET);
    // Fresh memory advised for large pages, as numpy's large arrays are.
    std::unique_ptr<KlineData[]> bars(new KlineData[count]);
    torva::platform::AdviseLargePages(bars.get(), count * sizeof(KlineData));
    const size_t got = std::fread(bars.get(), sizeof(KlineData), count, file);
    std::fclose(file);
    const Clock::time_point call = Clock::now();
    KlineData* out = nullptr;
    n = host->ConvertKlines(bars.get(), static_cast<int32_t>(got), 5, &out);
    ReleaseMdMemory(out);
    call_seconds.push_back(Since(call));
    seconds.push_back(Since(start));
  }
  std::sort(call_seconds.begin(), call_seconds.end());
  std::fprintf(stderr, "ConvertKlines call alone: median %.3f ms\n",
               1000 * call_seconds[call_seconds.size() / 2]);
  PrintSeconds("convert", seconds, n);
  return n > 0 ? 0 : 1;
}

std::vector<std::string> InstrumentCodes(int count) {
  // Several products, so the feed's trading hours differ as in a real subscription.
  static const char* const kProducts[] = {"rb", "ag", "cu", "zn", "au", "ni", "al", "sn"};
  std::vector<std::string> codes;
  for (int i = 0; i < count; ++i) {
    codes.push_back(std::string(kProducts[i % 8]) + std::to_string(2501 + i / 8 % 12) +
                    (i / 96 > 0 ? std::to_string(i / 96) : ""));
  }
  return codes;
}

ctpsim::FrontSimulator* StartFront(int instruments) {
  ctpsim::FrontConfig config;
  config.start = "20250102-21:00:00";
  config.faults.flood = true;
  config.instruments = InstrumentCodes(instruments);
  auto* front = new ctpsim::FrontSimulator(config);
  std::string error;
  if (!front->Start(&error)) {
    std::fprintf(stderr, "front: %s\n", error.c_str());
    std::exit(2);
  }
  return front;
}

// Counts the ticks arriving at `counter` for `seconds` after the first one. With
// `cpu_per_tick`, also the callback thread's CPU seconds per tick over the same time
// (from the samples CountingHost takes).
double MeasureRate(const std::atomic<uint64_t>& counter, double seconds,
                   double* cpu_per_tick = nullptr, double warmup_seconds = 0.2) {
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(20);
  while (counter.load() == 0 && Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (counter.load() == 0) return 0;
  std::this_thread::sleep_for(std::chrono::duration<double>(warmup_seconds));  // past the start
  const auto sample = [] {
    const std::lock_guard<std::mutex> lock(g_cpu_mutex);
    return std::pair<uint64_t, double>(g_cpu_sample_ticks, g_cpu_sample_seconds);
  };
  const auto cpu_first = sample();
  const uint64_t first = counter.load();
  const Clock::time_point start = Clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  const uint64_t last = counter.load();
  const auto cpu_last = sample();
  if (cpu_per_tick != nullptr && cpu_last.first > cpu_first.first) {
    *cpu_per_tick = (cpu_last.second - cpu_first.second) /
                    static_cast<double>(cpu_last.first - cpu_first.first);
  }
  return static_cast<double>(last - first) / Since(start);
}

class CountingSpi : public CThostFtdcMdSpi {
 public:
  CThostFtdcMdApi* api = nullptr;
  std::vector<std::string> codes;
  std::atomic<uint64_t> ticks{0};

  void OnFrontConnected() override {
    CThostFtdcReqUserLoginField login{};
    api->ReqUserLogin(&login, 1);
  }
  void OnRspUserLogin(CThostFtdcRspUserLoginField*, CThostFtdcRspInfoField*, int,
                      bool) override {
    std::vector<char*> ids;
    for (std::string& c : codes) ids.push_back(c.data());
    api->SubscribeMarketData(ids.data(), static_cast<int>(ids.size()));
  }
  void OnRtnDepthMarketData(CThostFtdcDepthMarketDataField* tick) override {
    if (tick->LastPrice < 0) std::abort();
    ticks.fetch_add(1, std::memory_order_relaxed);
  }
};

int Feed(int instruments, double seconds) {
  std::unique_ptr<ctpsim::FrontSimulator> front(StartFront(instruments));
  const std::filesystem::path flow = std::filesystem::temp_directory_path() /
                                     ("torva-host-feed-" + std::to_string(front->port()));
  std::filesystem::create_directories(flow);
  CountingSpi spi;
  spi.codes = InstrumentCodes(instruments);
  CThostFtdcMdApi* api = CThostFtdcMdApi::CreateFtdcMdApi((flow.string() + "/").c_str());
  spi.api = api;
  api->RegisterSpi(&spi);
  std::string address = front->address();
  api->RegisterFront(address.data());
  api->Init();
  const double rate = MeasureRate(spi.ticks, seconds);
  api->Release();
  front->Stop();
  std::error_code ignored;
  std::filesystem::remove_all(flow, ignored);
  std::printf("{\"case\": \"feed\", \"instruments\": %d, \"ticks_per_second\": %.1f}\n",
              instruments, rate);
  return rate > 0 ? 0 : 1;
}

// A session of the library on a flooding front: Connect, wait for the login, subscribe.
void StartSession(Host& host, ctpsim::FrontSimulator& front, int instruments) {
  const std::string address = front.address();
  if (host->Connect(address.c_str()) != 0) {
    std::fprintf(stderr, "Connect failed\n");
    std::exit(2);
  }
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(20);
  while (!g_logged_in && Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::vector<std::string> codes = InstrumentCodes(instruments);
  std::vector<char*> ids;
  for (std::string& code : codes) ids.push_back(code.data());
  host->SubscribeMarketData(ids.data(), static_cast<int32_t>(ids.size()));
}

int Deliver(int32_t format, double seconds) {
  std::unique_ptr<ctpsim::FrontSimulator> front(StartFront(10));
  Host host(format);
  host->SetSaveMode(0, 0);
  StartSession(host, *front, 10);
  double cpu_per_tick = 0;
  const double rate = MeasureRate(g_ticks, seconds, &cpu_per_tick);
  front->Stop();
  std::printf("{\"case\": \"deliver\", \"format\": %d, \"ticks_per_second\": %.1f, "
              "\"cpu_seconds_per_tick\": %.12f}\n",
              format, rate, cpu_per_tick);
  return rate > 0 ? 0 : 1;
}

int Record(int instruments, double seconds, int32_t flush_seconds, double warmup_seconds) {
  std::unique_ptr<ctpsim::FrontSimulator> front(StartFront(instruments));
  Host host(2);
  host->SetSaveMode(2, 0);
  host->SetTickFlushInterval(flush_seconds);
  StartSession(host, *front, instruments);
  double cpu_per_tick = 0;
  const double rate = MeasureRate(g_ticks, seconds, &cpu_per_tick, warmup_seconds);
  front->Stop();
  std::printf("{\"case\": \"record\", \"instruments\": %d, \"ticks_per_second\": %.1f, "
              "\"seconds_per_tick\": %.12f, \"cpu_seconds_per_tick\": %.12f}\n",
              instruments, rate, rate > 0 ? 1 / rate : 0.0, cpu_per_tick);
  return rate > 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: host_benchmark CASE ARGS (see the file's head)\n");
    return 2;
  }
  const std::string name = argv[1];
  const auto number = [&](int i, double fallback) {
    return argc > i ? std::atof(argv[i]) : fallback;
  };
  if (name == "make-data") return MakeData(argv[2]);
  if (name == "floor") return Floor(argv[2], static_cast<int>(number(3, 10)));
  if (name == "tdx") return Tdx(argv[2], static_cast<int>(number(3, 10)));
  if (name == "tdx-paired") return TdxPaired(argv[2], static_cast<int>(number(3, 10)));
  if (name == "ticks") return Ticks(argv[2], static_cast<int>(number(3, 10)), true);
  if (name == "ticks-silent") return Ticks(argv[2], static_cast<int>(number(3, 10)), false);
  if (name == "convert-mapped") return ConvertMapped(argv[2], static_cast<int>(number(3, 10)));
  if (name == "convert") return Convert(argv[2], static_cast<int>(number(3, 10)));
  if (name == "feed") return Feed(static_cast<int>(number(2, 10)), number(3, 2));
  if (name == "deliver") return Deliver(static_cast<int32_t>(number(2, 1)), number(3, 2));
  if (name == "record") {
    return Record(static_cast<int>(number(2, 1)), number(3, 2), static_cast<int32_t>(number(4, 1)),
                  number(5, 0.2));
  }
  std::fprintf(stderr, "unknown case %s\n", name.c_str());
  return 2;
}
