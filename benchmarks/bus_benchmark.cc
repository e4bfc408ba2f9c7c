// The market-data bus on a three-node nats-server cluster on loopback (started by the
// benchmark in a temporary folder):
// - BM_PublishThroughput: ticks per second from a recorder's files into a 3-replica
//   stream, every message acknowledged by the stream (catching up);
// - BM_PublishLiveRate: the same while the files grow by 120k ticks a second across
//   1000 instruments;
// - BM_RecordToMirrorDelay: ticks written at 10k per second the way the recorder writes
//   them (per tick: open, append, header, close; the moment before the write is the
//   moment of event 74413), published and written by a mirror; p50 and p99 of the delay
//   from that moment to the record on the mirror's device. The recorder's own device
//   flush per tick is left out: it bounds the recorder, not the bus.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "bus/data_files.h"
#include "bus/mirror.h"
#include "bus/nats_server_process.h"
#include "bus/publisher.h"
#include "torva_ctp/records.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Cluster {
  std::vector<std::unique_ptr<torva::bus::NatsServerProcess>> nodes;
  std::vector<std::string> urls;
  fs::path folder;

  bool Start(const std::string& name) {
    folder = fs::temp_directory_path() / ("torva_bus_bench_" + name + "_" + std::to_string(getpid()));
    fs::remove_all(folder);
    std::vector<int> clients, routes;
    for (int i = 0; i < 3; ++i) {
      clients.push_back(torva::bus::FreeLoopbackPort());
      routes.push_back(torva::bus::FreeLoopbackPort());
    }
    for (int i = 0; i < 3; ++i) {
      torva::bus::NatsServerConfig config;
      config.folder = (folder / ("n" + std::to_string(i))).string();
      config.name = "n" + std::to_string(i);
      config.client_port = clients[i];
      config.cluster_port = routes[i];
      for (int j = 0; j < 3; ++j) {
        if (j != i) config.route_ports.push_back(routes[j]);
      }
      nodes.push_back(std::make_unique<torva::bus::NatsServerProcess>());
      std::string error;
      if (!nodes.back()->Start(config, &error)) return false;
      urls.push_back(nodes.back()->url());
    }
    return true;
  }
  ~Cluster() {
    nodes.clear();
    fs::remove_all(folder);
  }
};

std::string TickRecord(uint64_t id) {
  TickData tick{};
  tick.t = 1772413200 + static_cast<int64_t>(id / 2);
  tick.lp = 3600 + static_cast<double>(id % 100);
  tick.tt = static_cast<double>(id);  // names the record for the delay measurement
  std::string bytes(sizeof tick, '\0');
  std::memcpy(bytes.data(), &tick, sizeof tick);
  return bytes;
}

