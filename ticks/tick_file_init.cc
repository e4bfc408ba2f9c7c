#include "ticks/tick_file_init.h"

#include <cstdio>

#include "platform/platform.h"
#include "core/messages.h"
#include "core/status.h"
#include "ticks/tick_file_format.h"
#include "ticks/tick_path.h"

namespace torva {
namespace {

// Writes the initial content of `mode` at the start of the empty `file`.
Status WriteInitialContent(std::FILE* file, const std::string& path, int32_t mode) {
  bool written = false;
  if (mode == kTickModeBinary) {
    // The header is named from the file's own name, as the host interface fixes it, not
    // from the tick that opened the file: the path carries the truth; don't fix it.
    const InstrumentDay parts = InstrumentDayOfFile(path);
    const TickFileHeader header =
        tick_file::MakeHeader(parts.instrument, parts.trading_day, platform::NowSeconds());
    written = WriteAll(file, &header, sizeof(header));
  } else if (mode == kTickModeXml) {
    written = WriteAll(file, tick_file::kXmlProlog.data(), tick_file::kXmlProlog.size());
  } else {
    written = WriteAll(file, tick_file::kJsonOpening.data(), tick_file::kJsonOpening.size());
  }
  written = std::fflush(file) == 0 && written;
  return written ? Status::Ok() : Status::IoError(msg::kTickWriteIncomplete);
}

// Opens `path` with `mode`, unbuffered: the probes read nothing ahead, and the writers
// hand each block to the system in one write.
ScopedFile OpenUnbuffered(const std::string& path, const char* mode) {
  ScopedFile file = OpenFile(path, mode);
  if (file) std::setvbuf(file.get(), nullptr, _IONBF, 0);
  return file;
}

// A fresh or emptied file with its initial content; kept open when `keep` is set.
Status Fill(ScopedFile file, const std::string& path, int32_t mode, ScopedFile* keep) {
  Status status = WriteInitialContent(file.get(), path, mode);
  if (!status.ok()) return status;
  if (keep != nullptr) {
    *keep = std::move(file);
    return status;
  }
  return CloseFile(&file) ? status : Status::IoError(msg::kTickWriteIncomplete);
}

Status Initialise(const std::string& path, int32_t mode, ScopedFile* opened) {
  ScopedFile existing = OpenUnbuffered(path, "r+b");
  const bool writable = existing != nullptr;
  if (!writable) existing = OpenUnbuffered(path, "rb");  // ready even if read-only
  if (existing) {
    const int64_t size = SeekToEnd(existing.get());
    if (size < 0) return Status::IoError(msg::kTickFileOpenFailedPrefix + path);
    if (size > 0) {
      if (writable && opened != nullptr) *opened = std::move(existing);
      return Status::Ok();
    }
    if (writable && SeekTo(existing.get(), 0)) {
      return Fill(std::move(existing), path, mode, opened);
    }
    existing.reset();
    ScopedFile emptied = OpenUnbuffered(path, "w+b");
    if (!emptied) return Status::IoError(msg::kTickFileTruncateFailedPrefix + path);
    return Fill(std::move(emptied), path, mode, opened);
  }
  if (platform::PathExists(path)) return Status::IoError(msg::kTickFileOpenFailedPrefix + path);
  ScopedFile created = OpenUnbuffered(path, "w+b");
  if (!created) return Status::IoError(msg::kTickFileCreateFailedPrefix + path);
  return Fill(std::move(created), path, mode, opened);
}

}  // namespace

bool InitTickFile(const std::string& path, int32_t mode, const HostLink& host,
                  ScopedFile* opened) {
  const Status status = Initialise(path, mode, opened);
  if (status.ok()) return true;
  if (opened != nullptr) opened->reset();
  host.ReportMessage(msg::kTickFileInitFailedPrefix + status.text());
  return false;
}

}  // namespace torva
