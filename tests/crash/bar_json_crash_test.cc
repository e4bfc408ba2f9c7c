// Crash consistency of the JSON bar files: a child process keeps adding bars to two
// JSON bar files and is killed with SIGKILL at a random moment, fifty times. After
// every kill each file must parse and hold, in order, every bar whose append had
// returned (the child reports each one through a pipe right after the call returns).
// POSIX only (fork, kill); not built for Windows.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "bars/kline_json_file.h"
#include "bars/period_table.h"
#include "bars/test_support/bar_fixtures.h"
#include "tests/crash/crash_run_settings.h"
#include "tests/support/temp_dir.h"

namespace torva {
namespace {

using testing::JoinPath;

struct Acknowledgement {
  uint32_t file;   // index into the rows below
  uint32_t index;  // bar index, SampleBar(index)
};

constexpr const char* kRows[] = {"min1", "sec5"};

// The child: appends bars forever, reporting each that returned.
[[noreturn]] void RunWriter(const std::string& data_path, const uint32_t* next, int report) {
  HostLink host;  // no callback: failures would go nowhere, so they end the child
  KlineJsonAppender appender;
  uint32_t indices[2] = {next[0], next[1]};
  for (uint32_t round = 0;; ++round) {
    const uint32_t file = round % 2;
    const PeriodConfig& row = *FindPeriodConfig(kRows[file]);
    if (!appender.Append(data_path, host, row, "IF2501", "20250102",
                         testing::SampleBar(indices[file]))) {
      _exit(3);
    }
    const Acknowledgement ack{file, indices[file]++};
    if (write(report, &ack, sizeof(ack)) != static_cast<ssize_t>(sizeof(ack))) _exit(4);
  }
}

std::string FilePath(const std::string& data_path, uint32_t file) {
  const std::string name = file == 0 ? "IF2501.json" : "IF2501_20250102.json";
  return JoinPath({data_path, "KLineJSON", kRows[file], name});
}

TEST(BarJsonCrashTest, EveryReturnedBarSurvivesAKill) {
  testing::TempDir dir;
  const uint32_t seed = torva::crash::CrashSeed(std::random_device{}());
  std::mt19937 random(seed);
  SCOPED_TRACE("seed " + std::to_string(seed));
  uint32_t next[2] = {0, 0};
  int kills_during_writes = 0;
  for (int kill_round = 0; kill_round < torva::crash::CrashKills(); ++kill_round) {
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(report[0]);
      RunWriter(dir.path(), next, report[1]);
    }
    close(report[1]);
    std::this_thread::sleep_for(std::chrono::microseconds(500 + random() % 25000));
    ASSERT_EQ(kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself: " << status;

    int64_t acknowledged[2] = {-1, -1};
    Acknowledgement ack;
    while (read(report[0], &ack, sizeof(ack)) == static_cast<ssize_t>(sizeof(ack))) {
      acknowledged[ack.file] = ack.index;
    }
    close(report[0]);

    for (uint32_t file = 0; file < 2; ++file) {
      const std::string path = FilePath(dir.path(), file);
      if (acknowledged[file] < 0 && !testing::FileExists(path)) continue;
      const std::string content = testing::ReadFileBytes(path);
      ASSERT_TRUE(nlohmann::json::accept(content))
          << "round " << kill_round << ": " << path << " does not parse";
      const nlohmann::json document = nlohmann::json::parse(content);
      const nlohmann::json& klines = document["klines"];
      ASSERT_GE(static_cast<int64_t>(klines.size()), acknowledged[file] + 1)
          << "round " << kill_round << ": a returned bar is missing from " << path;
      ASSERT_GE(klines.size(), next[file]);
      for (size_t i = 0; i < klines.size(); ++i) {
        ASSERT_EQ(klines[i]["T"].get<uint64_t>(), testing::SampleBar(i).t)
            << "round " << kill_round << " bar " << i << " of " << path;
      }
      // A bar beyond the last acknowledged one: the kill came after its write.
      if (static_cast<int64_t>(klines.size()) > acknowledged[file] + 1) ++kills_during_writes;
      next[file] = static_cast<uint32_t>(klines.size());
    }
  }
  EXPECT_GT(next[0] + next[1], 100u) << "the writer hardly ran";
  std::printf("bars written: %u + %u; kills after a write before its report: %d\n", next[0],
              next[1], kills_during_writes);
}

}  // namespace
}  // namespace torva
