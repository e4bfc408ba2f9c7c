// GetKlines on the host's thread while the vendor's thread appends to the same binary
// bar file (new intervals and merges into the last one): every answer is a state the
// file went through (during a merge, also the file without its last record), and the
// states a reader sees only move forward. A record of mixed bytes matches none.
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "bars/get_klines.h"
#include "bars/kline_binary_file.h"
#include "bars/period_table.h"
#include "core/host_memory.h"
#include "core/messages.h"
#include "testing/recording_host.h"
#include "testing/temp_dir.h"

namespace torva {
namespace {

bool SameBytes(const KlineData& a, const KlineData& b) {
  return std::memcmp(&a, &b, sizeof(a)) == 0;
}

TEST(GetKlinesThreadedTest, ReadsDuringAppendsSeeStatesTheFileWentThrough) {
  constexpr int kAppends = 1500;
  // The bars and what the file holds after each append: its number of records and its
  // last record (the records before it no longer change once a later one is there).
  std::vector<KlineData> bars;
  std::vector<KlineData> final_records;
  std::vector<size_t> state_size;
  std::vector<KlineData> state_last;
  uint64_t t = 1735779600;
  for (int i = 0; i < kAppends; ++i) {
    KlineData bar{};
    if (i % 3 != 1) t += 60;  // every third bar continues the interval before it
    bar.t = t;
    bar.o = 3500.0 + i;
    bar.h = 3600.0 + i % 7;
    bar.l = 3400.0 - i % 5;
    bar.c = 3500.5 + i;
    bar.v = static_cast<uint64_t>(i);
    bar.to = 10.25 * i;
    bar.pc = i % 9 - 4;
    bar.tc = 1;
    bars.push_back(bar);
    if (!final_records.empty() && final_records.back().t == bar.t) {
      KlineData& last = final_records.back();
      if (bar.h > last.h) last.h = bar.h;
      if (bar.l < last.l) last.l = bar.l;
      last.c = bar.c;
      last.v += bar.v;
      last.to += bar.to;
      last.pc += bar.pc;
      last.tc += bar.tc;
    } else {
      final_records.push_back(bar);
    }
    state_size.push_back(final_records.size());
    state_last.push_back(final_records.back());
  }
  const auto expected_count = [](size_t size, int32_t max_count) {
    return max_count >= 1 && static_cast<size_t>(max_count) < size
               ? static_cast<size_t>(max_count)
               : size;
  };
  // Whether `result` (`count` records, read with `max_count`) is what state j held.
  const auto matches = [&](size_t j, const KlineData* result, size_t count, int32_t max_count) {
    const size_t size = state_size[j];
    if (count != expected_count(size, max_count)) return false;
    for (size_t i = 0; i + 1 < count; ++i) {
      if (!SameBytes(result[i], final_records[size - count + i])) return false;
    }
    return SameBytes(result[count - 1], state_last[j]);
  };
  // Whether it is what the first n final records give.
  const auto matches_first = [&](size_t n, const KlineData* result, size_t count,
                                 int32_t max_count) {
    if (n == 0 || count != expected_count(n, max_count)) return false;
    for (size_t i = 0; i < count; ++i) {
      if (!SameBytes(result[i], final_records[n - count + i])) return false;
    }
    return true;
  };

  testing::TempDir dir;
  SessionSettings settings;
  settings.SetDataPath(dir.path());
  testing::RecordingHost host;  // the writer's messages
  HostLink writer_link(host.callback());
  HostLink reader_link;  // the reader checks what it gets, not what it is told
  const PeriodConfig& min1 = *FindPeriodConfig("min1");
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (const KlineData& bar : bars) {
      if (!AppendKlineBinary(dir.path(), writer_link, min1, "IF2601", "20250102", bar)) break;
    }
    done.store(true);
  });

  size_t seen = 0;  // the earliest state the next answer may come from
  int reads = 0, answered = 0;
  const int32_t max_counts[] = {0, 1, 3};
  while (!done.load()) {
    const int32_t max_count = max_counts[reads++ % 3];
    KlineData* out = nullptr;
    const int32_t count =
        GetKlines(settings, reader_link, "IF2601", nullptr, "KLineM1", max_count, &out);
    if (count == 0) {  // before the first append, or a record half written
      EXPECT_EQ(out, nullptr);
      continue;
    }
    ++answered;
    size_t j = seen;
    while (j < state_size.size() &&
           !matches(j, out, static_cast<size_t>(count), max_count)) {
      ++j;
    }
    // In the middle of a merge the file may also be without its last record: the first
    // n records, which no longer change.
    bool cut = false;
    for (size_t n = state_size[seen] - 1; j == state_size.size() && !cut && n < state_size.back();
         ++n) {
      cut = matches_first(n, out, static_cast<size_t>(count), max_count);
    }
    ReleaseHostMemory(out);
    const bool known = j < state_size.size() || cut;
    EXPECT_TRUE(known) << "read " << reads << " (" << count << " bars, at most " << max_count
                       << ") matches no state from " << seen;
    if (!known) break;
    if (!cut) seen = j;
  }
  writer.join();
  if (::testing::Test::HasFailure()) return;
  EXPECT_TRUE(host.messages().empty()) << ::testing::PrintToString(host.messages());
  EXPECT_GT(answered, 0);
  std::printf("klines threaded: %d reads during %d appends, %d answered\n", reads, kAppends,
              answered);
  // Once the writer is done, a read gets the whole file.
  KlineData* out = nullptr;
  const int32_t count = GetKlines(settings, reader_link, "IF2601", "", "min1", 0, &out);
  ASSERT_EQ(static_cast<size_t>(count), final_records.size());
  for (size_t i = 0; i < final_records.size(); ++i) {
    EXPECT_TRUE(SameBytes(out[i], final_records[i])) << i;
  }
  ReleaseHostMemory(out);
}

}  // namespace
}  // namespace torva
