/*
 * Opens a link, waits until it is connected, subscribes once and then pulls messages one at a
 * time, decoding each into records for the callback. Stop is checked between waits, not inside
 * them, so the length of each wait bounds how late a stop is noticed. Leaving the receive loop
 * always passes through the release of the subscription, while the link is still alive.
 */
#include "bus/subscriber.h"

#include <chrono>
#include <thread>

#include "bus/nats_link.h"
#include "bus/wire_format.h"

namespace torva::bus {

// Two instruments with period min1 give torva.bar.min1.*, which also brings in the others;
// RunSubscriber filters those out by its own check.
std::string SubscriptionSubject(const SubscribeSettings& settings) {
  const std::string instrument =
      settings.instruments.size() == 1 ? *settings.instruments.begin() : std::string();
  if (settings.bar_period.empty()) {
    return instrument.empty() ? std::string(kSubjectRoot) + ".tick.*" : TickSubject(instrument);
  }
  return instrument.empty()
             ? std::string(kSubjectRoot) + ".bar." + SubjectToken(settings.bar_period) + ".*"
             : BarSubject(settings.bar_period, instrument);
}

int RunSubscriber(const SubscribeSettings& settings, const std::function<bool()>& stop,
                  const std::function<bool(const BusRecord&)>& on_record, std::string* error) {
  auto link = NatsLink::Open(settings.servers, "torva subscribe", nullptr, error);
  if (link == nullptr) return 1;
  const std::string subject = SubscriptionSubject(settings);
  natsSubscription* subscription = nullptr;
  while (subscription == nullptr) {
    if (stop && stop()) return 0;
    if (!link->connected()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      continue;
    }
    jsSubOptions options;
    jsSubOptions_Init(&options);
    options.Stream = settings.stream.c_str();
    options.Ordered = true;
    options.Config.DeliverPolicy = settings.from_start ? js_DeliverAll : js_DeliverNew;
    jsErrCode code = static_cast<jsErrCode>(0);
    const natsStatus s =
        js_SubscribeSync(&subscription, link->jetstream(), subject.c_str(), nullptr, &options, &code);
    if (s != NATS_OK) {
      *error = "cannot subscribe to " + subject + " on stream " + settings.stream + ": " +
               StatusText(s, code);
      return 1;
    }
  }
  int result = 0;
  while (!(stop && stop())) {
    natsMsg* raw = nullptr;
    // The 500 ms timeout is the normal idle case and only returns control to the stop check.
    const natsStatus s = natsSubscription_NextMsg(&raw, subscription, 500);
    if (s == NATS_TIMEOUT) continue;
    if (s != NATS_OK) {
      if (s == NATS_CONNECTION_CLOSED || s == NATS_INVALID_SUBSCRIPTION) {
        *error = "subscription ended: " + StatusText(s);
        result = 1;
        break;
      }
      // Other errors are taken as passing; the pause keeps a repeated one from spinning the loop.
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      continue;
    }
    NatsMessage message(raw);
    std::string why;
    const auto records = FromMessage(message.get(), &why);
    // A message that does not decode is skipped, and the watch goes on.
    if (!records) continue;
    bool more = true;
    for (const BusRecord& record : *records) {
      if (!settings.instruments.empty() && settings.instruments.count(record.instrument) == 0) {
        // This leaves `more` true, so only the rest of this message is dropped.
        break;  // one file, one instrument
      }
      if (!(more = on_record(record))) break;
    }
    if (!more) break;
  }
  natsSubscription_Unsubscribe(subscription);
  natsSubscription_Destroy(subscription);
  return result;
}

}  // namespace torva::bus
