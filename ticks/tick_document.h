// What the XML and JSON tick documents share: finding where the next bytes go and
// keeping the document well-formed across closes, reopenings and crashes.
//
// A document is "closed" when it ends with its closing text. Every batch is written
// with the closing text behind it, so a document is well-formed after each write that
// succeeded, even when its close step later fails or never comes. Extending a closed
// document writes the new batch over the closing text (the batch is always longer), so
// the result is byte for byte what an append to the open document would have given;
// a closing text therefore never stands in the middle. An unfinished tail (a crash in
// the middle of a batch or of the closing text) is blanked out back to the last
// complete tick before anything is written, with a warning: blanks between elements
// keep both forms well-formed.
//
// Threads: the tick store's thread. Failure: Status with the user-visible reason.
#ifndef TORVA_TICKS_TICK_DOCUMENT_H_
#define TORVA_TICKS_TICK_DOCUMENT_H_

#include <cstdint>
#include <memory>
#include <string>

#include "core/host_link.h"
#include "core/status.h"
#include "core/file_io.h"
#include "ticks/tick_retry.h"

namespace torva {

enum class TickDocumentForm { kXml, kJson };

struct TickDocumentEnd {
  int64_t write_at = 0;     // where the next bytes go
  int64_t content_end = 0;  // end of the complete content (without closing text/blanks)
  bool closed = false;      // the document ends with its closing text
};

// Inspects the end of the open document `file` (read and write access), blanking an
// unfinished tail as described above and reporting that through `host`. With `retry`,
// the end is found as if the file stopped where an earlier failed write of the pending
// batch began; WriteTickDocumentText then cuts those bytes away just before it writes.
Status FindTickDocumentEnd(File& file, TickDocumentForm form, const std::string& path,
                           const HostLink& host, TickDocumentEnd* end,
                           const TickRetry* retry = nullptr);

// Cuts `file` back to `offset` when it is longer (the closing text of a closed
// document), writes `text` there, then closes `file`; fails when any of it fails (and
// notes a failed write or close in `retry`).
Status WriteTickDocumentText(std::unique_ptr<File> file, int64_t offset, const std::string& text,
                             TickRetry* retry = nullptr);

// The close step for one document: appends the closing text unless it is already in
// place. An empty document or one whose start was cut short (its first write failed)
// gets its whole initial content, which is closed. A missing document is passed over
// without a message (nothing is created); one that cannot be opened for writing is
// passed over too, with the message of InitTickFile when it needs its start.
void CloseTickDocument(const std::string& path, TickDocumentForm form, const HostLink& host,
                       FileSystem& files = DefaultFileSystem());

}  // namespace torva

#endif  // TORVA_TICKS_TICK_DOCUMENT_H_
