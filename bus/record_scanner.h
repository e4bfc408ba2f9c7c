// The publisher's reading of one recorded file: which records the bus does not have
// yet. A file's published state (FileCursor) says how many of its records the stream
// holds and keeps the hashes of the last few; a scan compares those with the file and
// returns every record that follows them or differs from them:
// - appended records (ticks the header vouches for, whole 64-byte bars);
// - a bar rewritten in place (an interval continued after it was written open), when it
//   lies within the last kBarTail records the stream holds;
// - a tick file whose last published record changed or that shrank was made anew, and
//   goes out again from its first record.
// Bytes the file does not vouch for yet (a tick beyond the header's count, a bar cut
// short) are left for a later scan.
//
// Pure reading, no state of its own: thread-compatible.
#ifndef TORVA_BUS_RECORD_SCANNER_H_
#define TORVA_BUS_RECORD_SCANNER_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bus/bus_record.h"

namespace torva::bus {

inline constexpr size_t kTickTail = 1;
inline constexpr size_t kBarTail = 8;

struct FileCursor {
  uint64_t records = 0;         // records of the file the stream holds
  std::vector<uint64_t> tail;   // RecordHash of records [records - tail.size(), records)
  bool operator==(const FileCursor&) const = default;
};

struct FileScan {
  std::vector<BusRecord> records;  // in file order
  FileCursor cursor;               // the state once these records are in the stream
  bool more = false;               // the limit cut the scan short
};

// Scans `relative` below `data_dir` against `published`, returning at most `limit`
// records. Nullopt with `error` when the path is not a data file or cannot be read; a
// missing file scans as empty.
std::optional<FileScan> ScanFile(const std::string& data_dir, const std::string& relative,
                                 const FileCursor& published, size_t limit, std::string* error);

}  // namespace torva::bus

#endif  // TORVA_BUS_RECORD_SCANNER_H_
