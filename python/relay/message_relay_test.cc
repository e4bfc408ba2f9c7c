#include "python/relay/message_relay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

// What reached the target, one text per event: "M:<text>", "F:<numbers...>", "E:<code>".
thread_local std::vector<std::string>* t_seen = nullptr;

void TORVA_STDCALL Target(int32_t code, uint32_t n, TorvaArg a, TorvaArg b) {
  if (code == TORVA_RELAY_FOLDED_EVENT) {
    std::string text = "F:" + std::string(reinterpret_cast<const char*>(a));
    const auto* numbers = reinterpret_cast<const int64_t*>(b);
    for (uint32_t i = 0; i < n; ++i) text += (i > 0 ? " " : "") + std::to_string(numbers[i]);
    t_seen->push_back(text);
  } else if (code == kEventMessage) {
    t_seen->push_back("M:" + std::string(reinterpret_cast<const char*>(a)));
  } else {
    t_seen->push_back("E:" + std::to_string(code));
  }
}

class MessageRelayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TorvaRelaySetTarget(&Target);
    TorvaRelaySetFoldedPrefix("skip: ");
    t_seen = &seen_;
  }
  void TearDown() override {
    TorvaRelayFlush();
    t_seen = nullptr;
    TorvaRelaySetTarget(nullptr);
  }
  void Send(int32_t code, const std::string& text) {
    TorvaRelayCallback()(code, 1, reinterpret_cast<TorvaArg>(text.c_str()), 0);
  }
  std::vector<std::string> seen_;
};

// Seeded sequences of reports, other messages and other events against the model: runs of
// reports arrive as one event before whatever follows them, everything else unchanged and
// in order. Texts that only look like reports pass through.
TEST_F(MessageRelayTest, RunsOfReportsArriveFoldedInOrder) {
  const std::vector<std::string> lookalikes = {"skip: ", "skip: 12x", "skip:  5", "skip: +5",
                                               "skip: 99999999999999999999", "skip", "other",
                                               "skip: 007", "skip: -0", "skip: -",
                                               "skip: 9223372036854775808"};
  for (uint32_t seed = 1; seed <= 20; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    seen_.clear();
    std::mt19937 random(seed);
    std::vector<std::string> expected;
    std::string run;
    const auto end_run = [&] {
      if (!run.empty()) expected.push_back("F:skip:" + run);
      run.clear();
    };
    for (int step = 0; step < 200; ++step) {
      const uint32_t dice = random() % 10;
      if (dice < 6) {
        // Numbers of every length from 1 to 19 digits, both signs, and the extremes.
        const int64_t extremes[] = {INT64_MIN, INT64_MAX, 0, -1};
        const uint64_t wide = (uint64_t{random()} << 32 | random()) >> (random() % 64);
        const int64_t magnitude = static_cast<int64_t>(wide >> 1);
        const int64_t number = random() % 20 == 0 ? extremes[random() % 4]
                               : random() % 2 ? magnitude : -magnitude;
        Send(kEventMessage, "skip: " + std::to_string(number));
        run += " " + std::to_string(number);
      } else if (dice < 8) {
        std::string text = lookalikes[random() % lookalikes.size()];
        if (random() % 2) {
          // A report with one of its digits replaced by a byte next to the digits, or
          // one with a high bit: never folded, wherever it sits.
          text = "skip: " + std::to_string(static_cast<int64_t>(uint64_t{random()} << 31 | random()));
          const char wrong[] = {'/', ':', '\x80', '\xB0', ' '};
          text[6 + random() % (text.size() - 6)] = wrong[random() % 5];
        }
        Send(kEventMessage, text);
        end_run();
        expected.push_back("M:" + text);
      } else if (dice < 9) {
        Send(kEventTick, "");
        end_run();
        expected.push_back("E:" + std::to_string(kEventTick));
      } else {
        EXPECT_EQ(TorvaRelayFlush(), static_cast<uint32_t>(std::count(run.begin(), run.end(), ' ')));
        end_run();
      }
    }
    TorvaRelayFlush();
    end_run();
    ASSERT_EQ(seen_, expected);
  }
}

// A run belongs to its thread: another thread's events neither end it nor receive it.
TEST_F(MessageRelayTest, ReportsAreFoldedPerThread) {
  Send(kEventMessage, "skip: 1");
  std::vector<std::string> other;
  std::thread([&] {
    t_seen = &other;
    Send(kEventMessage, "skip: 7");
    Send(kEventMessage, "done");
    t_seen = nullptr;
  }).join();
  Send(kEventMessage, "skip: 2");
  EXPECT_EQ(TorvaRelayFlush(), 2u);
  EXPECT_EQ(other, (std::vector<std::string>{"F:skip: 7", "M:done"}));
  EXPECT_EQ(seen_, (std::vector<std::string>{"F:skip: 1 2"}));
}

}  // namespace
