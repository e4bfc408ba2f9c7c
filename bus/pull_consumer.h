// The mirror's end of a durable pull consumer, driven through the JetStream wire
// protocol on a plain subscription: it keeps a pull request for `batch` messages open at
// the consumer, so the servers hand over each message as soon as the stream holds it,
// and takes what has arrived without waiting for a batch to fill.
//
// The client library's own fetch call is not used: libnats 3.4.1 writes one pointer past
// the end of the message array it allocates for a fetch (valgrind: "Invalid write of
// size 8 ... 0 bytes after a block of size 4,096 alloc'd ... by _fetch"), which corrupted
// the mirror's heap now and then.
//
// A pull request ends when it is filled, when the servers answer with a status (408
// expired, 404, 409 leadership change or consumer gone), after its own expiry, or when
// the connection drops; a new one is sent then. Messages are acknowledged one by one
// (+ACK to their reply subject), so a message taken and never written comes again.
//
// Threads: one thread uses a consumer; the NATS client has threads of its own.
#ifndef TORVA_BUS_PULL_CONSUMER_H_
#define TORVA_BUS_PULL_CONSUMER_H_

#include <nats/nats.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace torva::bus {

struct PullConsumerSettings {
  std::string stream;
  std::string durable;
  std::string filter = "torva.>";
  int batch = 1024;                        // messages one pull request asks for
  int64_t ack_wait_ns = 5'000'000'000LL;   // then what was taken comes again
  int64_t max_ack_pending = 20000;
};

class PullConsumer {
 public:
  // Creates the durable consumer when it is missing (explicit acknowledgements, from the
  // start of the stream), or anew when it has delivered beyond the stream's last
  // sequence (the servers lost the stream's end in a crash and would pass over the
  // messages that take those numbers next), and subscribes its inbox. Null with `error`
  // when the bus refuses or cannot be asked.
  static std::unique_ptr<PullConsumer> Open(natsConnection* connection, jsCtx* jetstream,
                                            const PullConsumerSettings& settings,
                                            std::string* error);
  ~PullConsumer();
  PullConsumer(const PullConsumer&) = delete;
  PullConsumer& operator=(const PullConsumer&) = delete;

  // Waits up to `wait_ms` for the first message, then adds every message that has
  // arrived, up to `max` in all, to `messages` (the caller owns them). False with
  // `problem` when the consumer must be opened again (it is gone, the subscription
  // ended, or the connection came back after dropping); a status answer of the servers
  // is no failure, it ends the pull request.
  bool Take(std::vector<natsMsg*>* messages, size_t max, int wait_ms, std::string* problem);
  // Acknowledges a taken message, or asks for it again at once.
  void Ack(natsMsg* message);
  void Nak(natsMsg* message);

 private:
  PullConsumer() = default;
  void Request();
  // False when `message` is a status of the servers rather than a stream message; sets
  // `gone` when it says the consumer no longer exists.
  bool IsStreamMessage(natsMsg* message, bool* gone);

  natsConnection* connection_ = nullptr;
  natsSubscription* subscription_ = nullptr;
  std::string inbox_;
  std::string request_subject_;
  PullConsumerSettings settings_;
  int64_t credit_ = 0;  // messages the open pull requests may still bring
  std::chrono::steady_clock::time_point request_ends_{};
  bool was_connected_ = false;
  bool connection_lost_ = false;  // dropped since the last take that saw it up
  int unanswered_ = 0;  // requests in a row that found no responder
};

}  // namespace torva::bus

#endif  // TORVA_BUS_PULL_CONSUMER_H_
