// A fixture for feeding bad input to every slot of the real service object.
//
// Each test gets a sandbox directory holding the flow directory, the data directory and
// the inputs the test prepares, and runs with the sandbox's empty "cwd" directory as the
// current directory, so a path that escapes the data directory or is taken relative to
// the current directory shows up. After each test the sandbox is walked: every entry
// must lie inside (or on the way to) a directory the test handed to Init or wrote
// itself, "cwd" must be empty and nothing named after the test's escape token may exist
// beside the sandbox.
//
// The platform's notice, yes/no question and sleep are replaced: notices are recorded,
// questions answered by `answer_yes_`, and sleeps return at once unless the test talks to
// a live front (a front wait of ten seconds then fails at once).
//
// Threads: the host thread; the recording host also takes callbacks from the API's thread.
#ifndef TORVA_TESTS_INTEGRATION_BAD_INPUT_FIXTURE_H_
#define TORVA_TESTS_INTEGRATION_BAD_INPUT_FIXTURE_H_

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "testing/recording_host.h"
#include "testing/temp_dir.h"
#include "torva_ctp/market_service.h"

namespace torva::testing {

// One call of a slot with bad input and what it must give: the result and the exact
// sequence of messages (event 74400) sent during the call.
struct SlotCase {
  std::string name;
  std::function<int32_t()> call;
  int32_t result;
  std::vector<std::string> messages;
};

class BadInputTest : public ::testing::Test {
 public:
  // A text of `length` bytes of `fill`.
  static std::string Text(size_t length, char fill = 'a');
  // Appears in every escaping path the tests try; checked beside the sandbox.
  static const std::string& EscapeToken();

 protected:
  // `instant_sleep`: the platform's sleep returns at once (front waits fail at once);
  // false for tests against a live front.
  explicit BadInputTest(bool instant_sleep = true);
  ~BadInputTest() override;
  void TearDown() override;

  // sandbox/relative
  std::string Path(const std::string& relative) const;
  // A path below the sandbox of exactly `length` bytes (components of at most 200 bytes);
  // empty when the sandbox itself is too long for it.
  std::string PathOfLength(const std::string& stem, size_t length) const;
  // Marks `path` as handed to the library or written by the test: entries inside it (and
  // on the way to it) pass the sandbox check.
  void Allow(const std::string& path);

  // Init with the sandbox's flow and data directories and the recording host.
  int32_t InitDefault(int32_t format = 1);
  static bool InitSucceeded(int32_t result) { return result > 0 || result < -8; }

  // Calls subscription slot `slot` (6 SubscribeMarketData ... 9 UnSubscribeForQuoteRsp).
  int32_t CallSubscriptionSlot(int slot, char** codes, int32_t count);

  // Runs each case with the messages cleared first; checks the result and the messages.
  void RunCases(const std::vector<SlotCase>& cases);
  std::vector<std::string> Messages() const { return host_.messages(); }
  std::vector<std::string> Notices() const;

  TempDir sandbox_;
  RecordingHost host_;
  MarketServiceClass* service_ = nullptr;
  std::atomic<bool> answer_yes_{true};
  std::atomic<int> questions_{0};

 private:
  std::string previous_cwd_;
  std::vector<std::string> allowed_;
  mutable std::mutex notices_mutex_;
  std::vector<std::string> notices_;
};

}  // namespace torva::testing

#endif  // TORVA_TESTS_INTEGRATION_BAD_INPUT_FIXTURE_H_
