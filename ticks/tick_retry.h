// What a failed batch write leaves for the next attempt at the same tick file.
//
// A write cut short (a short write, a full disk, an I/O error) may have put whole
// records or lines of the batch into the file although the batch stays pending with
// the store. The next attempt at the same file writes the retained batch where the
// failed write began: a document is cut back to that point as the batch is written (a
// failure before that leaves it as it was), a binary file is written over (the batch
// covers what its failed write left, so its header never counts records the file
// lacks). So the retained batch is stored once. Only this library writes its tick
// files, so what lies behind that point is the failed batch's.
//
// Threads: owned with the cache entry by the tick store's thread.
#ifndef TORVA_TICKS_TICK_RETRY_H_
#define TORVA_TICKS_TICK_RETRY_H_

#include <cstdint>
#include <string>

#include "core/file_io.h"
#include "core/status.h"

namespace torva {

struct TickRetry {
  std::string path;     // the file of the failed write
  int64_t offset = -1;  // where it began; -1 when no write is outstanding
  int64_t records = 0;  // binary files: the records counted before it

  // Takes the outstanding failed write back from its file, for a batch that now goes
  // to another file (the tick mode changed meanwhile): the file is cut back to where the
  // write began and left as before it (a binary header counts `records` again, a
  // document gets its closing text back). Nothing to do without an outstanding write, or
  // when the file is now shorter than where the write began (it was made anew since).
  // Failure: kIoError; the write stays outstanding and the batch must not go elsewhere.
  Status Withdraw(FileSystem& files);
  // Notes a write of `file` beginning at `offset` that failed.
  void Failed(const File& file, int64_t at, int64_t records_before = 0);
  // Whether a failed write of `file` is outstanding.
  bool Pending(const File& file) const { return offset >= 0 && file.path() == path; }
  void Succeeded() { offset = -1; }
};

}  // namespace torva

#endif  // TORVA_TICKS_TICK_RETRY_H_
