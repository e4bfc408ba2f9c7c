/*
 * Takes batches of messages from the bus, applies their records to files through MirrorWriter,
 * flushes, and then acknowledges. RunMirror is one loop that reports progress, checks for
 * idleness, opens the consumer when there is none, takes a batch and works through it. The index
 * `acknowledged` divides a batch into messages already flushed and acknowledged and messages that
 * would come again. After a failed take or a failed batch the loop pauses and goes on; only a link
 * that cannot be opened ends the run with 1.
 */
#include "bus/mirror.h"

#include <chrono>
#include <thread>

#include "bus/mirror_writer.h"
#include "bus/nats_link.h"
#include "bus/pull_consumer.h"

namespace torva::bus {
namespace {

using Clock = std::chrono::steady_clock;

// How long a take waits for a first message; it returns at once with what is there.
constexpr int kTakeWaitMs = 100;
constexpr auto kProgressInterval = std::chrono::milliseconds(500);
constexpr auto kRetryPause = std::chrono::milliseconds(250);

}  // namespace

int RunMirror(const std::string& data_dir, const MirrorSettings& settings,
              const std::function<bool()>& stop,
              const std::function<void(const MirrorProgress&)>& progress) {
  std::string error;
  auto link = NatsLink::Open(settings.servers, "torva mirror", nullptr, &error);
  MirrorProgress state;
  if (link == nullptr) {
    state.problem = error;
    if (progress) progress(state);
    return 1;
  }
  MirrorWriter writer(data_dir);
  std::unique_ptr<PullConsumer> consumer;
  PullConsumerSettings consumer_settings;
  consumer_settings.stream = settings.stream;
  consumer_settings.durable = settings.durable;
  consumer_settings.batch = settings.batch;
  // Starts at now, so that a mirror that never receives a message also leaves after the idle time.
  auto last_message = Clock::now();
  auto next_progress = Clock::now();
  std::vector<BusRecord> batch_records;
  std::vector<natsMsg*> messages;
  while (!(stop && stop())) {
    state.connected = link->connected();
    if (Clock::now() >= next_progress) {
      next_progress = Clock::now() + kProgressInterval;
      state.gaps = writer.gaps();
      if (progress) progress(state);
    }
    if (settings.idle_exit_seconds > 0 &&
        Clock::now() - last_message >= std::chrono::duration<double>(settings.idle_exit_seconds)) {
      break;
    }
    if (consumer == nullptr) {
      if (state.connected) {
        consumer = PullConsumer::Open(link->connection(), link->jetstream(), consumer_settings,
                                      &error);
      }
      state.subscribed = consumer != nullptr;
      if (consumer == nullptr) {
        state.problem = state.connected ? error : "bus unreachable";
        std::this_thread::sleep_for(kRetryPause);
        continue;
      }
      state.problem.clear();
    }
    if (!state.connected) {
      std::this_thread::sleep_for(kRetryPause);
      continue;
    }
    messages.clear();
    // A failed take drops the consumer; a later pass opens it again under the same durable name.
    if (!consumer->Take(&messages, static_cast<size_t>(settings.batch), kTakeWaitMs, &error)) {
      state.problem = error;
      for (natsMsg* message : messages) natsMsg_Destroy(message);  // they come again
      messages.clear();
      consumer.reset();
      std::this_thread::sleep_for(kRetryPause);
    }
    if (messages.empty()) continue;
    // Runs after the last Ack or Nak, which still need the messages.
    auto destroy_lists = [&] {
      for (natsMsg* message : messages) natsMsg_Destroy(message);
      messages.clear();
    };
    last_message = Clock::now();
    batch_records.clear();
    bool failed = false;
    size_t acknowledged = 0;  // messages of the batch already acknowledged
    // Messages below `end` are flushed before they are acknowledged. With five messages and a cut
    // held back at index 3, the first call acknowledges 0 to 2 and the closing call only 3 and 4.
    auto sync_and_acknowledge = [&](size_t end) {
      if (!writer.Sync(&error)) {
        state.problem = error;
        return false;
      }
      for (; acknowledged < end; ++acknowledged) consumer->Ack(messages[acknowledged]);
      return true;
    };
    for (size_t i = 0; i < messages.size() && !failed; ++i) {
      auto records = FromMessage(messages[i], &error);
      if (!records) {
        // A message that cannot be read stays in the batch and is acknowledged with it, so it is
        // not asked for again.
        ++state.refused;
        state.problem = error;
        continue;
      }
      for (BusRecord& record : *records) {
        if (!settings.instruments.empty() && settings.instruments.count(record.instrument) == 0) {
          ++state.skipped;
          continue;
        }
        // Cutting is allowed only once every earlier message of the batch is acknowledged; for the
        // first message that holds from the start.
        auto outcome = writer.Apply(record, acknowledged == i, &error);
        if (outcome == MirrorWriter::Outcome::kHeldBack) {
          // A file made anew: what came before is made durable and acknowledged first.
          if (!sync_and_acknowledge(i)) {
            failed = true;
            break;
          }
          outcome = writer.Apply(record, true, &error);
        }
        switch (outcome) {
          case MirrorWriter::Outcome::kWritten:
            ++state.written;
            if (settings.on_written) batch_records.push_back(std::move(record));
            break;
          case MirrorWriter::Outcome::kAlreadyPresent:
            ++state.present;
            break;
          // Apply holds back only when cutting is not allowed, so a second hold cannot follow the
          // call above; it would count as a failure.
          case MirrorWriter::Outcome::kHeldBack:
          case MirrorWriter::Outcome::kFailed:
            state.problem = error;
            failed = true;
            break;
        }
        // The breaks above leave only the switch.
        if (failed) break;
      }
    }
    if (failed || !sync_and_acknowledge(messages.size())) {
      // Nothing more of this batch is acknowledged: it comes again after a pause.
      for (size_t i = acknowledged; i < messages.size(); ++i) consumer->Nak(messages[i]);
      destroy_lists();
      std::this_thread::sleep_for(std::chrono::seconds(1));
      continue;
    }
    destroy_lists();
    if (settings.on_written) {
      for (const auto& record : batch_records) settings.on_written(record);
    }
  }
  std::string ignored;
  // Whatever is still unflushed belongs to messages that were not acknowledged and come again, so
  // an error here does not change the result.
  writer.Sync(&ignored);
  state.gaps = writer.gaps();
  state.connected = link->connected();
  if (progress) progress(state);
  return 0;
}

}  // namespace torva::bus
