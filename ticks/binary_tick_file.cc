#include "ticks/binary_tick_file.h"

#include "core/messages.h"
#include "platform/platform.h"
#include "ticks/tick_file_format.h"

namespace torva {
namespace {

using tick_file::kHeaderSize;
using tick_file::kRecordSize;

// Where the batch goes and what the header will count before it. Records behind the
// count (a crash between the records and the header) are adopted; a torn record at the
// end is overwritten by the batch, which is always longer.
struct AppendPoint {
  int64_t offset = 0;
  int64_t count = 0;
  int64_t adopted_records = 0;
  int64_t torn_bytes = 0;
};

AppendPoint FindAppendPoint(int64_t file_size, int32_t record_count) {
  AppendPoint point{file_size, record_count, 0, 0};
  if (record_count < 0) return point;  // a header that counts nothing sensible: append
  const int64_t counted_end = kHeaderSize + int64_t{record_count} * kRecordSize;
  if (file_size <= counted_end) return point;
  const int64_t whole_records = (file_size - kHeaderSize) / kRecordSize;
  point.count = whole_records;
  point.offset = kHeaderSize + whole_records * kRecordSize;
  point.adopted_records = whole_records - record_count;
  point.torn_bytes = file_size - point.offset;
  return point;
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
    return Status::Corrupt(msg::kTickHeaderReadFailed);
  }
  if (!tick_file::HasFileTag(header)) return Status::Corrupt(msg::kTickFileTagMismatch);
  if (header.recordSize != kRecordSize) {
    return Status::Corrupt(msg::kTickRecordSizeMismatchPrefix +
                           std::to_string(header.recordSize) + msg::kTickRecordSizeMismatchVs +
                           std::to_string(kRecordSize));
  }
  if (retry != nullptr && retry->Pending(*file)) {
    // The header may count the failed batch (its write went through, the close did
    // not): it counts what it counted before that batch again.
    Status cut = retry->CutBack(*file);
    if (!cut.ok()) return cut;
    header.recordCount = static_cast<int32_t>(retry->records);
  }

  int64_t size = 0;
  if (!file->Size(&size)) return Status::IoError(msg::kTickWriteIncomplete);
  const AppendPoint point = FindAppendPoint(size, header.recordCount);
  if (point.adopted_records > 0 || point.torn_bytes > 0) {
    host.ReportMessage(msg::kTickRecoveredRecordsPrefix + std::to_string(point.adopted_records) +
                       msg::kTickRecoveredTornSep + std::to_string(point.torn_bytes) +
                       msg::kTickBytesFileSep + path);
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

}  // namespace

Status WriteBinaryTicks(const std::string& path, const std::vector<TickData>& batch,
                        const HostLink& host, std::unique_ptr<File> file, FileSystem& files,
                        TickRetry* retry) {
  const Status status = Append(path, batch, host, std::move(file), files, retry);
  if (!status.ok()) {
    host.ReportMessage(msg::kTickBinaryWriteFailedPrefix + status.text());
    return status;
  }
  host.ReportMessage(msg::kTickBinaryWrittenPrefix + std::to_string(batch.size()) +
                     msg::kTickWrittenFileSep + path);
  return status;
}

}  // namespace torva
