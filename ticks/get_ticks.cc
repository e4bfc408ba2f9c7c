#include "ticks/get_ticks.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

#include "core/host_memory.h"
#include "core/messages.h"
#include "core/vendor_text.h"
#include "ticks/tick_file_format.h"
#include "ticks/tick_path.h"

namespace torva {
namespace {

using tick_file::kHeaderSize;
using tick_file::kRecordSize;

// The header field begins with the request (byte for byte over the request's length;
// the end of the field counts as a zero byte).
template <size_t N>
bool FieldStartsWith(const char (&field)[N], const char* request) {
  for (size_t i = 0; request[i] != '\0'; ++i) {
    if (i >= N || field[i] != request[i]) return false;
  }
  return true;
}

// Fails with `text` reported: the result of every failed step.
int32_t Fail(const HostLink& host, const std::string& text) {
  host.ReportMessage(text);
  return 0;
}

int32_t Read(File& file, const char* instrumentID, const char* tradingDay, int32_t maxCount,
             const HostLink& host, TickData** out) {
  int64_t size = 0;
  if (!file.Size(&size) || size < kHeaderSize) return Fail(host, msg::kGetTicksFileTooSmall);
  TickFileHeader header;
  if (!file.ReadExactly(0, &header, sizeof(header))) {
    return Fail(host, msg::kGetTicksHeaderReadShort);
  }
  if (!tick_file::HasFileTag(header)) {
    return Fail(host, msg::kGetTicksTagMismatchPrefix + std::string(tick_file::kFileTag));
  }
  if (!FieldStartsWith(header.instrumentID, instrumentID)) {
    return Fail(host, msg::kGetTicksInstrumentMismatchPrefix +
                          std::string(VendorText(header.instrumentID, FieldEnd::kWhole)) +
                          msg::kGetTicksRequestSep + instrumentID);
  }
  if (!FieldStartsWith(header.tradingDay, tradingDay)) {
    return Fail(host, msg::kGetTicksTradingDayMismatchPrefix +
                          std::string(VendorText(header.tradingDay, FieldEnd::kWhole)) +
                          msg::kGetTicksRequestSep + tradingDay);
  }
  if (header.recordSize != kRecordSize) {
    return Fail(host, msg::kGetTicksRecordSizeMismatchPrefix + std::to_string(kRecordSize) +
                          msg::kGetTicksRecordSizeActualSep + std::to_string(header.recordSize));
  }

  // The size now, after the header: a store may have appended since the first look, and
  // the records a header counts reach the file before the header. A count that is
  // negative or beyond the whole records even now is damaged: the whole records are
  // read instead (the file itself is repaired by the next append).
  int64_t current_size = 0;
  if (!file.Size(&current_size)) return Fail(host, msg::kGetTicksSeekFailed);
  const int64_t whole = tick_file::WholeRecords(current_size);
  int32_t count = header.recordCount;
  if (tick_file::CountExceedsFile(count, whole)) {
    host.ReportMessage(tick_file::CountRepairedText(count, whole, file.path()));
    count = static_cast<int32_t>(std::min<int64_t>(whole, INT32_MAX));
  }
  const int32_t n = (maxCount > 0 && maxCount < count) ? maxCount : count;
  if (n == 0) return Fail(host, msg::kGetTicksNoRecords);
  // Within the file: n <= count <= the whole records present.
  const int64_t start = kHeaderSize + (int64_t{count} - n) * kRecordSize;

  const int64_t expected = int64_t{n} * kRecordSize;
  const auto read_short = [&](int64_t arrived) {
    return Fail(host, msg::kGetTicksReadShortPrefix + std::to_string(expected) +
                          msg::kGetTicksReadShortActualSep + std::to_string(arrived) +
                          msg::kGetTicksBytesSuffix);
  };
  TickData* ticks = AllocateForHost<TickData>(static_cast<size_t>(n));
  if (ticks == nullptr) return Fail(host, msg::kGetTicksAllocFailed);
  size_t arrived = 0;
  if (!file.ReadAt(start, ticks, static_cast<size_t>(expected), &arrived) ||
      arrived != static_cast<size_t>(expected)) {
    ReleaseHostMemory(ticks);
    return read_short(static_cast<int64_t>(arrived));
  }

  std::sort(ticks, ticks + n, [](const TickData& a, const TickData& b) {
    const int64_t at = a.t;
    const int64_t bt = b.t;
    return at != bt ? at < bt : a.ms < b.ms;
  });
  std::string done;
  try {
    done = msg::kGetTicksSuccessPrefix + std::to_string(n) + msg::kGetTicksSuccessCountSep +
           msg::kGetTicksSuccessInstrument + instrumentID + msg::kGetTicksSuccessTradingDay +
           tradingDay;
  } catch (const std::bad_alloc&) {
    ReleaseHostMemory(ticks);
    throw;
  }
  *out = ticks;
  try {
    host.ReportMessage(done);
  } catch (const std::bad_alloc&) {
    // The array is the caller's already; a lost message does not undo the read.
  }
  return n;
}

}  // namespace

int32_t ReadStoredTicks(File& file, const char* instrumentID, const char* tradingDay,
                        int32_t maxCount, const HostLink& host, TickData** out) {
  try {
    return Read(file, instrumentID, tradingDay, maxCount, host, out);
  } catch (const std::bad_alloc&) {
    // Only the texts of messages allocate; the array is not handed over then.
    *out = nullptr;
    return 0;
  }
}

int32_t GetStoredTicks(const SessionSettings& settings, const HostLink& host,
                       const char* instrumentID, const char* tradingDay, int32_t maxCount,
                       TickData** out, FileSystem& files) {
  if (out == nullptr) return Fail(host, msg::kBatchResultPointerNull);
  *out = nullptr;
  try {
    if (instrumentID == nullptr || tradingDay == nullptr || instrumentID[0] == '\0' ||
        tradingDay[0] == '\0') {
      return Fail(host, msg::kGetTicksArgsInvalid);
    }
    std::string path;
    if (!BuildTickFilePath(settings.DataPath(), instrumentID, tradingDay, kTickModeBinary, host,
                           &path, PathUse::kRead, files)
             .ok()) {
      return 0;
    }
    std::unique_ptr<File> file = files.Open(path, OpenMode::kRead);
    if (file == nullptr) return Fail(host, msg::kGetTicksOpenFailedPrefix + path);
    return ReadStoredTicks(*file, instrumentID, tradingDay, maxCount, host, out);
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

}  // namespace torva
