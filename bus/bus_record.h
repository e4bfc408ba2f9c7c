// One record of a recorded file as it travels on the bus, and its NATS message.
//
// Message layout: the subject of the record (wire_format.h); the raw record bytes as
// the payload (102 for a tick, 64 for a bar, little-endian as in the files); headers
//   Nats-Msg-Id        <file>#<seq>#<hash>: a repeated publish of the same version of a
//                      record is stored once by the stream's duplicate window
//   Torva-File         the file's relative path (data_files.h), header-encoded
//   Torva-Instrument   the instrument code, header-encoded
//   Torva-Trading-Day  YYYYMMDD, absent when not known
//   Torva-Seq          the record's index in its file, from 0
//   Torva-Period       bars: the row ("sec5", "min1", "min5", "Day")
//   Torva-Write-Time   ticks: the file header's write time when the record was read
//
// Thread-compatible value type; the conversions are pure.
#ifndef TORVA_BUS_BUS_RECORD_H_
#define TORVA_BUS_BUS_RECORD_H_

#include <nats/nats.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "bus/data_files.h"

namespace torva::bus {

struct BusRecord {
  RecordKind kind = RecordKind::kTick;
  std::string file;         // relative path below the data directory
  std::string instrument;
  std::string period;       // bars only
  std::string trading_day;  // may be empty
  uint64_t seq = 0;         // index of the record in its file
  int64_t write_time = 0;   // ticks only
  std::string bytes;        // the record as stored

  std::string Subject() const;
  std::string MessageId() const;
};

// Initialises the NATS client library once per process (messages need it even without a
// connection). Any thread.
void OpenClientLibrary();

struct NatsMessageDeleter {
  void operator()(natsMsg* message) const { natsMsg_Destroy(message); }
};
using NatsMessage = std::unique_ptr<natsMsg, NatsMessageDeleter>;

// The message of a record; null with `error` on failure.
NatsMessage ToMessage(const BusRecord& record, std::string* error);
// The record of a message; nullopt with `error` when the message is not a record of
// this layout (missing or malformed header, payload of the wrong size, unsafe path).
std::optional<BusRecord> FromMessage(natsMsg* message, std::string* error);

}  // namespace torva::bus

#endif  // TORVA_BUS_BUS_RECORD_H_
