#include "ticks/tick_file_init.h"

#include "platform/platform.h"
#include "service/messages.h"
#include "service/status.h"
#include "ticks/stdio_file.h"
#include "ticks/tick_file_format.h"
#include "ticks/tick_path.h"

namespace torva {
namespace {

Status WriteInitialContent(ScopedFile file, const std::string& path, int32_t mode) {
  bool written = false;
  if (mode == kTickModeBinary) {
    const InstrumentDay parts = InstrumentDayOfFile(path);
    const TickFileHeader header =
        tick_file::MakeHeader(parts.instrument, parts.trading_day, platform::NowSeconds());
    written = WriteAll(file.get(), &header, sizeof(header));
  } else if (mode == kTickModeXml) {
    written = WriteAll(file.get(), tick_file::kXmlProlog.data(), tick_file::kXmlProlog.size());
  } else {
    written =
        WriteAll(file.get(), tick_file::kJsonOpening.data(), tick_file::kJsonOpening.size());
  }
  written = std::fflush(file.get()) == 0 && written;
  written = CloseFile(&file) && written;
  return written ? Status::Ok() : Status::IoError(msg::kTickWriteIncomplete);
}

Status Initialise(const std::string& path, int32_t mode) {
  if (ScopedFile existing = OpenFile(path, "rb")) {
    const int64_t size = SeekToEnd(existing.get());
    if (size < 0) return Status::IoError(msg::kTickFileOpenFailedPrefix + path);
    if (size > 0) return Status::Ok();
    existing.reset();
    ScopedFile emptied = OpenFile(path, "wb");
    if (!emptied) return Status::IoError(msg::kTickFileTruncateFailedPrefix + path);
    return WriteInitialContent(std::move(emptied), path, mode);
  }
  if (platform::PathExists(path)) return Status::IoError(msg::kTickFileOpenFailedPrefix + path);
  ScopedFile created = OpenFile(path, "wb");
  if (!created) return Status::IoError(msg::kTickFileCreateFailedPrefix + path);
  return WriteInitialContent(std::move(created), path, mode);
}

}  // namespace

bool InitTickFile(const std::string& path, int32_t mode, const HostLink& host) {
  const Status status = Initialise(path, mode);
  if (status.ok()) return true;
  host.ReportMessage(msg::kTickFileInitFailedPrefix + status.text());
  return false;
}

}  // namespace torva
