// The store lock: flushes from another thread while ticks are aggregated (as teardown
// may race a late callback) leave whole records and no data race (run under TSan).
#include <atomic>
#include <cstdio>
#include <thread>

#include <gtest/gtest.h>

#include "bars/kline_store.h"
#include "bars/testing/bar_fixtures.h"
#include "testing/recording_host.h"
#include "testing/temp_dir.h"

namespace torva {
namespace {

TEST(KlineStoreThreadedTest, FlushRacesUpdatesSafely) {
  testing::TempDir dir;
  testing::RecordingHost host;
  HostLink link(host.callback());
  SessionSettings settings;
  settings.SetDataPath(dir.path());
  settings.bar_save_mode.store(2);
  KlineStore store(settings, link);
  std::atomic<bool> done{false};
  std::thread flusher([&] {
    while (!done.load()) store.FlushKlines();
  });
  char time[16];  // "09:MM:SS"; room beyond 9 keeps -Wformat-truncation quiet at -O1
  for (int i = 0; i < 2000; ++i) {
    const unsigned second = static_cast<unsigned>(i) / 4;
    std::snprintf(time, sizeof(time), "09:%02u:%02u", second / 60 % 60, second % 60);
    const auto tick = testing::MakeTick("IF2501", "20250102", time, (i % 4) * 250, 3500 + i % 9);
    store.UpdateKlines(&tick);
  }
  done.store(true);
  flusher.join();
  const std::string min1 = testing::ReadFileBytes(
      testing::JoinPath({dir.path(), "KLineBinary", "min1", "IF2501.min1"}));
  EXPECT_EQ(min1.size() % sizeof(KlineData), 0u);
  EXPECT_GE(min1.size() / sizeof(KlineData), 8u);  // the 8 completed minutes at least
  EXPECT_EQ(host.Count(kEventBar60s), 2u * 8u);
}

}  // namespace
}  // namespace torva
