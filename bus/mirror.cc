#include "bus/mirror.h"

#include <chrono>
#include <thread>

#include "bus/mirror_writer.h"
#include "bus/nats_link.h"

namespace torva::bus {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int64_t kFetchWaitMs = 25;
constexpr auto kProgressInterval = std::chrono::milliseconds(500);
constexpr auto kRetryPause = std::chrono::milliseconds(250);

struct SubscriptionDeleter {
  void operator()(natsSubscription* subscription) const {
    natsSubscription_Destroy(subscription);  // leaves the durable consumer on the bus
  }
};
using Subscription = std::unique_ptr<natsSubscription, SubscriptionDeleter>;

Subscription Subscribe(jsCtx* jetstream, const MirrorSettings& settings, std::string* error) {
  jsSubOptions options;
  jsSubOptions_Init(&options);
  options.Stream = settings.stream.c_str();
  options.Config.Durable = settings.durable.c_str();
  // Each message is acknowledged by itself: acknowledging the last of a batch for all
  // before it would also cover messages a stopped mirror took and never wrote.
  options.Config.AckPolicy = js_AckExplicit;
  options.Config.DeliverPolicy = js_DeliverAll;
  options.Config.AckWait = 5LL * 1000 * 1000 * 1000;  // then what was taken comes again
  options.Config.MaxAckPending = 20000;
  natsSubscription* raw = nullptr;
  jsErrCode code = static_cast<jsErrCode>(0);
  const natsStatus s = js_PullSubscribe(&raw, jetstream, "torva.>", settings.durable.c_str(),
                                        nullptr, &options, &code);
  if (s != NATS_OK) {
    *error = "cannot take consumer " + settings.durable + " of stream " + settings.stream + ": " +
             StatusText(s, code);
    return nullptr;
  }
  return Subscription(raw);
}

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
  Subscription subscription;
  auto last_message = Clock::now();
  auto next_progress = Clock::now();
  std::vector<BusRecord> batch_records;
  int quick_answers = 0;  // fetches answered "nothing" at once, in a row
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
    if (subscription == nullptr) {
      if (state.connected) subscription = Subscribe(link->jetstream(), settings, &error);
      state.subscribed = subscription != nullptr;
      if (subscription == nullptr) {
        state.problem = state.connected ? error : "bus unreachable";
        std::this_thread::sleep_for(kRetryPause);
        continue;
      }
      state.problem.clear();
    }

    // A short wait: a fetch returns what arrived within it, so no message waits long for
    // a batch to fill.
    natsMsgList list{};
    jsErrCode code = static_cast<jsErrCode>(0);
    const natsStatus s =
        natsSubscription_Fetch(&list, subscription.get(), settings.batch, kFetchWaitMs, &code);
    if (s == NATS_TIMEOUT || s == NATS_NOT_FOUND) {  // nothing there yet: ask again
      if (s == NATS_NOT_FOUND) {
        // An answer at once: a short pause, and after many a fresh look at the consumer
        // (it is created again if it went away).
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (++quick_answers > 2000) {
          quick_answers = 0;
          subscription.reset();
        }
      }
      continue;
    }
    quick_answers = 0;
    if (s != NATS_OK) {
      state.problem = "fetch: " + StatusText(s, code);
      if (s == NATS_INVALID_SUBSCRIPTION || s == NATS_CONNECTION_CLOSED) subscription.reset();
      std::this_thread::sleep_for(kRetryPause);
      continue;
    }
    std::vector<natsMsg*> messages(list.Msgs, list.Msgs + list.Count);
    auto destroy_lists = [&] { natsMsgList_Destroy(&list); };
    last_message = Clock::now();
    batch_records.clear();
    bool failed = false;
    for (size_t i = 0; i < messages.size() && !failed; ++i) {
      auto record = FromMessage(messages[i], &error);
      if (!record) {
        ++state.refused;
        state.problem = error;
        continue;
      }
      if (!settings.instruments.empty() && settings.instruments.count(record->instrument) == 0) {
        ++state.skipped;
        continue;
      }
      switch (writer.Apply(*record, &error)) {
        case MirrorWriter::Outcome::kWritten:
          ++state.written;
          if (settings.on_written) batch_records.push_back(std::move(*record));
          break;
        case MirrorWriter::Outcome::kAlreadyPresent:
          ++state.present;
          break;
        case MirrorWriter::Outcome::kFailed:
          state.problem = error;
          failed = true;
          break;
      }
    }
    if (!failed && !writer.Sync(&error)) {
      state.problem = error;
      failed = true;
    }
    if (failed) {
      // Nothing of this batch is acknowledged: it comes again after a pause.
      for (natsMsg* message : messages) natsMsg_Nak(message, nullptr);
      destroy_lists();
      std::this_thread::sleep_for(std::chrono::seconds(1));
      continue;
    }
    for (natsMsg* message : messages) natsMsg_Ack(message, nullptr);
    destroy_lists();
    if (settings.on_written) {
      for (const auto& record : batch_records) settings.on_written(record);
    }
  }
  std::string ignored;
  writer.Sync(&ignored);
  state.gaps = writer.gaps();
  state.connected = link->connected();
  if (progress) progress(state);
  return 0;
}

}  // namespace torva::bus
