#include "ticks/tick_document.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "core/messages.h"
#include "ticks/tick_file_format.h"
#include "ticks/tick_file_init.h"

namespace torva {
namespace {

// How far back an unfinished tail is looked for; a torn tail is shorter than one tick.
constexpr int64_t kTailWindow = 64 * 1024;

std::string_view ClosingText(TickDocumentForm form) {
  return form == TickDocumentForm::kXml ? tick_file::kXmlClosing : tick_file::kJsonClosing;
}

// The byte that ends complete content: the line end of a tick line (or of the prolog)
// in XML, the brace of the last object in JSON.
char CompleteEndByte(TickDocumentForm form) { return form == TickDocumentForm::kXml ? '\n' : '}'; }

Status ReadTail(File& file, int64_t size, int64_t length, std::string* tail) {
  tail->assign(static_cast<size_t>(length), '\0');
  if (!file.ReadExactly(size - length, tail->data(), tail->size())) {
    return Status::IoError(msg::kTickWriteIncomplete);
  }
  return Status::Ok();
}

bool IsCompleteEnd(TickDocumentForm form, int64_t size, std::string_view tail) {
  if (tail.empty()) return false;
  if (tail.back() == CompleteEndByte(form)) return true;
  return form == TickDocumentForm::kJson && size == 2 && tail == tick_file::kJsonOpening;
}

// The end of the complete content inside `window` (which starts at `window_start`), or
// -1 when none can be found.
int64_t CompleteContentEnd(TickDocumentForm form, int64_t window_start, std::string_view window) {
  const size_t anchor = window.rfind(CompleteEndByte(form));
  if (anchor != std::string_view::npos) return window_start + static_cast<int64_t>(anchor) + 1;
  if (form == TickDocumentForm::kJson && window_start == 0 &&
      window.substr(0, tick_file::kJsonOpening.size()) == tick_file::kJsonOpening) {
    return static_cast<int64_t>(tick_file::kJsonOpening.size());
  }
  return -1;
}

// The end of the content of a closed document whose closing text starts at `end`: the
// blanks of a tail repaired before the close are not content. `tail` holds the last bytes
// up to and with the `closing_size` bytes of the closing text.
Status ContentEndBefore(File& file, int64_t end, std::string_view tail, size_t closing_size,
                        int64_t* content_end) {
  *content_end = end;
  const std::string_view before = tail.substr(0, tail.size() - closing_size);
  if (end == 0 || (!before.empty() && before.back() != ' ')) return Status::Ok();
  const int64_t length = std::min(end, kTailWindow);
  std::string window;
  Status status = ReadTail(file, end, length, &window);
  if (!status.ok()) return status;
  const size_t last = window.find_last_not_of(' ');
  *content_end = end - length + (last == std::string::npos ? 0 : static_cast<int64_t>(last) + 1);
  return Status::Ok();
}

}  // namespace

Status FindTickDocumentEnd(File& file, TickDocumentForm form, const std::string& path,
                           const HostLink& host, TickDocumentEnd* end, const TickRetry* retry) {
  int64_t size = 0;
  if (!file.Size(&size)) return Status::IoError(msg::kTickWriteIncomplete);
  // The bytes of a failed write of the batch are not cut away here but by the write that
  // replaces them: a failure in between leaves the document as that write left it.
  if (retry != nullptr && retry->Pending(file)) size = std::min(size, retry->offset);
  const std::string_view closing = ClosingText(form);
  std::string tail;
  Status status = ReadTail(file, size, std::min<int64_t>(size, 64), &tail);
  if (!status.ok()) return status;
  *end = TickDocumentEnd{size, size, false};
  if (tail.size() >= closing.size() && std::string_view(tail).ends_with(closing)) {
    end->write_at = size - static_cast<int64_t>(closing.size());
    end->closed = true;
    return ContentEndBefore(file, end->write_at, tail, closing.size(), &end->content_end);
  }
  if (size == 0 || IsCompleteEnd(form, size, tail)) return Status::Ok();

  // An unfinished tail: blank it out back to the last complete tick.
  const int64_t window_length = std::min(size, kTailWindow);
  status = ReadTail(file, size, window_length, &tail);
  if (!status.ok()) return status;
  const int64_t keep = CompleteContentEnd(form, size - window_length, tail);
  if (keep < 0) return Status::Ok();  // nothing to anchor on: leave the document as it is
  end->content_end = keep;
  const std::string_view torn = std::string_view(tail).substr(
      static_cast<size_t>(keep - (size - window_length)));
  if (torn.find_first_not_of(' ') == std::string_view::npos) return Status::Ok();
  const std::string blanks(torn.size(), ' ');
  if (!file.WriteAt(keep, blanks.data(), blanks.size())) {
    return Status::IoError(msg::kTickWriteIncomplete);
  }
  host.ReportMessage(msg::kTickDocumentRepairedPrefix + std::to_string(torn.size()) +
                     msg::kTickBytesFileSep + path);
  return Status::Ok();
}

Status WriteTickDocumentText(std::unique_ptr<File> file, int64_t offset, const std::string& text,
                             TickRetry* retry) {
  // A closing text behind `offset` goes first: a write cut short then leaves a torn tail
  // of the new text alone, which the next append blanks out, never a mix of both.
  int64_t size = 0;
  if (!file->Size(&size) || (size > offset && !file->Truncate(offset))) {
    return Status::IoError(msg::kTickWriteIncomplete);
  }
  bool written = file->WriteAt(offset, text.data(), text.size());
  written = file->Close() && written;
  if (!written) {
    if (retry != nullptr) retry->Failed(*file, offset);
    return Status::IoError(msg::kTickWriteIncomplete);
  }
  if (retry != nullptr) retry->Succeeded();
  return Status::Ok();
}

void CloseTickDocument(const std::string& path, TickDocumentForm form, const HostLink& host,
                       FileSystem& files) {
  if (!files.Exists(path)) return;
  // A start that a failed first write left (an empty file, a cut-short opening) is made
  // whole first: a closing text alone would become the start of the document.
  std::unique_ptr<File> file;
  const int32_t mode = form == TickDocumentForm::kXml ? kTickModeXml : kTickModeJson;
  if (!InitTickFile(path, mode, host, &file, files) || file == nullptr) return;
  TickDocumentEnd end;
  if (!FindTickDocumentEnd(*file, form, path, host, &end).ok() || end.closed) return;
  WriteTickDocumentText(std::move(file), end.write_at, std::string(ClosingText(form)));
}

}  // namespace torva
