// Benchmarks of the tick store and GetTicks, each measured side by side with a plain
// loop on the same disk in the same run:
//  - BM_DurableAppendVsPlainLoop: flush interval 0 (every tick a durable append: path,
//    initialisation test, open, header read, append, header rewrite, close, device
//    flush) against the plain loop that opens the file, reads the header, appends one
//    record, rewrites the header, closes it and flushes it to the device. Counter
//    ratio_to_plain = store throughput / plain throughput (reference >= 0.9).
//  - BM_BatchedRecording: flush interval 1 s into binary files for 3 s of wall time,
//    the final close included. Counter ticks_per_second (reference >= 300,000).
//  - BM_GetTicksVsReadSort: GetTicks of a 100,000-record file against reading the same
//    file into memory and sorting the records. Counter ratio (reference <= 1.5).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "core/host_memory.h"
#include "core/session_settings.h"
#include "testing/temp_dir.h"
#include "ticks/get_ticks.h"
#include "ticks/tick_file_format.h"
#include "ticks/tick_path.h"
#include "ticks/tick_store.h"

namespace torva {
namespace {

using Clock = std::chrono::steady_clock;

// The second argument of a recorded-tick event carries a heap record that the host owns, so it is
// freed here; without this every stored tick would leak during a run. Other event codes are
// ignored.
void TORVA_STDCALL QuietHost(int32_t code, uint32_t, TorvaArg, TorvaArg b) {
  if (code == kEventRecordedTick) ReleaseHostMemory(reinterpret_cast<void*>(b));
}

// Builds the vendor update numbered i. Two updates share each second, 500 ms apart, so i = 7 gives
// 09:00:03 with 500 ms and a price of 3707. Fields not set below stay zero from the memset.
CThostFtdcDepthMarketDataField Update(const char* instrument, int64_t i) {
  CThostFtdcDepthMarketDataField update;
  std::memset(&update, 0, sizeof(update));
  std::snprintf(update.InstrumentID, sizeof(update.InstrumentID), "%s", instrument);
  std::snprintf(update.TradingDay, sizeof(update.TradingDay), "20250801");
  // The modulo keeps the clock within the day: the latest time is 09:00:00 plus 19,999 seconds, or
  // 14:33:19, and after 40,000 updates it starts again at 09:00:00.
  const int64_t second = 9 * 3600 + (i / 2) % 20000;
  std::snprintf(update.UpdateTime, sizeof(update.UpdateTime), "%02d:%02d:%02d",
                static_cast<int>(second / 3600), static_cast<int>(second / 60 % 60),
                static_cast<int>(second % 60));
  update.UpdateMillisec = static_cast<int>(i % 2) * 500;
  update.LastPrice = 3700 + static_cast<double>(i % 50);
  update.Volume = static_cast<int32_t>(i);
  update.Turnover = static_cast<double>(i) * 37000;
  update.OpenInterest = 100000;
  update.BidPrice1 = update.LastPrice - 1;
  update.AskPrice1 = update.LastPrice + 1;
  update.BidVolume1 = 3;
  update.AskVolume1 = 4;
  return update;
}

// The plain loop's counterpart of Update, already in file layout: i = 3 gives one second past the
// base time, 500 ms, price 3703 and volume 3. Times rise with i, two records per second.
TickData Record(int64_t i) {
  TickData record;
  std::memset(&record, 0, sizeof(record));
  record.t = 1754010000 + i / 2;
  record.ms = static_cast<uint16_t>((i % 2) * 500);
  record.lp = 3700 + static_cast<double>(i % 50);
  record.tv = static_cast<uint64_t>(i);
  return record;
}

// The plain durable loop: one record appended the way a careful program would.
bool PlainDurableAppend(const std::string& path, const TickData& record) {
  // Mode r+b needs an existing file and keeps its contents, so the caller writes the header first.
  // An append mode would not do, as it sends every write to the end and the header could not be
  // rewritten in place.
  std::FILE* file = std::fopen(path.c_str(), "r+b");
  if (file == nullptr) return false;
  TickFileHeader header;
  bool ok = std::fread(&header, sizeof(header), 1, file) == 1;
  // The seek also separates the read from the write, which C stdio requires on a stream open for
  // both. The record goes in before the header that counts it.
  ok = ok && fseeko(file, 0, SEEK_END) == 0 && std::fwrite(&record, sizeof(record), 1, file) == 1;
  header.recordCount += 1;
  header.writeTime = platform::NowSeconds();
  ok = ok && fseeko(file, 0, SEEK_SET) == 0 && std::fwrite(&header, sizeof(header), 1, file) == 1;
  // The close stands first in the expression so that it runs even after an earlier failure. It
  // also hands stdio's buffered bytes to the system, which must happen before the device flush
  // below can cover them.
  ok = std::fclose(file) == 0 && ok;
  return ok && platform::FlushFileToDevice(path).stage == platform::DeviceFlushResult::kOk;
}

void BM_DurableAppendVsPlainLoop(benchmark::State& state) {
  testing::TempDir dir;
  SessionSettings settings;
  settings.SetDataPath(dir.path());
  settings.tick_save_mode.store(kTickModeBinary);
  settings.tick_flush_seconds.store(0);
  HostLink host(&QuietHost);
  TickStore store(settings, host);

  HostLink silent_builder(&QuietHost);
  std::string plain_path;
  BuildTickFilePath(dir.path(), "plain", "20250801", kTickModeBinary, silent_builder, &plain_path);
  // The count starts at 0 because PlainDurableAppend raises it by one per record.
  const TickFileHeader header = tick_file::MakeHeader("plain", "20250801", 0);
  std::FILE* file = std::fopen(plain_path.c_str(), "wb");
  std::fwrite(&header, sizeof(header), 1, file);
  std::fclose(file);

  constexpr int kChunk = 5;  // alternate in small chunks so both see the same disk
  Clock::duration store_time{}, plain_time{};
  int64_t i = 0, ticks = 0;
  // Both lambdas use the indexes i to i + 4 and build their tick inside the timed span, so each
  // side carries the cost of making its own input.
  const auto run_store = [&] {
    const Clock::time_point start = Clock::now();
    for (int k = 0; k < kChunk; ++k) {
      const CThostFtdcDepthMarketDataField update = Update("rb2510", i + k);
      store.RecordTick(&update);
    }
    store_time += Clock::now() - start;
  };
  const auto run_plain = [&] {
    const Clock::time_point start = Clock::now();
    for (int k = 0; k < kChunk; ++k) {
      if (!PlainDurableAppend(plain_path, Record(i + k))) state.SkipWithError("plain append");
    }
    plain_time += Clock::now() - start;
  };
  // The side that goes first changes every iteration, so neither gains steadily from running after
  // the other.
  bool store_first = true;
  for (auto _ : state) {
    if (store_first) {
      run_store();
      run_plain();
    } else {
      run_plain();
      run_store();
    }
    store_first = !store_first;
    i += kChunk;
    // Counts the ticks of one side, not the sum of both. The two rates therefore share a
    // numerator, and their ratio equals plain time divided by store time.
    ticks += kChunk;
  }
  const double store_rate = ticks / std::chrono::duration<double>(store_time).count();
  const double plain_rate = ticks / std::chrono::duration<double>(plain_time).count();
  state.counters["store_ticks_per_second"] = store_rate;
  state.counters["plain_ticks_per_second"] = plain_rate;
  state.counters["ratio_to_plain"] = store_rate / plain_rate;
}
BENCHMARK(BM_DurableAppendVsPlainLoop)->Iterations(400)->Unit(benchmark::kMillisecond);

void BM_BatchedRecording(benchmark::State& state) {
  static const char* const kInstruments[] = {"rb2510", "ag2512", "IF2509", "cu2509", "ab_cd"};
  for (auto _ : state) {
    testing::TempDir dir;
    SessionSettings settings;
    settings.SetDataPath(dir.path());
    settings.tick_save_mode.store(kTickModeBinary);
    settings.tick_flush_seconds.store(1);
    HostLink host(&QuietHost);
    // Held by pointer so that the store can be destroyed inside the timed span, while the settings
    // and host it was given are still alive.
    auto store = std::make_unique<TickStore>(settings, host);
    std::vector<CThostFtdcDepthMarketDataField> updates;
    // Prepared before the clock starts, so the loop times RecordTick alone. Each of the five
    // instruments gets 1,000 of the 5,000 updates.
    for (int64_t i = 0; i < 5000; ++i) updates.push_back(Update(kInstruments[i % 5], i));

    int64_t ticks = 0;
    const Clock::time_point start = Clock::now();
    // The clock is checked once per pass over all updates, so the tick total is a multiple of
    // 5,000 and splits evenly among the instruments.
    while (Clock::now() - start < std::chrono::seconds(3)) {
      for (const CThostFtdcDepthMarketDataField& update : updates) store->RecordTick(&update);
      ticks += static_cast<int64_t>(updates.size());
    }
    store.reset();  // the close writes what is still pending
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    state.counters["ticks_per_second"] = ticks / seconds;

    TickData* stored = nullptr;
    // Reads one instrument back after the close: ten passes make 50,000 ticks, of which rb2510
    // must have 10,000. The replayed updates repeat their times, so the check also relies on
    // duplicates being kept.
    const int32_t n = GetStoredTicks(settings, host, "rb2510", "20250801", 0, &stored);
    ReleaseHostMemory(stored);
    if (n != ticks / 5) state.SkipWithError("not every tick reached the file");
  }
}
// One iteration is enough, since the body runs for three seconds by its own clock.
BENCHMARK(BM_BatchedRecording)->Iterations(1)->Unit(benchmark::kSecond);

void BM_GetTicksVsReadSort(benchmark::State& state) {
  constexpr int32_t kRecords = 100000;
  testing::TempDir dir;
  SessionSettings settings;
  settings.SetDataPath(dir.path());
  HostLink host(&QuietHost);
  std::string path;
  BuildTickFilePath(dir.path(), "rb2510", "20250801", kTickModeBinary, host, &path);
  {
    TickFileHeader header = tick_file::MakeHeader("rb2510", "20250801", 0);
    header.recordCount = kRecords;
    std::vector<TickData> records;
    // Every sixteenth record is swapped for one three places later, so the file is slightly out of
    // order: positions 16 to 19 hold records 19, 17, 18, 19. The total stays at 100,000,
    // duplicates included.
    for (int64_t i = 0; i < kRecords; ++i) records.push_back(Record(i ^ (i % 16 == 0 ? 3 : 0)));
    std::FILE* file = std::fopen(path.c_str(), "wb");
    std::fwrite(&header, sizeof(header), 1, file);
    std::fwrite(records.data(), sizeof(TickData), records.size(), file);
    std::fclose(file);
  }
  // Orders by second, then by millisecond, so the two ticks of one second keep their sequence.
  const auto by_time = [](const TickData& a, const TickData& b) {
    const int64_t at = a.t, bt = b.t;
    return at != bt ? at < bt : a.ms < b.ms;
  };

  Clock::duration get_time{}, baseline_time{};
  for (auto _ : state) {
    const Clock::time_point get_start = Clock::now();
    TickData* ticks = nullptr;
    const int32_t n = GetStoredTicks(settings, host, "rb2510", "20250801", 0, &ticks);
    benchmark::DoNotOptimize(ticks);
    ReleaseHostMemory(ticks);
    // This single reading ends the first span and starts the second. Freeing the returned array
    // falls before it and counts towards GetTicks.
    const Clock::time_point baseline_start = Clock::now();
    std::FILE* file = std::fopen(path.c_str(), "rb");
    fseeko(file, 0, SEEK_END);
    const int64_t size = ftello(file);
    fseeko(file, 0, SEEK_SET);
    TickFileHeader header;
    std::fread(&header, sizeof(header), 1, file);
    // The record count comes from the file size, not from the header, whose read has left the
    // position at the first record.
    const size_t count = static_cast<size_t>(size - tick_file::kHeaderSize) / sizeof(TickData);
    std::unique_ptr<TickData[]> plain(new TickData[count]);
    std::fread(plain.get(), sizeof(TickData), count, file);
    std::fclose(file);
    std::sort(plain.get(), plain.get() + count, by_time);
    benchmark::DoNotOptimize(plain.get());
    const Clock::time_point end = Clock::now();
    get_time += baseline_start - get_start;
    baseline_time += end - baseline_start;
    if (n != kRecords) state.SkipWithError("GetTicks failed");
  }
  // Compares total times over all iterations, so a value below 1 means GetTicks was the faster.
  state.counters["ratio"] = std::chrono::duration<double>(get_time).count() /
                            std::chrono::duration<double>(baseline_time).count();
}
BENCHMARK(BM_GetTicksVsReadSort)->Iterations(30)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace torva

BENCHMARK_MAIN();
