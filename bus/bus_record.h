// One record of a recorded file as it travels on the bus, and the NATS message that
// carries a run of consecutive records of one file.
//
// Message layout: the subject of the file's records (wire_format.h); as the payload the
// raw bytes of `count` consecutive records, back to back as in the file (102 bytes a
// tick, 64 a bar, little-endian); headers
//   Nats-Msg-Id        <file>#<first seq>#<count>#<hash>: a repeated publish of the same
//                      run of the same versions is stored once by the duplicate window
//   Torva-File         the file's relative path (data_files.h), header-encoded
//   Torva-Instrument   the instrument code, header-encoded
//   Torva-Trading-Day  YYYYMMDD, absent when not known
//   Torva-Seq          the index in its file of the run's first record, from 0
//   Torva-Count        the records in the run (absent: 1)
//   Torva-Period       bars: the row ("sec5", "min1", "min5", "Day")
//   Torva-Write-Time   ticks: the file header's write time when the records were read
// Every record of a run shares the file, trading day and write time.
//
// Thread-compatible value type; the conversions are pure.
#ifndef TORVA_BUS_BUS_RECORD_H_
#define TORVA_BUS_BUS_RECORD_H_

#include <nats/nats.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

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
};

// Records one message carries at most (26 KB of ticks, well below the servers' 1 MB).
inline constexpr size_t kMaxRecordsPerMessage = 256;

// Cuts records, in the order scans return them, into the runs that travel one message
// each: consecutive records of one file with the same trading day and write time, at
// most kMaxRecordsPerMessage. The spans point into `records`.
std::vector<std::span<const BusRecord>> SplitIntoRuns(const std::vector<BusRecord>& records);
std::vector<std::span<const BusRecord>> SplitIntoRuns(std::vector<BusRecord>&&) = delete;

// The message id of a run: file, first index, count and a 64-bit hash of its bytes.
std::string MessageIdOf(std::span<const BusRecord> run);

// Initialises the NATS client library once per process (messages need it even without a
// connection). Any thread.
void OpenClientLibrary();

struct NatsMessageDeleter {
  void operator()(natsMsg* message) const { natsMsg_Destroy(message); }
};
using NatsMessage = std::unique_ptr<natsMsg, NatsMessageDeleter>;

// The message of a run (a non-empty span such as SplitIntoRuns makes); null with
// `error` on failure or for records that cannot share a message.
NatsMessage ToMessage(std::span<const BusRecord> run, std::string* error);
// The records of a message, in file order; nullopt with `error` when the message is not
// a run of this layout (missing or malformed header, payload of the wrong size, unsafe
// path, a count of 0 or beyond kMaxRecordsPerMessage).
std::optional<std::vector<BusRecord>> FromMessage(natsMsg* message, std::string* error);

}  // namespace torva::bus

#endif  // TORVA_BUS_BUS_RECORD_H_
