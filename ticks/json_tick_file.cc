/*
 * Appends a batch of ticks to a JSON document in one write and reports the outcome to the host.
 * Append finds the end of the document, builds the text for the whole batch and hands both to the
 * shared document code, which also does the closing.
 */
#include "ticks/json_tick_file.h"

#include "core/messages.h"
#include "ticks/tick_document.h"
#include "ticks/tick_file_format.h"
#include "ticks/tick_text.h"

namespace torva {
namespace {

Status Append(const std::string& path, const std::vector<TickData>& batch, const HostLink& host,
              std::unique_ptr<File> file, FileSystem& files, TickRetry* retry) {
  if (file == nullptr) file = files.Open(path, OpenMode::kReadWrite);
  if (file == nullptr) return Status::IoError(msg::kTickJsonOpenFailedPrefix + path);
  TickDocumentEnd end;
  // Has to come before the text is built: whether the first object needs a separator depends on
  // the end found here.
  Status status = FindTickDocumentEnd(*file, TickDocumentForm::kJson, path, host, &end, retry);
  if (!status.ok()) return status;
  // An array without objects ends its content right at the opening, so only a larger offset means
  // an object is there.
  const bool has_objects =
      end.content_end > static_cast<int64_t>(tick_file::kJsonOpening.size());
  std::string text;
  text.reserve(batch.size() * 280);
  for (size_t i = 0; i < batch.size(); ++i) {
    if (i > 0 || has_objects) text.append(tick_file::kJsonSeparator);
    text.append(tick_file::kJsonIndent);
    AppendTickJson(batch[i], &text);
  }
  text.append(tick_file::kJsonClosing);
  // Blanks left by a repaired tail lie between content_end and write_at, so the text goes behind
  // them.
  return WriteTickDocumentText(std::move(file), end.write_at, text, retry);
}

}  // namespace

Status WriteJsonTicks(const std::string& path, const std::vector<TickData>& batch,
                     const HostLink& host, std::unique_ptr<File> file, FileSystem& files,
                     TickRetry* retry) {
  const Status status = Append(path, batch, host, std::move(file), files, retry);
  if (!status.ok()) {
    host.ReportMessage(msg::kTickJsonWriteFailedPrefix + status.text());
    return status;
  }
  host.ReportMessage(msg::kTickJsonWrittenPrefix + std::to_string(batch.size()) +
                     msg::kTickWrittenFileSep + path);
  return status;
}

void CloseJsonTickFile(const std::string& path, const HostLink& host, FileSystem& files) {
  CloseTickDocument(path, TickDocumentForm::kJson, host, files);
}

}  // namespace torva
