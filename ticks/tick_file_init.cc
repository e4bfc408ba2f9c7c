#include "ticks/tick_file_init.h"

#include <algorithm>

#include "platform/platform.h"
#include "core/messages.h"
#include "core/status.h"
#include "ticks/tick_file_format.h"
#include "ticks/tick_path.h"

namespace torva {
namespace {

// The initial content of `mode` for the file at `path`. A document starts closed, so
// it parses even when its first batch never comes; a start without the closing text
// (an older empty document) is taken for cut short and written afresh.
std::string InitialContent(const std::string& path, int32_t mode) {
  if (mode == kTickModeXml) {
    return std::string(tick_file::kXmlProlog) + std::string(tick_file::kXmlClosing);
  }
  if (mode == kTickModeJson) {
    return std::string(tick_file::kJsonOpening) + std::string(tick_file::kJsonClosing);
  }
  // The header is named from the file's own name, as the host interface fixes it, not
  // from the tick that opened the file: the path carries the truth; don't fix it.
  const InstrumentDay parts = InstrumentDayOfFile(path);
  const TickFileHeader header =
      tick_file::MakeHeader(parts.instrument, parts.trading_day, platform::NowSeconds());
  return std::string(reinterpret_cast<const char*>(&header), sizeof(header));
}

// Writes the initial content of `mode` at the start of `file`.
Status WriteInitialContent(File& file, const std::string& path, int32_t mode) {
  const std::string content = InitialContent(path, mode);
  return file.WriteAt(0, content.data(), content.size())
             ? Status::Ok()
             : Status::IoError(msg::kTickWriteIncomplete);
}

// Whether the `size` bytes of `file` are the start of its initial content that a
// failed write left (the binary header's time, its last field, aside). An error when
// that cannot be read: such a file must not be taken for ready.
Status FindCutShortStart(File& file, int64_t size, const std::string& path, int32_t mode,
                         bool* cut_short) {
  *cut_short = false;
  std::string expected = InitialContent(path, mode);
  if (size >= static_cast<int64_t>(expected.size())) return Status::Ok();
  if (mode == kTickModeBinary) expected.resize(expected.size() - sizeof(int64_t));
  std::string content;
  if (!file.ReadToEnd(0, &content)) return Status::IoError(msg::kTickFileOpenFailedPrefix + path);
  const size_t compared = std::min(content.size(), expected.size());
  *cut_short = expected.compare(0, compared, content, 0, compared) == 0;
  return Status::Ok();
}

// A fresh or emptied file with its initial content; kept open when `keep` is set.
Status Fill(std::unique_ptr<File> file, const std::string& path, int32_t mode,
            std::unique_ptr<File>* keep) {
  Status status = WriteInitialContent(*file, path, mode);
  if (!status.ok()) {
    // A cut-short start would pass for content later: the next attempt starts afresh.
    file->Truncate(0);
    return status;
  }
  if (keep != nullptr) {
    *keep = std::move(file);
    return status;
  }
  return file->Close() ? status : Status::IoError(msg::kTickWriteIncomplete);
}

Status Initialise(FileSystem& files, const std::string& path, int32_t mode,
                  std::unique_ptr<File>* opened) {
  std::unique_ptr<File> existing = files.Open(path, OpenMode::kReadWrite);
  const bool writable = existing != nullptr;
  if (!writable) existing = files.Open(path, OpenMode::kRead);  // ready even if read-only
  if (existing != nullptr) {
    int64_t size = 0;
    if (!existing->Size(&size)) return Status::IoError(msg::kTickFileOpenFailedPrefix + path);
    bool cut_short = false;
    if (size > 0) {
      Status start = FindCutShortStart(*existing, size, path, mode, &cut_short);
      if (!start.ok()) return start;
    }
    if (cut_short && !writable) return Status::IoError(msg::kTickFileOpenFailedPrefix + path);
    if (size > 0 && !cut_short) {
      if (writable && opened != nullptr) *opened = std::move(existing);
      return Status::Ok();
    }
    if (writable) return Fill(std::move(existing), path, mode, opened);
    existing.reset();
    std::unique_ptr<File> emptied = files.Open(path, OpenMode::kCreateEmpty);
    if (emptied == nullptr) return Status::IoError(msg::kTickFileTruncateFailedPrefix + path);
    return Fill(std::move(emptied), path, mode, opened);
  }
  if (files.Exists(path)) return Status::IoError(msg::kTickFileOpenFailedPrefix + path);
  std::unique_ptr<File> created = files.Open(path, OpenMode::kCreateEmpty);
  if (created == nullptr) return Status::IoError(msg::kTickFileCreateFailedPrefix + path);
  return Fill(std::move(created), path, mode, opened);
}

}  // namespace

bool InitTickFile(const std::string& path, int32_t mode, const HostLink& host,
                  std::unique_ptr<File>* opened, FileSystem& files) {
  const Status status = Initialise(files, path, mode, opened);
  if (status.ok()) return true;
  if (opened != nullptr) opened->reset();
  host.ReportMessage(msg::kTickFileInitFailedPrefix + status.text());
  return false;
}

}  // namespace torva
