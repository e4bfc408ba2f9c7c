#include "ticks/xml_tick_file.h"

#include "core/messages.h"
#include "core/stdio_file.h"
#include "ticks/tick_document.h"
#include "ticks/tick_file_format.h"
#include "ticks/tick_text.h"

namespace torva {
namespace {

Status Append(const std::string& path, const std::vector<TickData>& batch, const HostLink& host,
              ScopedFile file) {
  if (!file) file = OpenFile(path, "r+b");
  if (!file) return Status::IoError(msg::kTickXmlOpenFailedPrefix + path);
  TickDocumentEnd end;
  Status status = FindTickDocumentEnd(file.get(), TickDocumentForm::kXml, path, host, &end);
  if (!status.ok()) return status;
  std::string text;
  text.reserve(batch.size() * 320);
  for (const TickData& tick : batch) {
    text.append(tick_file::kXmlLineIndent);
    AppendTickXml(tick, &text);
    text.append(tick_file::kLineEnd);
  }
  return WriteTickDocumentText(std::move(file), end.write_at, text);
}

}  // namespace

Status WriteXmlTicks(const std::string& path, const std::vector<TickData>& batch,
                     const HostLink& host, ScopedFile file) {
  const Status status = Append(path, batch, host, std::move(file));
  if (!status.ok()) {
    host.ReportMessage(msg::kTickXmlWriteFailedPrefix + status.text());
    return status;
  }
  host.ReportMessage(msg::kTickXmlWrittenPrefix + std::to_string(batch.size()) +
                     msg::kTickWrittenFileSep + path);
  return status;
}

void CloseXmlTickFile(const std::string& path, const HostLink& host) {
  CloseTickDocument(path, TickDocumentForm::kXml, host);
}

}  // namespace torva
