// The mirror's pull consumer against one real nats-server on a free loopback port: it
// takes what has arrived in stream order, keeps asking when a pull request runs out,
// brings back what was taken and never acknowledged, and notices a consumer that went
// away. Skipped where nats-server is not installed.
#include "bus/pull_consumer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bus/nats_link.h"
#include "bus/nats_server_process.h"

namespace torva::bus {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string Payload(natsMsg* message) {
  return std::string(natsMsg_GetData(message), static_cast<size_t>(natsMsg_GetDataLength(message)));
}

class PullConsumerTest : public testing::Test {
 protected:
  void SetUp() override {
    if (FindNatsServer().empty()) GTEST_SKIP() << "nats-server not installed";
    folder_ = fs::temp_directory_path() / ("torva_pull_test_" + std::to_string(getpid()));
    fs::remove_all(folder_);
    NatsServerConfig config;
    config.folder = folder_.string();
    std::string error;
    ASSERT_TRUE(server_.Start(config, &error)) << error;
    link_ = NatsLink::Open({server_.url()}, "pull test", nullptr, &error);
    ASSERT_NE(link_, nullptr) << error;
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (!link_->connected() && Clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    StreamSettings stream;
    stream.name = "PULLTEST";
    int64_t created = 0;
    ASSERT_TRUE(EnsureStream(link_->jetstream(), stream, &created, &error)) << error;
    settings_.stream = stream.name;
    settings_.durable = "mirror";
    settings_.batch = 8;  // several requests for what follows
    settings_.ack_wait_ns = 2'000'000'000LL;
  }
  void TearDown() override {
    link_.reset();
    server_.Stop();
    fs::remove_all(folder_);
  }

  void Publish(int first, int count) {
    for (int i = first; i < first + count; ++i) {
      const std::string data = "m" + std::to_string(i);
      jsErrCode code = static_cast<jsErrCode>(0);
      ASSERT_EQ(js_Publish(nullptr, link_->jetstream(), "torva.tick.a", data.data(),
                           static_cast<int>(data.size()), nullptr, &code),
                NATS_OK);
    }
  }

  // Takes until `count` messages came or `seconds` passed; the payloads in order. Never
  // more than `count`: a take that came back short (the messages were still arriving)
  // asks only for what is missing, and the rest stays with the consumer.
  std::vector<std::string> TakeAll(PullConsumer& consumer, size_t count, double seconds,
                                   bool acknowledge) {
    std::vector<std::string> taken;
    const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    while (taken.size() < count && Clock::now() < deadline) {
      std::vector<natsMsg*> messages;
      std::string problem;
      const size_t wanted = std::min<size_t>(5, count - taken.size());
      EXPECT_TRUE(consumer.Take(&messages, wanted, 100, &problem)) << problem;
      for (natsMsg* message : messages) {
        taken.push_back(Payload(message));
        if (acknowledge) consumer.Ack(message);
        natsMsg_Destroy(message);
      }
    }
    return taken;
  }

  // Takes until every name of `wanted` came or `seconds` passed; the names in the order
  // they first came. A name that comes twice (the server brought it back because a
  // loaded machine took longer than the acknowledgement wait to get to it) is taken
  // again; a name outside `wanted` is a failure.
  std::vector<std::string> TakeDistinct(PullConsumer& consumer,
                                        const std::vector<std::string>& wanted,
                                        double seconds, bool acknowledge) {
    std::vector<std::string> seen;
    const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    while (seen.size() < wanted.size() && Clock::now() < deadline) {
      for (const std::string& name : TakeAll(consumer, 1, 0.1, acknowledge)) {
        EXPECT_NE(std::find(wanted.begin(), wanted.end(), name), wanted.end()) << name;
        if (std::find(seen.begin(), seen.end(), name) == seen.end()) seen.push_back(name);
      }
    }
    return seen;
  }

  // Takes (and drops) until a take says the consumer must be opened again; false when
  // none did within `seconds`.
  static bool TakesUntilOpenedAgain(PullConsumer& consumer, double seconds) {
    const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    std::string problem;
    while (Clock::now() < deadline) {
      std::vector<natsMsg*> messages;
      const bool taken = consumer.Take(&messages, 5, 100, &problem);
      for (natsMsg* message : messages) natsMsg_Destroy(message);
      if (!taken) return true;
    }
    return false;
  }

  fs::path folder_;
  NatsServerProcess server_;
  std::unique_ptr<NatsLink> link_;
  PullConsumerSettings settings_;
};

std::vector<std::string> Names(int first, int count) {
  std::vector<std::string> names;
  for (int i = first; i < first + count; ++i) names.push_back("m" + std::to_string(i));
  return names;
}

TEST_F(PullConsumerTest, TakesInOrderAndBringsBackWhatWasNotAcknowledged) {
  std::string error;
  auto consumer = PullConsumer::Open(link_->connection(), link_->jetstream(), settings_, &error);
  ASSERT_NE(consumer, nullptr) << error;
  Publish(0, 3);
  EXPECT_EQ(TakeAll(*consumer, 3, 10, true), Names(0, 3));
  // More than one pull request holds, taken five at a time.
  Publish(3, 20);
  EXPECT_EQ(TakeAll(*consumer, 10, 10, true), Names(3, 10));
  // Taken and dropped unacknowledged: they come again after the acknowledgement wait,
  // and nothing that was acknowledged does.
  EXPECT_EQ(TakeDistinct(*consumer, Names(13, 10), 10, false), Names(13, 10));
  // Each comes back when its own wait ends, so on a loaded machine not always in order.
  std::vector<std::string> again = TakeDistinct(*consumer, Names(13, 10), 10, true);
  std::sort(again.begin(), again.end());
  std::vector<std::string> expected = Names(13, 10);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(again, expected);
  EXPECT_TRUE(TakeAll(*consumer, 1, 2.5, true).empty());
  // A refused message comes again at once.
  Publish(23, 1);
  std::vector<natsMsg*> messages;
  ASSERT_TRUE(consumer->Take(&messages, 1, 5000, &error)) << error;
  ASSERT_EQ(messages.size(), 1u);
  consumer->Nak(messages[0]);
  natsMsg_Destroy(messages[0]);
  // Well within the acknowledgement wait, so not brought back by it.
  EXPECT_EQ(TakeAll(*consumer, 1, 1.5, true), Names(23, 1));
}

TEST_F(PullConsumerTest, AConsumerThatWentAwayIsNoticedAndMadeAgain) {
  std::string error;
  auto consumer = PullConsumer::Open(link_->connection(), link_->jetstream(), settings_, &error);
  ASSERT_NE(consumer, nullptr) << error;
  Publish(0, 2);
  EXPECT_EQ(TakeAll(*consumer, 2, 10, true), Names(0, 2));
  jsErrCode code = static_cast<jsErrCode>(0);
  ASSERT_EQ(js_DeleteConsumer(link_->jetstream(), settings_.stream.c_str(),
                              settings_.durable.c_str(), nullptr, &code),
            NATS_OK);
  EXPECT_TRUE(TakesUntilOpenedAgain(*consumer, 15));
  // Made again, a consumer starts from the beginning of the stream.
  consumer = PullConsumer::Open(link_->connection(), link_->jetstream(), settings_, &error);
  ASSERT_NE(consumer, nullptr) << error;
  EXPECT_EQ(TakeAll(*consumer, 2, 10, true), Names(0, 2));
}

// Servers that went down together can come back with the stream's last messages lost
// while the consumer kept their delivery; the next messages take those sequence numbers
// and such a consumer would pass over them. Here the stream's stored messages are
// removed while the server is down, as a crash that lost them leaves it.
TEST_F(PullConsumerTest, AConsumerAheadOfItsStreamIsMadeAgainFromTheStart) {
  std::string error;
  auto consumer = PullConsumer::Open(link_->connection(), link_->jetstream(), settings_, &error);
  ASSERT_NE(consumer, nullptr) << error;
  Publish(0, 5);
  EXPECT_EQ(TakeAll(*consumer, 5, 10, true), Names(0, 5));
  const NatsServerConfig config = server_.config();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the acknowledgements land
  server_.Stop();
  const fs::path messages = folder_ / "jetstream" / "jetstream" / "$G" / "streams" / "PULLTEST" / "msgs";
  ASSERT_TRUE(fs::exists(messages)) << messages;
  fs::remove_all(messages);
  ASSERT_TRUE(server_.Start(config, &error)) << error;
  // The consumer notices the connection came back and is opened again, as the mirror does.
  ASSERT_TRUE(TakesUntilOpenedAgain(*consumer, 15));
  consumer.reset();
  const auto open_deadline = Clock::now() + std::chrono::seconds(15);
  while (consumer == nullptr && Clock::now() < open_deadline) {
    consumer = PullConsumer::Open(link_->connection(), link_->jetstream(), settings_, &error);
    if (consumer == nullptr) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_NE(consumer, nullptr) << error;
  Publish(5, 3);
  EXPECT_EQ(TakeAll(*consumer, 3, 10, true), Names(5, 3));
}

}  // namespace
}  // namespace torva::bus
