// Crash consistency of the JSON bar files: a child process keeps adding bars to two
// JSON bar files and is killed with SIGKILL, fifty times per case. Each interval is
// written in two steps, as a store writes a bar that was open at a disconnection and
// continued after it: first a piece, which is appended, then the whole bar, which is
// merged into that record (through its undo record). The child reports each step
// through a pipe right after its append returns. An undo record left by a kill is
// settled before a file is checked, as the next append would.
//  - Killed between two system calls (the child runs under ptrace and dies at the entry
//    of a random system call that can change a file): after every kill each file parses
//    as it stands and holds, in order, every bar whose append had returned.
//  - Killed at a random moment: the same, with one exception that no writer can avoid
//    without rewriting the whole file: the system copies a write page by page, so a
//    kill inside the one write of an in-place append can cut that write at a page
//    boundary. Such a file must be exactly the old document overwritten by the start of
//    the new one up to a page boundary, be recognised by the torn-end repair with every
//    returned bar, and be repaired by the next append.
// POSIX only (fork, kill, ptrace); not built for Windows.
#include <fcntl.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "bars/kline_json_file.h"
#include "bars/kline_json_text.h"
#include "bars/period_table.h"
#include "bars/testing/bar_fixtures.h"
#include "core/undoable_overwrite.h"
#include "tests/crash/crash_run_settings.h"
#include "testing/temp_dir.h"

namespace torva {
namespace {

using testing::JoinPath;

struct Acknowledgement {
  uint32_t file;   // index into the rows below
  uint32_t step;   // StepBar(step)
};

// Interval i whole, and the piece of it written first: merging the rest into the piece
// gives the whole bar exactly (turnover halves are exact in binary).
KlineData WholeBar(uint64_t i) {
  KlineData bar = testing::SampleBar(i);
  bar.v += 5;
  bar.tc += 1;
  return bar;
}
KlineData PieceBar(uint64_t i) {
  const KlineData whole = WholeBar(i);
  KlineData piece = whole;
  piece.h = whole.o + 0.5;
  piece.l = whole.o;
  piece.c = whole.o;
  piece.v = whole.v / 2;
  piece.to = whole.to / 2;
  piece.pc = whole.pc - 1;
  piece.tc = 1;
  return piece;
}
// Step 2i appends the piece of interval i, step 2i + 1 merges the whole bar into it.
KlineData StepBar(uint32_t step) { return step % 2 == 0 ? PieceBar(step / 2) : WholeBar(step / 2); }

bool SameBar(const KlineData& a, const KlineData& b) {
  return a.t == b.t && a.o == b.o && a.h == b.h && a.l == b.l && a.c == b.c && a.v == b.v &&
         a.to == b.to && a.pc == b.pc && a.tc == b.tc;
}

constexpr const char* kRows[] = {"min1", "sec5"};
constexpr const char* kInstrument = "IF2501";
constexpr const char* kTradingDay = "20250102";
constexpr int kNotTraced = 7;  // exit status of a child that could not be traced

// The child: appends bars forever, reporting each that returned.
[[noreturn]] void RunWriter(const std::string& data_path, const uint32_t* next, int report) {
  HostLink host;  // no callback: failures would go nowhere, so they end the child
  KlineJsonAppender appender;
  uint32_t steps[2] = {next[0], next[1]};
  for (uint32_t round = 0;; ++round) {
    const uint32_t file = round % 2;
    const PeriodConfig& row = *FindPeriodConfig(kRows[file]);
    const uint32_t step = steps[file];
    const KlineData piece = PieceBar(step / 2);
    if (!appender.Append(data_path, host, row, kInstrument, kTradingDay, StepBar(step),
                         step % 2 == 1 ? &piece : nullptr)) {
      _exit(3);
    }
    const Acknowledgement ack{file, steps[file]++};
    if (write(report, &ack, sizeof(ack)) != static_cast<ssize_t>(sizeof(ack))) _exit(4);
  }
}

std::string FilePath(const std::string& data_path, uint32_t file) {
  const std::string name = file == 0 ? "IF2501.json" : "IF2501_20250102.json";
  return JoinPath({data_path, "KLineJSON", kRows[file], name});
}

// Whether `content` is the document `before` partly overwritten by `after` (the same
// document with one more bar) from the start up to a page boundary behind their
// common start: what a write cut between two pages leaves.
bool IsCutAtAPageBoundary(const std::string& content, const std::string& before,
                          const std::string& after) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  size_t common = 0;
  while (common < before.size() && common < after.size() && before[common] == after[common]) {
    ++common;
  }
  for (size_t cut = (common / page + 1) * page; cut < after.size(); cut += page) {
    std::string expected = after.substr(0, cut);
    if (cut < before.size()) expected += before.substr(cut);
    if (content == expected) return true;
  }
  return false;
}

// For a file that does not parse: whether it is a write cut at a page boundary during
// the append of the piece after `repaired`'s last bar, or of `repaired`'s last bar (a
// merge cut short leaves its undo record, settled before this).
bool IsAppendCutAtAPageBoundary(const std::string& content, const nlohmann::json& repaired) {
  nlohmann::json with_next = repaired;
  with_next["klines"].push_back(BarObject(PieceBar(repaired["klines"].size()), kTradingDay));
  if (IsCutAtAPageBoundary(content, DocumentText(repaired), DocumentText(with_next))) {
    return true;
  }
  if (repaired["klines"].size() < 2) return false;
  nlohmann::json without_last = repaired;
  without_last["klines"].erase(without_last["klines"].size() - 1);
  return IsCutAtAPageBoundary(content, DocumentText(without_last), DocumentText(repaired));
}

class BarJsonCrashTest : public ::testing::Test {
 protected:
  enum class Kill { kBetweenSystemCalls, kAnyMoment };

