#include "ticks/binary_tick_file.h"

#include <cstdio>

#include "platform/platform.h"
#include "core/messages.h"
#include "core/stdio_file.h"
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

Status DeviceFlush(const std::string& path) {
  const platform::DeviceFlushResult result = platform::FlushFileToDevice(path);
  switch (result.stage) {
    case platform::DeviceFlushResult::kOk: return Status::Ok();
    case platform::DeviceFlushResult::kOpenFailed:
      return Status::IoError(msg::kTickDeviceOpenFailedPrefix + std::to_string(result.code));
    case platform::DeviceFlushResult::kFlushFailed:
      return Status::IoError(msg::kTickDeviceFlushFailedPrefix + std::to_string(result.code));
  }
  return Status::Ok();
}

Status Append(const std::string& path, const std::vector<TickData>& batch, const HostLink& host,
              ScopedFile file) {
  if (!file) {
    file = OpenFile(path, "r+b");
    if (!file) return Status::IoError(msg::kTickBinaryOpenFailedPrefix + path);
    std::setvbuf(file.get(), nullptr, _IONBF, 0);  // each write goes to the system at once
  }

  TickFileHeader header;
  if (!SeekTo(file.get(), 0) || ReadSome(file.get(), &header, sizeof(header)) != sizeof(header)) {
    return Status::Corrupt(msg::kTickHeaderReadFailed);
  }
  if (!tick_file::HasFileTag(header)) return Status::Corrupt(msg::kTickFileTagMismatch);
  if (header.recordSize != kRecordSize) {
    return Status::Corrupt(msg::kTickRecordSizeMismatchPrefix +
                           std::to_string(header.recordSize) + msg::kTickRecordSizeMismatchVs +
                           std::to_string(kRecordSize));
  }

  const int64_t size = SeekToEnd(file.get());
  if (size < 0) return Status::IoError(msg::kTickWriteIncomplete);
  const AppendPoint point = FindAppendPoint(size, header.recordCount);
  if (point.adopted_records > 0 || point.torn_bytes > 0) {
    host.ReportMessage(msg::kTickRecoveredRecordsPrefix + std::to_string(point.adopted_records) +
                       msg::kTickRecoveredTornSep + std::to_string(point.torn_bytes) +
                       msg::kTickBytesFileSep + path);
  }
  if (point.offset != size && !SeekTo(file.get(), point.offset)) {
    return Status::IoError(msg::kTickWriteIncomplete);
  }

  const size_t bytes = batch.size() * sizeof(TickData);
  const bool written = WriteAll(file.get(), batch.data(), bytes);
  if (!written || Tell(file.get()) != point.offset + static_cast<int64_t>(bytes)) {
    return Status::IoError(msg::kTickWriteIncomplete);
  }

  header.recordCount = static_cast<int32_t>(point.count + static_cast<int64_t>(batch.size()));
  header.writeTime = platform::NowSeconds();
  bool header_written = SeekTo(file.get(), 0) && WriteAll(file.get(), &header, sizeof(header));
  header_written = std::fflush(file.get()) == 0 && header_written;
  header_written = CloseFile(&file) && header_written;
  if (!header_written) return Status::IoError(msg::kTickWriteIncomplete);
  return DeviceFlush(path);
}

}  // namespace

Status WriteBinaryTicks(const std::string& path, const std::vector<TickData>& batch,
                        const HostLink& host, ScopedFile file) {
  const Status status = Append(path, batch, host, std::move(file));
  if (!status.ok()) {
    host.ReportMessage(msg::kTickBinaryWriteFailedPrefix + status.text());
    return status;
  }
  host.ReportMessage(msg::kTickBinaryWrittenPrefix + std::to_string(batch.size()) +
                     msg::kTickWrittenFileSep + path);
  return status;
}

}  // namespace torva
