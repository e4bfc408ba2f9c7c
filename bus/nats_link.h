// One connection to a NATS cluster with its JetStream context, and the stream that
// carries the recorded files.
//
// The connection keeps trying every listed server, forever, from the moment it is
// opened: a bus that is down at start or goes away later is simply not connected
// until it is back (connected() says which). Threads: the link's calls may be made
// from any thread; the NATS client runs its own threads for reading and reconnecting.
#ifndef TORVA_BUS_NATS_LINK_H_
#define TORVA_BUS_NATS_LINK_H_

#include <nats/nats.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace torva::bus {

// "nats://host:port[,host:port...]" (the scheme may be repeated per entry) as a list of
// server URLs. Nullopt with `error` for an empty entry, another scheme or a missing port.
std::optional<std::vector<std::string>> ParseServerList(const std::string& text,
                                                        std::string* error);

struct StreamSettings {
  std::string name = "TORVA";
  int replicas = 1;                       // 3 on a three-node cluster
  int64_t duplicate_window_seconds = 120; // a repeat within it is stored once
};

class NatsLink {
 public:
  // Opens the connection (`client_name` shows in the servers' monitoring) and the
  // JetStream context with `options` (null: defaults). Null with `error` only for a
  // setting the client refuses; an unreachable bus is not an error.
  static std::unique_ptr<NatsLink> Open(const std::vector<std::string>& servers,
                                        const std::string& client_name,
                                        const jsOptions* options, std::string* error);
  ~NatsLink();
  NatsLink(const NatsLink&) = delete;
  NatsLink& operator=(const NatsLink&) = delete;

  natsConnection* connection() const { return connection_; }
  jsCtx* jetstream() const { return jetstream_; }
  bool connected() const;
  std::string servers_text() const;

 private:
  NatsLink() = default;
  natsConnection* connection_ = nullptr;
  jsCtx* jetstream_ = nullptr;
  std::string servers_text_;
};

// Creates the stream when it is missing: subjects torva.>, file storage, the replicas
// and duplicate window of `settings`. An existing stream is used as it is. `created`
// receives the stream's creation time (nanoseconds since 1970), which names this
// stream among all of that name. False with `error` when the bus refuses or cannot be
// asked.
bool EnsureStream(jsCtx* jetstream, const StreamSettings& settings, int64_t* created,
                  std::string* error);
// True when the stream exists; false with `error` otherwise.
bool StreamExists(jsCtx* jetstream, const std::string& name, std::string* error);

std::string StatusText(natsStatus status, jsErrCode code = static_cast<jsErrCode>(0));

}  // namespace torva::bus

#endif  // TORVA_BUS_NATS_LINK_H_
