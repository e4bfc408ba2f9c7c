// Helpers of the seeded random tests of the conversions: which seeds to run, when to
// stop reporting, the digest that ties an undo record to its file, and reading a
// binary bar file back through the library's reader.
#ifndef TORVA_CONVERT_TESTING_SEEDED_RUNS_H_
#define TORVA_CONVERT_TESTING_SEEDED_RUNS_H_

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "bars/get_klines.h"
#include "core/host_link.h"
#include "core/host_memory.h"
#include "core/session_settings.h"
#include "core/undoable_overwrite.h"
#include "torva_ctp/records.h"

namespace torva::testing {

// The seeds a run goes through: only the one in the environment variable
// `single_seed_variable` when that is set (to replay a failure), otherwise 1 up to the
// number in `seed_count_variable`, or up to `default_count` without it.
inline std::vector<uint64_t> SeedsToRun(const char* single_seed_variable,
                                        const char* seed_count_variable,
                                        uint64_t default_count) {
  if (const char* text = std::getenv(single_seed_variable)) {
    return {std::strtoull(text, nullptr, 10)};
  }
  if (const char* text = std::getenv(seed_count_variable)) {
    default_count = std::strtoull(text, nullptr, 10);
  }
  std::vector<uint64_t> seeds;
  for (uint64_t seed = 1; seed <= default_count; ++seed) seeds.push_back(seed);
  return seeds;
}

// Failures reported so far by the running test: a seed stops at its first one, the run
// after kFailingSeedsShown failing seeds, so one report names several seeds to replay.
inline int FailuresSoFar() {
  const ::testing::TestResult* result =
      ::testing::UnitTest::GetInstance()->current_test_info()->result();
  int failed = 0;
  for (int i = 0; i < result->total_part_count(); ++i) {
    failed += result->GetTestPartResult(i).failed() ? 1 : 0;
  }
  return failed;
}
inline constexpr int kFailingSeedsShown = 5;

// The digest an undo record of `content` at `offset` carries (FNV-1a of the up to
// kUndoContextBytes bytes before the offset), so a test can leave what a crash leaves.
inline uint64_t UndoContextDigest(const std::string& content, int64_t offset) {
  const int64_t from = std::max<int64_t>(0, offset - kUndoContextBytes);
  uint64_t hash = 14695981039346656037ull;
  for (int64_t i = from; i < offset; ++i) {
    hash ^= static_cast<unsigned char>(content[static_cast<size_t>(i)]);
    hash *= 1099511628211ull;
  }
  return hash;
}

// The bars the library's reader returns from the binary file of `instrument` and
// `period` (all of them: no trading day), as bytes; empty when it returns none.
inline std::string BarsReadBack(const SessionSettings& settings, const std::string& instrument,
                                const char* period) {
  const HostLink link{nullptr};  // its messages are not looked at
  KlineData* out = nullptr;
  const int32_t n = GetKlines(settings, link, instrument.c_str(), "", period, 0, &out);
  std::string bytes(reinterpret_cast<const char*>(out), n > 0 ? n * sizeof(KlineData) : 0);
  ReleaseHostMemory(out);
  return bytes;
}

}  // namespace torva::testing

#endif  // TORVA_CONVERT_TESTING_SEEDED_RUNS_H_
