// Writes bus records into the binary files below a mirror's data directory so that
// they end byte for byte as the recorder's files: each record is placed at its index
// (Torva-Seq) in the file the message names, so applying a record twice is harmless.
// - A record already in place with the same bytes is left alone (a redelivery).
// - A bar at an index the file holds with other bytes replaces it (a bar interval the
//   recorder continued after writing it open).
// - A tick at an index the file holds with other bytes means the recorder made the
//   file anew: the record replaces it and the file ends behind it. Unless the caller
//   says that every message before the record's is acknowledged (`may_cut`), such a
//   record is held back (kHeldBack): the caller syncs, acknowledges the messages before
//   it and applies it again. Otherwise a crash after the cut would bring back older
//   messages of the old file, whose records would land behind the new file's end where
//   no later record cuts them off.
// - A record beyond the end leaves a gap of zero bytes that the missing records fill
//   when they arrive (the stream delivers them after a publisher's retry); a record
//   that lands on zero bytes fills such a gap and cuts nothing.
// Tick file headers (record count, write time) are brought up to date by Sync, which
// then forces every file written since the last Sync to the storage device.
//
// Threads: one thread uses a writer. Files stay open between calls (at most
// kOpenFiles); the destructor closes them without syncing.
#ifndef TORVA_BUS_MIRROR_WRITER_H_
#define TORVA_BUS_MIRROR_WRITER_H_

#include <cstdint>
#include <list>
#include <map>
#include <string>

#include "bus/bus_record.h"

namespace torva::bus {

class MirrorWriter {
 public:
  enum class Outcome { kWritten, kAlreadyPresent, kHeldBack, kFailed };

  // `to_device` false leaves the device flush out of Sync (tests of the file logic).
  explicit MirrorWriter(std::string data_dir, bool to_device = true);
  ~MirrorWriter();
  MirrorWriter(const MirrorWriter&) = delete;
  MirrorWriter& operator=(const MirrorWriter&) = delete;

  // Applies one record (whose path FromMessage has checked). kFailed with `error` when a
  // file cannot be opened, read or written, or holds something other than its records.
  Outcome Apply(const BusRecord& record, bool may_cut, std::string* error);
  // Writes pending tick headers and forces the files written since the last Sync to
  // the device. False with `error` on the first failure (the rest stay pending).
  bool Sync(std::string* error);
  // Records placed beyond the end of their file so far.
  uint64_t gaps() const { return gaps_; }

  static constexpr size_t kOpenFiles = 256;
  static constexpr size_t kSyncThreads = 16;

 private:
  struct OpenFile {
    int fd = -1;
    bool tick = false;
    uint64_t records = 0;    // records the file holds (ticks: the header's count)
    int64_t write_time = 0;  // ticks
    bool header_pending = false;
    bool unsynced = false;
    std::list<std::string>::iterator use;  // place in use_order_
  };

  OpenFile* Open(const BusRecord& record, std::string* error);
  bool WriteHeader(const std::string& relative, OpenFile& file, std::string* error);
  void CloseLeastUsed();

  std::string data_dir_;
  bool to_device_;
  std::map<std::string, OpenFile> files_;
  std::list<std::string> use_order_;  // most recently used first
  uint64_t gaps_ = 0;
};

}  // namespace torva::bus

#endif  // TORVA_BUS_MIRROR_WRITER_H_