  // Forks a writer, lets it run and kills it by `how`. False (with a failure) when the
  // child ended otherwise; `traced` false when ptrace is not available here.
  bool RunAndKill(Kill how, std::mt19937& random, bool* traced);
  // Checks both files after a kill; updates next_.
  void CheckFiles(Kill how, int kill_round);
  // Every kKillsPerFileSet kills the writer starts on new files, so that each round
  // spends its time appending rather than reading back one large file.
  void UseFileSetOf(int kill_round) {
    if (kill_round % kKillsPerFileSet != 0) return;
    data_path_ = JoinPath({dir_.path(), "set" + std::to_string(kill_round / kKillsPerFileSet)});
    next_[0] = next_[1] = 0;
  }
  static constexpr int kKillsPerFileSet = 10;

  testing::TempDir dir_;
  std::string data_path_;
  uint32_t next_[2] = {0, 0};
  int64_t acknowledged_[2] = {-1, -1};
  uint64_t bars_written_ = 0;  // over all file sets
  int kills_after_write_ = 0;  // a bar beyond the last reported one was on file
  int cut_writes_ = 0;         // files left with a write cut at a page boundary
  int undo_records_ = 0;       // files left with a merge's undo record
};

// File-changing system calls, and the report write: each file state an append passes
// through is seen by a kill at the entry of one of them (x86-64 Linux call numbers).
bool MayChangeAFile(const __ptrace_syscall_info& call) {
  switch (call.entry.nr) {
    case SYS_openat:
      return (call.entry.args[2] & O_ACCMODE) != O_RDONLY ||
             (call.entry.args[2] & (O_CREAT | O_TRUNC)) != 0;
    case SYS_write: case SYS_pwrite64: case SYS_writev: case SYS_pwritev: case SYS_rename: case SYS_renameat: case SYS_renameat2: case SYS_unlink:
    case SYS_unlinkat: case SYS_ftruncate: case SYS_mkdir: case SYS_mkdirat:
      return true;
    default:
      return false;
  }
}

bool BarJsonCrashTest::RunAndKill(Kill how, std::mt19937& random, bool* traced) {
  *traced = true;
  int report[2];
  if (pipe(report) != 0) {
    ADD_FAILURE() << "pipe failed";
    return false;
  }
  const pid_t child = fork();
  if (child < 0) {
    ADD_FAILURE() << "fork failed";
    close(report[0]);
    close(report[1]);
    return false;
  }
  if (child == 0) {
    close(report[0]);
    if (how == Kill::kBetweenSystemCalls) {
      if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(kNotTraced);
      raise(SIGSTOP);
    }
    RunWriter(data_path_, next_, report[1]);
  }
  close(report[1]);
  int status = 0;
  acknowledged_[0] = acknowledged_[1] = -1;
  Acknowledgement ack;
  if (how == Kill::kAnyMoment) {
    // Every other round the moment is counted from the first returned append, so that
    // a slow machine still gets past the whole-document append that starts a round.
    if (random() % 2 == 0 &&
        read(report[0], &ack, sizeof(ack)) == static_cast<ssize_t>(sizeof(ack))) {
      acknowledged_[ack.file] = ack.step;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(500 + random() % 25000));
    EXPECT_EQ(kill(child, SIGKILL), 0);
    EXPECT_EQ(waitpid(child, &status, 0), child);
  } else {
    EXPECT_EQ(waitpid(child, &status, 0), child);
    if (WIFEXITED(status) && WEXITSTATUS(status) == kNotTraced) {
      *traced = false;
      close(report[0]);
      return true;
    }
    EXPECT_TRUE(WIFSTOPPED(status));
    ptrace(PTRACE_SETOPTIONS, child, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
    // Up to some thirty appends; the first of each file in a round rewrites it whole.
    const uint32_t target = 1 + random() % 120;
    uint32_t seen = 0;
    int signal_to_pass = 0;
    for (;;) {
      ptrace(PTRACE_SYSCALL, child, nullptr, reinterpret_cast<void*>(intptr_t{signal_to_pass}));
      signal_to_pass = 0;
      if (waitpid(child, &status, 0) != child || !WIFSTOPPED(status)) break;
      if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
        signal_to_pass = WSTOPSIG(status) == SIGSTOP ? 0 : WSTOPSIG(status);
        continue;
      }
      __ptrace_syscall_info info{};
      if (ptrace(PTRACE_GET_SYSCALL_INFO, child, reinterpret_cast<void*>(sizeof(info)), &info) <
          0) {
        ADD_FAILURE() << "PTRACE_GET_SYSCALL_INFO failed";
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        break;
      }
      if (info.op == PTRACE_SYSCALL_INFO_ENTRY && MayChangeAFile(info) &&
          ++seen == target) {
        // The child is stopped before the call: it dies without making it.
        EXPECT_EQ(kill(child, SIGKILL), 0);
        EXPECT_EQ(waitpid(child, &status, 0), child);
        break;
      }
    }
  }
  while (read(report[0], &ack, sizeof(ack)) == static_cast<ssize_t>(sizeof(ack))) {
    acknowledged_[ack.file] = ack.step;
  }
  close(report[0]);
  if (!WIFSIGNALED(status) || WTERMSIG(status) != SIGKILL) {
    ADD_FAILURE() << "the writer stopped by itself: " << status;
    return false;
  }
  return true;
}

void BarJsonCrashTest::CheckFiles(Kill how, int kill_round) {
  for (uint32_t file = 0; file < 2; ++file) {
    const std::string path = FilePath(data_path_, file);
    if (acknowledged_[file] < 0 && next_[file] == 0 && !testing::FileExists(path)) continue;
    SCOPED_TRACE("round " + std::to_string(kill_round) + ": " + path);
    if (testing::FileExists(UndoRecordPath(path))) {
      // Between system calls a merge leaves the old document or the merged one.
      if (how == Kill::kBetweenSystemCalls) {
        ASSERT_TRUE(nlohmann::json::accept(testing::ReadFileBytes(path)))
            << "does not parse beside its undo record after a kill between system calls";
      }
      ++undo_records_;
      ASSERT_NE(SettleUndoRecord(DefaultFileSystem(), path), UndoSettled::kFailed);
    }
    const std::string content = testing::ReadFileBytes(path);
    nlohmann::json document;
    if (nlohmann::json::accept(content)) {
      document = nlohmann::json::parse(content);
    } else {
      ASSERT_EQ(how, Kill::kAnyMoment) << "does not parse after a kill between system calls";
      std::optional<nlohmann::json> repaired =
          RepairTornBarDocument(content, kInstrument, FindPeriodConfig(kRows[file])->type);
      ASSERT_TRUE(repaired.has_value()) << "does not parse and is not a torn end";
      ASSERT_TRUE(IsAppendCutAtAPageBoundary(content, *repaired))
          << "does not parse and is not a write cut at a page boundary";
      ++cut_writes_;
      document = std::move(*repaired);
    }
    // Every interval but the last whole; the last one a piece or whole.
    const nlohmann::json& klines = document["klines"];
    int64_t held = 0;
    for (size_t i = 0; i < klines.size(); ++i) {
      const std::optional<KlineData> bar = BarFromObject(klines[i]);
      ASSERT_TRUE(bar.has_value()) << "bar " << i;
      const bool whole = SameBar(*bar, WholeBar(i));
      ASSERT_TRUE(whole || (i + 1 == klines.size() && SameBar(*bar, PieceBar(i))))
          << "bar " << i << " is neither its whole nor, last, its piece";
      held = 2 * static_cast<int64_t>(i) + (whole ? 2 : 1);
    }
    ASSERT_GE(held, acknowledged_[file] + 1) << "a returned step is missing";
    ASSERT_GE(held, next_[file]) << "a step of an earlier round is missing";
    if (held > std::max<int64_t>(acknowledged_[file] + 1, next_[file])) ++kills_after_write_;
    bars_written_ += static_cast<uint64_t>(held - next_[file]);
    next_[file] = static_cast<uint32_t>(held);
  }
}

TEST_F(BarJsonCrashTest, EveryReturnedBarSurvivesAKillBetweenSystemCalls) {
  const uint32_t seed = torva::crash::CrashSeed(std::random_device{}());
  std::mt19937 random(seed);
  SCOPED_TRACE("seed " + std::to_string(seed));
  for (int kill_round = 0; kill_round < torva::crash::CrashKills(); ++kill_round) {
    UseFileSetOf(kill_round);
    bool traced = true;
    ASSERT_TRUE(RunAndKill(Kill::kBetweenSystemCalls, random, &traced));
    if (!traced) GTEST_SKIP() << "ptrace is not available here";
    CheckFiles(Kill::kBetweenSystemCalls, kill_round);
    if (HasFatalFailure()) return;
  }
  // Two steps a kill on average (a hundred in the default run); a run of a few kills
  // would fail a fixed count.
  EXPECT_GT(bars_written_, static_cast<uint64_t>(2 * torva::crash::CrashKills()))
      << "the writer hardly ran";
  std::printf("steps written: %llu; kills after a write before its report: %d; "
              "undo records settled: %d\n",
              static_cast<unsigned long long>(bars_written_), kills_after_write_, undo_records_);
}

TEST_F(BarJsonCrashTest, EveryReturnedBarSurvivesAKillAtAnyMoment) {
  const uint32_t seed = torva::crash::CrashSeed(std::random_device{}());
  std::mt19937 random(seed);
  SCOPED_TRACE("seed " + std::to_string(seed));
  for (int kill_round = 0; kill_round < torva::crash::CrashKills(); ++kill_round) {
    UseFileSetOf(kill_round);
    bool traced = true;
    ASSERT_TRUE(RunAndKill(Kill::kAnyMoment, random, &traced));
    CheckFiles(Kill::kAnyMoment, kill_round);
    if (HasFatalFailure()) return;
  }
  // A file left torn is repaired by the next append of a new appender.
  HostLink host;
  KlineJsonAppender appender;
  for (uint32_t file = 0; file < 2; ++file) {
    const KlineData piece = PieceBar(next_[file] / 2);
    ASSERT_TRUE(appender.Append(data_path_, host, *FindPeriodConfig(kRows[file]), kInstrument,
                                kTradingDay, StepBar(next_[file]),
                                next_[file] % 2 == 1 ? &piece : nullptr));
    const std::string content = testing::ReadFileBytes(FilePath(data_path_, file));
    ASSERT_TRUE(nlohmann::json::accept(content)) << FilePath(data_path_, file);
    EXPECT_EQ(nlohmann::json::parse(content)["klines"].size(), next_[file] / 2 + 1);
  }
  EXPECT_GE(bars_written_, static_cast<uint64_t>(torva::crash::CrashKills() / 2))
      << "the writer hardly ran";
  std::printf("steps written: %llu; kills after a write before its report: %d; "
              "writes cut at a page boundary: %d; undo records settled: %d\n",
              static_cast<unsigned long long>(bars_written_), kills_after_write_, cut_writes_,
              undo_records_);
}

}  // namespace
}  // namespace torva
