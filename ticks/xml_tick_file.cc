/*
 * Adds batches of ticks to an XML tick document. Append finds the write position in the file, then
 * writes the new lines followed by the closing text, so each batch ends the document again.
 * WriteXmlTicks wraps it and reports the outcome to the host.
 */
#include "ticks/xml_tick_file.h"

#include "core/messages.h"
#include "ticks/tick_document.h"
#include "ticks/tick_file_format.h"
#include "ticks/tick_text.h"

namespace torva {
namespace {

Status Append(const std::string& path, const std::vector<TickData>& batch, const HostLink& host,
              std::unique_ptr<File> file, FileSystem& files, TickRetry* retry) {
  // The caller may hand over an open file; without one the path is opened here.
  if (file == nullptr) file = files.Open(path, OpenMode::kReadWrite);
  if (file == nullptr) return Status::IoError(msg::kTickXmlOpenFailedPrefix + path);
  TickDocumentEnd end;
  Status status = FindTickDocumentEnd(*file, TickDocumentForm::kXml, path, host, &end, retry);
  // Nothing has been written yet when this returns.
  if (!status.ok()) return status;
  std::string text;
  // Only an estimate per line; longer ticks make the string grow.
  text.reserve(batch.size() * 320);
  for (const TickData& tick : batch) {
    text.append(tick_file::kXmlLineIndent);
    AppendTickXml(tick, &text);
    text.append(tick_file::kLineEnd);
  }
  text.append(tick_file::kXmlClosing);
  return WriteTickDocumentText(std::move(file), end.write_at, text, retry);
}

}  // namespace

Status WriteXmlTicks(const std::string& path, const std::vector<TickData>& batch,
                     const HostLink& host, std::unique_ptr<File> file, FileSystem& files,
                     TickRetry* retry) {
  const Status status = Append(path, batch, host, std::move(file), files, retry);
  if (!status.ok()) {
    host.ReportMessage(msg::kTickXmlWriteFailedPrefix + status.text());
    // The caller gets the status without the prefix that the message carries.
    return status;
  }
  host.ReportMessage(msg::kTickXmlWrittenPrefix + std::to_string(batch.size()) +
                     msg::kTickWrittenFileSep + path);
  return status;
}

void CloseXmlTickFile(const std::string& path, const HostLink& host, FileSystem& files) {
  CloseTickDocument(path, TickDocumentForm::kXml, host, files);
}

}  // namespace torva
