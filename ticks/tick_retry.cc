#include "ticks/tick_retry.h"

#include <cstddef>
#include <memory>
#include <string_view>

#include "core/messages.h"
#include "ticks/tick_file_format.h"
#include "torva_ctp/records.h"

namespace torva {

Status TickRetry::Withdraw(FileSystem& files) {
  if (offset < 0) return Status::Ok();
  std::unique_ptr<File> file = files.Open(path, OpenMode::kReadWrite);
  if (file == nullptr) return Status::IoError(msg::kTickWriteIncomplete);
  int64_t size = 0;
  if (!file->Size(&size)) return Status::IoError(msg::kTickWriteIncomplete);
  if (size < offset) {
    // The file was made anew since (its start had been cut short): nothing of the
    // failed write is in it, and what it holds is left to its next append or close.
    Succeeded();
    return Status::Ok();
  }
  bool restored = true;
  if (std::string_view(path).ends_with(".tick")) {
    // The header first: cut back before it, the file would lack records it counts.
    const int32_t count = static_cast<int32_t>(records);
    restored = file->WriteAt(offsetof(TickFileHeader, recordCount), &count, sizeof(count)) &&
               (size == offset || file->Truncate(offset));
  } else {
    // A document is cut back first: its closing text never stands before bytes of the
    // failed write.
    const std::string_view closing = std::string_view(path).ends_with(".xml")
                                         ? tick_file::kXmlClosing
                                         : tick_file::kJsonClosing;
    restored = (size == offset || file->Truncate(offset)) &&
               file->WriteAt(offset, closing.data(), closing.size());
  }
  restored = file->Close() && restored;
  if (!restored) return Status::IoError(msg::kTickWriteIncomplete);
  Succeeded();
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
