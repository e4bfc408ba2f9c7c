#include "ticks/tick_retry.h"

#include "core/messages.h"

namespace torva {

Status TickRetry::CutBack(File& file) const {
  if (!Pending(file)) return Status::Ok();
  int64_t size = 0;
  if (!file.Size(&size)) return Status::IoError(msg::kTickWriteIncomplete);
  if (size > offset && !file.Truncate(offset)) return Status::IoError(msg::kTickWriteIncomplete);
  return Status::Ok();
}

void TickRetry::Failed(const File& file, int64_t at, int64_t records_before) {
  // A later attempt begins after the cut back, so its start bounds every byte that
  // the failed attempts of this batch left.
  path = file.path();
  offset = at;
  records = records_before;
}

}  // namespace torva
