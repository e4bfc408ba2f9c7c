#include "ticks/binary_tick_file.h"

#include <cstdint>

#include "core/messages.h"
#include "platform/platform.h"
#include "ticks/tick_file_format.h"
#include "ticks/tick_file_init.h"

namespace torva {
namespace {

using tick_file::kHeaderSize;
using tick_file::kRecordSize;

// Where the batch goes and what the header will count before it: the whole records
// present. Records behind the count (a crash between the records and the header) are
// adopted; a count beyond them (a power loss that kept the header but not all records,
// or a damaged header) is repaired; a torn record at the end is overwritten by the
// batch, which is always longer.
struct AppendPoint {
  int64_t offset = 0;
  int64_t count = 0;
  int64_t adopted_records = 0;
  int64_t torn_bytes = 0;
  bool count_repaired = false;
};

AppendPoint FindAppendPoint(int64_t file_size, int32_t record_count) {
  AppendPoint point;
  point.count = tick_file::WholeRecords(file_size);
  point.offset = kHeaderSize + point.count * kRecordSize;
  point.torn_bytes = file_size - point.offset;
  point.count_repaired = tick_file::CountExceedsFile(record_count, point.count);
  if (!point.count_repaired) point.adopted_records = point.count - record_count;
  return point;
}

// Gives the damaged file at `path` a name of its own beside it, never replacing a file:
// path + ".damaged", else path + ".damaged2", ... ".damaged100". Returns that name, or
// empty when the file could not be renamed.
std::string SetAside(FileSystem& files, const std::string& path) {
  constexpr int kMaxNames = 100;
  for (int i = 1; i <= kMaxNames; ++i) {
    const std::string name = path + ".damaged" + (i == 1 ? std::string() : std::to_string(i));
    if (files.Exists(name)) continue;
    if (files.RenameToNewName(path, name)) return name;
    if (!files.Exists(name)) return std::string();  // the rename itself failed
  }
  return std::string();
}

// Forces the file to the device through a handle of its own, as a reader elsewhere
// would see it.
Status DeviceFlush(FileSystem& files, const std::string& path) {
  FileError error;
  std::unique_ptr<File> file = files.Open(path, OpenMode::kReadWrite, &error);
  if (file == nullptr) {
    return Status::IoError(msg::kTickDeviceOpenFailedPrefix + std::to_string(error.code));
  }
  if (!file->Sync()) {
    return Status::IoError(msg::kTickDeviceFlushFailedPrefix + std::to_string(file->error().code));
  }
  file->Close();
  return Status::Ok();
}

Status Append(const std::string& path, const std::vector<TickData>& batch, const HostLink& host,
              std::unique_ptr<File> file, FileSystem& files, TickRetry* retry) {
  if (file == nullptr) {
    file = files.Open(path, OpenMode::kReadWrite);
    if (file == nullptr) return Status::IoError(msg::kTickBinaryOpenFailedPrefix + path);
  }

  TickFileHeader header;
  if (!file->ReadExactly(0, &header, sizeof(header))) {
    // A file shorter than a header is damaged; a read that failed otherwise says
    // nothing about the content.
    int64_t size = 0;
    const bool short_file = file->Size(&size) && size < kHeaderSize;
    return short_file ? Status::Corrupt(msg::kTickHeaderReadFailed)
                      : Status::IoError(msg::kTickHeaderReadFailed);
  }
  if (!tick_file::HasFileTag(header)) return Status::Corrupt(msg::kTickFileTagMismatch);
  if (header.recordSize != kRecordSize) {
    return Status::Corrupt(msg::kTickRecordSizeMismatchPrefix +
                           std::to_string(header.recordSize) + msg::kTickRecordSizeMismatchVs +
                           std::to_string(kRecordSize));
  }
  int64_t size = 0;
  if (!file->Size(&size)) return Status::IoError(msg::kTickWriteIncomplete);
  AppendPoint point;
  if (retry != nullptr && retry->Pending(*file) && size >= retry->offset) {
    // The batch goes over what its failed write left, without cutting that away first:
    // it begins with the failed batch's records and is at least as long, so it covers
    // them. The header thus never counts records the file does not hold (it may count
    // the failed batch until the header below replaces it). A file shorter than the
    // failed write's start is another file: it is appended to as any other.
    point.offset = retry->offset;
    point.count = retry->records;
  } else {
    point = FindAppendPoint(size, header.recordCount);
    if (point.count_repaired) {
      host.ReportMessage(tick_file::CountRepairedText(header.recordCount, point.count, path));
    }
    if (point.adopted_records > 0 || point.torn_bytes > 0) {
      host.ReportMessage(msg::kTickRecoveredRecordsPrefix +
                         std::to_string(point.adopted_records) + msg::kTickRecoveredTornSep +
                         std::to_string(point.torn_bytes) + msg::kTickBytesFileSep + path);
    }
  }

  // The count stays a positive 32-bit number.
  if (point.count + static_cast<int64_t>(batch.size()) > INT32_MAX) {
    return Status::IoError(msg::kTickFileFullPrefix + path);
  }
  const size_t bytes = batch.size() * sizeof(TickData);
  if (!file->WriteAt(point.offset, batch.data(), bytes)) {
    if (retry != nullptr) retry->Failed(*file, point.offset, point.count);
    return Status::IoError(msg::kTickWriteIncomplete);
  }
  header.recordCount = static_cast<int32_t>(point.count + static_cast<int64_t>(batch.size()));
  header.writeTime = platform::NowSeconds();
  bool header_written = file->WriteAt(0, &header, sizeof(header));
  header_written = file->Close() && header_written;
  if (!header_written) {
    // The header may or may not count the batch now; only a header that counts it
    // makes the records the file's.
    if (retry != nullptr) retry->Failed(*file, point.offset, point.count);
    return Status::IoError(msg::kTickWriteIncomplete);
  }
  Status flushed = DeviceFlush(files, path);
  if (retry != nullptr) {
    // A batch not known to be on the device stays pending; its next write replaces it.
    if (flushed.ok()) {
      retry->Succeeded();
    } else {
      retry->Failed(*file, point.offset, point.count);
    }
  }
  return flushed;
}

// A header that is foreign or damaged (Append's kCorrupt, for `reason`) would refuse
// every tick of the session: the file is kept under another name and a new file takes
// the batch.
Status StartOver(const std::string& path, const std::vector<TickData>& batch, const HostLink& host,
                 FileSystem& files, TickRetry* retry, const std::string& reason) {
  const std::string kept = SetAside(files, path);
  if (kept.empty()) {
    return Status::IoError(msg::kTickSetAsideFailedPrefix + reason + msg::kTickSetAsideFailedSep +
                           path);
  }
  host.ReportMessage(msg::kTickSetAsidePrefix + reason + msg::kTickSetAsideKeptSep + kept +
                     msg::kTickSetAsideNewSep + path);
  // A failed write noted for the path concerns the file set aside.
  if (retry != nullptr) retry->Succeeded();
  std::unique_ptr<File> fresh;
  if (!InitTickFile(path, kTickModeBinary, host, &fresh, files)) {
    return Status::IoError(msg::kTickFileNotReady);
  }
  return Append(path, batch, host, std::move(fresh), files, retry);
}

}  // namespace

Status WriteBinaryTicks(const std::string& path, const std::vector<TickData>& batch,
                        const HostLink& host, std::unique_ptr<File> file, FileSystem& files,
                        TickRetry* retry) {
  Status status = Append(path, batch, host, std::move(file), files, retry);
  if (status.code() == Status::Code::kCorrupt) {
    status = StartOver(path, batch, host, files, retry, status.text());
  }
  if (!status.ok()) {
    host.ReportMessage(msg::kTickBinaryWriteFailedPrefix + status.text());
    return status;
  }
  host.ReportMessage(msg::kTickBinaryWrittenPrefix + std::to_string(batch.size()) +
                     msg::kTickWrittenFileSep + path);
  return status;
}

}  // namespace torva
