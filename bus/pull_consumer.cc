#include "bus/pull_consumer.h"

#include <cstring>
#include <thread>

#include "bus/nats_link.h"

namespace torva::bus {
namespace {

using Clock = std::chrono::steady_clock;

// How long one pull request waits at the consumer before the servers end it (408).
constexpr int64_t kRequestExpiresNs = 1'000'000'000LL;
// A request that neither filled nor ended by then is taken as lost (a leader change
// or a reconnect drops it silently).
constexpr auto kRequestLost = std::chrono::milliseconds(1200);
// Requests nobody answers (no leader yet, or no consumer): a pause between them, and
// after a few seconds of it a fresh look at the consumer.
constexpr auto kUnansweredPause = std::chrono::milliseconds(100);
constexpr int kUnansweredBeforeReopen = 30;

std::string Status(natsMsg* message) {
  const char* value = nullptr;
  if (natsMsgHeader_Get(message, "Status", &value) != NATS_OK || value == nullptr) return {};
  return value;
}

// True when the consumer has delivered stream sequences the stream does not reach. The
// servers can end so after going down together: the stream's last messages were lost
// while the consumer kept their delivery, and the next messages, taking the same
// sequence numbers, would be passed over as delivered.
bool AheadOfStream(jsCtx* jetstream, const std::string& stream, const jsConsumerInfo& info) {
  jsStreamInfo* stream_info = nullptr;
  jsErrCode code = static_cast<jsErrCode>(0);
  if (js_GetStreamInfo(&stream_info, jetstream, stream.c_str(), nullptr, &code) != NATS_OK ||
      stream_info == nullptr) {
    return false;
  }
  const bool ahead = info.Delivered.Stream > stream_info->State.LastSeq;
  jsStreamInfo_Destroy(stream_info);
  return ahead;
}

}  // namespace

std::unique_ptr<PullConsumer> PullConsumer::Open(natsConnection* connection, jsCtx* jetstream,
                                                 const PullConsumerSettings& settings,
                                                 std::string* error) {
  std::unique_ptr<PullConsumer> consumer(new PullConsumer());
  consumer->connection_ = connection;
  consumer->settings_ = settings;
  consumer->request_subject_ =
      "$JS.API.CONSUMER.MSG.NEXT." + settings.stream + "." + settings.durable;
  jsConsumerInfo* info = nullptr;
  jsErrCode code = static_cast<jsErrCode>(0);
  natsStatus s = js_GetConsumerInfo(&info, jetstream, settings.stream.c_str(),
                                    settings.durable.c_str(), nullptr, &code);
  if (s == NATS_OK && info != nullptr && AheadOfStream(jetstream, settings.stream, *info)) {
    // Made anew from the start of the stream: what the mirror holds already is found in
    // place, and nothing the stream holds is passed over.
    s = js_DeleteConsumer(jetstream, settings.stream.c_str(), settings.durable.c_str(), nullptr,
                          &code);
    if (s == NATS_OK) s = NATS_NOT_FOUND;
  }
  jsConsumerInfo_Destroy(info);
  if (s == NATS_NOT_FOUND) {
    jsConsumerConfig config;
    jsConsumerConfig_Init(&config);
    config.Durable = settings.durable.c_str();
    config.FilterSubject = settings.filter.c_str();
    config.AckPolicy = js_AckExplicit;
    config.DeliverPolicy = js_DeliverAll;
    config.AckWait = settings.ack_wait_ns;
    config.MaxAckPending = settings.max_ack_pending;
    info = nullptr;
    s = js_AddConsumer(&info, jetstream, settings.stream.c_str(), &config, nullptr, &code);
    jsConsumerInfo_Destroy(info);
  }
  if (s != NATS_OK) {
    *error = "cannot take consumer " + settings.durable + " of stream " + settings.stream + ": " +
             StatusText(s, code);
    return nullptr;
  }
  natsInbox* inbox = nullptr;
  s = natsInbox_Create(&inbox);
  if (s == NATS_OK) {
    consumer->inbox_ = inbox;
    natsInbox_Destroy(inbox);
    s = natsConnection_SubscribeSync(&consumer->subscription_, connection,
                                     consumer->inbox_.c_str());
  }
  // A request never brings more than `batch` at once, far below the client's limits.
  if (s != NATS_OK) {
    *error = "cannot subscribe for consumer " + settings.durable + ": " + StatusText(s);
    return nullptr;
  }
  return consumer;
}

PullConsumer::~PullConsumer() {
  if (subscription_ != nullptr) {
    natsSubscription_Unsubscribe(subscription_);
    natsSubscription_Destroy(subscription_);
  }
}

void PullConsumer::Request() {
  const std::string body = "{\"batch\":" + std::to_string(settings_.batch) +
                           ",\"expires\":" + std::to_string(kRequestExpiresNs) + "}";
  if (natsConnection_PublishRequest(connection_, request_subject_.c_str(), inbox_.c_str(),
                                    body.data(), static_cast<int>(body.size())) == NATS_OK) {
    credit_ += settings_.batch;
    request_ends_ = Clock::now() + kRequestLost;
  }
}

bool PullConsumer::IsStreamMessage(natsMsg* message, bool* gone) {
  const std::string status = Status(message);
  if (status.empty()) return true;
  // 100 is an idle heartbeat; every other status ends the request it answers.
  if (status.rfind("100", 0) != 0) credit_ = 0;
  const char* description = nullptr;
  natsMsgHeader_Get(message, "Description", &description);
  if (description != nullptr && std::strstr(description, "Consumer Deleted") != nullptr) {
    *gone = true;
  }
  return false;
}

bool PullConsumer::Take(std::vector<natsMsg*>* messages, size_t max, int wait_ms,
                        std::string* problem) {
  const bool connected =
      natsConnection_Status(connection_) == NATS_CONN_STATUS_CONNECTED;
  if (!connected || !was_connected_) credit_ = 0;  // requests die with the connection
  if (connected && connection_lost_) {
    // Back after the connection dropped: the servers may have gone down meanwhile, so
    // the consumer is opened again, which looks at its state against the stream's.
    connection_lost_ = false;
    *problem = "the connection came back: consumer " + settings_.durable + " is opened again";
    return false;
  }
  if (was_connected_ && !connected) connection_lost_ = true;
  was_connected_ = connected;
  if (!connected) return true;
  if (credit_ <= 0 || Clock::now() >= request_ends_) {
    credit_ = 0;
    Request();
  } else if (credit_ <= settings_.batch / 2) {
    Request();  // the next one is there before this one runs dry
  }
  bool gone = false;
  int64_t wait = wait_ms;
  while (messages->size() < max) {
    natsMsg* message = nullptr;
    const natsStatus s = natsSubscription_NextMsg(&message, subscription_, wait);
    if (s == NATS_TIMEOUT) break;
    if (s == NATS_NO_RESPONDERS) {  // no consumer leader just now, or no consumer
      credit_ = 0;
      if (++unanswered_ >= kUnansweredBeforeReopen) {
        unanswered_ = 0;
        *problem = "no answer from consumer " + settings_.durable;
        return false;  // opened again: created anew if it went away
      }
      std::this_thread::sleep_for(kUnansweredPause);
      break;
    }
    unanswered_ = 0;
    if (s != NATS_OK) {
      *problem = "pull: " + StatusText(s);
      return s != NATS_INVALID_SUBSCRIPTION && s != NATS_CONNECTION_CLOSED &&
             s != NATS_SLOW_CONSUMER;
    }
    if (!IsStreamMessage(message, &gone)) {
      natsMsg_Destroy(message);
      if (gone) {
        *problem = "consumer " + settings_.durable + " was deleted";
        return false;
      }
      if (credit_ <= 0) break;
      continue;
    }
    --credit_;
    messages->push_back(message);
    wait = 0;  // the rest only if already there
  }
  return true;
}

void PullConsumer::Ack(natsMsg* message) {
  const char* reply = natsMsg_GetReply(message);
  if (reply != nullptr) natsConnection_Publish(connection_, reply, "+ACK", 4);
}

void PullConsumer::Nak(natsMsg* message) {
  const char* reply = natsMsg_GetReply(message);
  if (reply != nullptr) natsConnection_Publish(connection_, reply, "-NAK", 4);
}

}  // namespace torva::bus