void BM_PublishThroughput(benchmark::State& state) {
  Cluster cluster;
  if (!cluster.Start("throughput")) {
    state.SkipWithError("nats-server cluster did not start");
    return;
  }
  const int instruments = 100;
  const int per_file = 3000;
  const fs::path data = cluster.folder / "recorder";
  for (int i = 0; i < instruments; ++i) {
    const std::string name = "i" + std::to_string(i);
    const fs::path path = data / "TickBinary" / name / (name + "_20260302.tick");
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << torva::bus::TickFileHeaderFor(path.filename().string(), per_file, 1772413200);
    for (int k = 0; k < per_file; ++k) out << TickRecord(static_cast<uint64_t>(k));
  }
  const uint64_t total = static_cast<uint64_t>(instruments) * per_file;
  for (auto _ : state) {
    torva::bus::PublishSettings settings;
    settings.servers = cluster.urls;
    settings.stream.replicas = 3;
    settings.stream.name = "BENCH";
    torva::bus::Publisher publisher(data.string(), settings);
    std::string error;
    if (!publisher.Start(&error)) {
      state.SkipWithError(error.c_str());
      return;
    }
    // The clock starts with the first acknowledged record (stream creation excluded).
    const auto formed = Clock::now() + std::chrono::seconds(120);
    while (publisher.status().published == 0 && Clock::now() < formed) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (publisher.status().published == 0) {
      state.SkipWithError("the cluster made no stream in time");
      return;
    }
    const auto started = Clock::now();
    const uint64_t first = publisher.status().published;
    const auto limit = Clock::now() + std::chrono::seconds(300);
    while (publisher.status().published < total && Clock::now() < limit) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (publisher.status().published < total) {
      state.SkipWithError("the stream did not take every record in time");
      return;
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    state.SetIterationTime(seconds);
    state.counters["items_per_second"] = static_cast<double>(total - first) / seconds;
    publisher.Finish(std::chrono::seconds(5), &error);
  }
}
BENCHMARK(BM_PublishThroughput)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

// Live: ticks appended at kOffered per second across many instruments for a few seconds
// (each tick as the recorder appends it: the record, then the header's count of it) while
// the publisher follows the files. items_per_second is what the stream acknowledged per
// second while the ticks were being written; lag_ms how long after the last write the
// stream held everything.
void BM_PublishLiveRate(benchmark::State& state) {
  Cluster cluster;
  if (!cluster.Start("live")) {
    state.SkipWithError("nats-server cluster did not start");
    return;
  }
  constexpr int kInstruments = 1000;
  constexpr int kOffered = 120000;
  constexpr int kSeconds = 5;
  const uint64_t total = static_cast<uint64_t>(kOffered) * kSeconds;
  const fs::path data = cluster.folder / "recorder";
  std::vector<int> files(kInstruments, -1);
  std::vector<int32_t> counts(kInstruments, 0);
  std::vector<std::string> names(kInstruments);
  for (int i = 0; i < kInstruments; ++i) {
    names[i] = "i" + std::to_string(i) + "_20260302.tick";
    const fs::path path = data / "TickBinary" / ("i" + std::to_string(i)) / names[i];
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << torva::bus::TickFileHeaderFor(names[i], 0, 1);
    files[i] = open(path.c_str(), O_RDWR | O_CLOEXEC);
  }
  torva::bus::PublishSettings settings;
  settings.servers = cluster.urls;
  settings.stream.replicas = 3;
  settings.stream.name = "LIVE";
  torva::bus::Publisher publisher(data.string(), settings);
  std::string error;
  if (!publisher.Start(&error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  const auto formed = Clock::now() + std::chrono::seconds(120);
  while (!publisher.status().stream_ready && Clock::now() < formed) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  for (auto _ : state) {
    const auto started = Clock::now();
    for (uint64_t id = 0; id < total; ++id) {
      if (id % 100 == 0) {
        std::this_thread::sleep_until(started + std::chrono::nanoseconds(
                                                    static_cast<int64_t>(id * 1e9 / kOffered)));
      }
      const int i = static_cast<int>(id % kInstruments);
      const std::string record = TickRecord(id);
      pwrite(files[i], record.data(), record.size(), 170 + static_cast<off_t>(counts[i]) * 102);
      ++counts[i];  // the header's record count (offset 158); its write time stays
      pwrite(files[i], &counts[i], sizeof counts[i], 158);
    }
    const auto written = Clock::now();
    const uint64_t published_while_writing = publisher.status().published;
    const auto limit = Clock::now() + std::chrono::seconds(120);
    while (publisher.status().published < total && Clock::now() < limit) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const auto done = Clock::now();
    if (publisher.status().published < total) {
      state.SkipWithError("the stream did not take every record in time");
      break;
    }
    const double writing = std::chrono::duration<double>(written - started).count();
    state.SetIterationTime(std::chrono::duration<double>(done - started).count());
    state.counters["offered_per_second"] = static_cast<double>(total) / writing;
    state.counters["items_per_second"] = static_cast<double>(published_while_writing) / writing;
    state.counters["lag_ms"] = std::chrono::duration<double, std::milli>(done - written).count();
  }
  publisher.Finish(std::chrono::seconds(5), &error);
  for (int fd : files) close(fd);
}
BENCHMARK(BM_PublishLiveRate)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

void BM_RecordToMirrorDelay(benchmark::State& state) {
  Cluster cluster;
  if (!cluster.Start("delay")) {
    state.SkipWithError("nats-server cluster did not start");
    return;
  }
  const fs::path data = cluster.folder / "recorder";
  const fs::path mirrored = cluster.folder / "mirror";
  const int instruments = 50;
  const int rate = 10000;
  const int seconds = 8;
  const uint64_t total = static_cast<uint64_t>(rate) * seconds;
  std::vector<Clock::time_point> recorded(total);
  std::vector<double> delays;
  std::mutex delays_mutex;
  std::atomic<bool> stop{false};
  std::atomic<bool> warmed{false};

  torva::bus::PublishSettings settings;
  settings.servers = cluster.urls;
  settings.stream.replicas = 3;
  fs::create_directories(data);
  torva::bus::Publisher publisher(data.string(), settings);
  std::string error;
  if (!publisher.Start(&error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  std::thread mirror([&] {
    torva::bus::MirrorSettings mirror_settings;
    mirror_settings.servers = cluster.urls;
    mirror_settings.on_written = [&](const torva::bus::BusRecord& record) {
      const auto now = Clock::now();
      TickData tick{};
      std::memcpy(&tick, record.bytes.data(), sizeof tick);
      const auto id = static_cast<uint64_t>(tick.tt);
      if (id >= total) {
        warmed = true;  // the warm-up tick
        return;
      }
      std::lock_guard<std::mutex> lock(delays_mutex);
      delays.push_back(std::chrono::duration<double, std::milli>(now - recorded[id]).count());
    };
    torva::bus::RunMirror(mirrored.string(), mirror_settings, [&] { return stop.load(); }, nullptr);
  });
  // Wait for the stream (a new cluster first elects its leaders) before the clock starts.
  const auto formed = Clock::now() + std::chrono::seconds(120);
  while (!publisher.status().stream_ready && Clock::now() < formed) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // ... and for the mirror's consumer: one tick of another instrument goes through first.
  if (publisher.status().stream_ready) {
    const fs::path path = data / "TickBinary" / "warm" / "warm_20260302.tick";
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary)
        << torva::bus::TickFileHeaderFor(path.filename().string(), 1, 1) << TickRecord(total);
  }
  while (!warmed && Clock::now() < formed) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (!warmed) {
    stop = true;
    mirror.join();
    state.SkipWithError("the cluster made no stream or consumer in time");
    return;
  }

  for (auto _ : state) {
    std::vector<int32_t> counts(instruments, 0);
    const auto started = Clock::now();
    for (uint64_t id = 0; id < total; ++id) {
      const auto due = started + std::chrono::nanoseconds(static_cast<int64_t>(id * 1e9 / rate));
      std::this_thread::sleep_until(due);
      const int i = static_cast<int>(id % instruments);
      const std::string name = "i" + std::to_string(i);
      const fs::path path = data / "TickBinary" / name / (name + "_20260302.tick");
      recorded[id] = Clock::now();  // the moment of event 74413
      if (counts[i] == 0) {
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << torva::bus::TickFileHeaderFor(path.filename().string(), 0, 1);
      }
      const std::string record = TickRecord(id);
      ++counts[i];
      const int fd = open(path.c_str(), O_RDWR);
      pwrite(fd, record.data(), record.size(), 170 + static_cast<off_t>(counts[i] - 1) * 102);
      const std::string header = torva::bus::TickFileHeaderFor(path.filename().string(), counts[i], 2);
      pwrite(fd, header.data(), header.size(), 0);
      close(fd);
    }
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (Clock::now() < deadline) {
      {
        std::lock_guard<std::mutex> lock(delays_mutex);
        if (delays.size() >= total) break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - started).count());
  }
  stop = true;
  mirror.join();
  publisher.Finish(std::chrono::seconds(5), &error);
  std::sort(delays.begin(), delays.end());
  if (delays.size() < total) {
    state.SkipWithError("the mirror did not write every record");
    return;
  }
  state.counters["p50_ms"] = delays[delays.size() / 2];
  state.counters["p99_ms"] = delays[delays.size() * 99 / 100];
  state.counters["max_ms"] = delays.back();
  state.counters["ticks_per_second_written"] = rate;
}
BENCHMARK(BM_RecordToMirrorDelay)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
BENCHMARK_MAIN();
