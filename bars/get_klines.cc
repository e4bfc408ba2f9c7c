#include "bars/get_klines.h"

#include <cstring>
#include <memory>
#include <string>

#include "bars/kline_file_path.h"
#include "bars/local_date_matcher.h"
#include "bars/period_table.h"
#include "core/host_memory.h"
#include "core/messages.h"

namespace torva {
namespace {

constexpr int64_t kRecordSize = sizeof(KlineData);

// Host-owned storage for `count` records that a read fills, or null.
KlineData* AllocateUnfilled(int64_t count) {
  if (count <= 0 || count > static_cast<int64_t>(UINT32_MAX / sizeof(KlineData))) return nullptr;
  return AllocateUninitializedForHost<KlineData>(static_cast<size_t>(count));
}

bool ReadRecords(File& file, int64_t first, size_t count, KlineData* into) {
  return file.ReadExactly(first * kRecordSize, into, count * sizeof(KlineData));
}

enum class ReadOutcome { kWhole, kChanged, kFailed };

// Reads `count` records from record `first` on, the last ones of a file of `size`
// bytes. Writers add records at the end and replace only the last one (a merge cuts it
// off and adds the merged record, so in between the file is shorter), never an earlier
// one: the read is whole when, afterwards, the file is no shorter and still holds the
// last record read. Otherwise it met such a write on another thread (kChanged, to be
// taken again); a read that fails with the file still as long is kFailed.
ReadOutcome ReadEnd(File& file, int64_t size, int64_t first, size_t count, KlineData* into) {
  int64_t now = 0;
  if (!ReadRecords(file, first, count, into)) {
    return file.Size(&now) && now < size ? ReadOutcome::kChanged : ReadOutcome::kFailed;
  }
  KlineData last;
  const bool unchanged = file.Size(&now) && now >= size &&
                         file.ReadExactly(size - kRecordSize, &last, sizeof(last)) &&
                         std::memcmp(&last, &into[count - 1], sizeof(last)) == 0;
  return unchanged ? ReadOutcome::kWhole : ReadOutcome::kChanged;
}

// Reads taken again before a file that keeps changing under them counts as unreadable.
constexpr int kReadAttempts = 8;

}  // namespace

int32_t GetKlines(const SessionSettings& settings, const HostLink& host,
                  const char* instrumentID, const char* tradingDay, const char* period,
                  int32_t maxCount, KlineData** out, FileSystem& files) {
  if (out != nullptr) *out = nullptr;
  if (instrumentID == nullptr || instrumentID[0] == '\0' || period == nullptr ||
      period[0] == '\0') {
    host.Message(msg::kGetKlinesArgsEmpty);
    return 0;
  }
  const PeriodConfig* row = FindPeriodConfig(period);
  if (row == nullptr) {
    host.Message(msg::kGetKlinesPeriodUnsupportedPrefix + std::string(period));
    return 0;
  }
  const std::string trading_day = tradingDay != nullptr ? tradingDay : "";
  std::string path;
  const Status built = BuildKlineFilePath(settings.DataPath(), instrumentID, row->periodId,
                                          kBarFormBinary, trading_day, &path, PathUse::kRead,
                                          files);
  if (!built.ok()) {
    host.Message(built.text());
    return 0;
  }
  if (out == nullptr) {  // nowhere to put a result
    host.Message(msg::kBatchResultPointerNull);
    return 0;
  }

  std::unique_ptr<File> file = files.Open(path, OpenMode::kRead);
  if (file == nullptr) {
    host.Message(msg::kGetKlinesOpenFailedPrefix + path);
    return 0;
  }
  // A read that met a write of the file's end on another thread (an append, a merge
  // into the last record) may hold bytes of both: it is taken again.
  int64_t total = 0;
  KlineData* records = nullptr;
  for (int attempt = 1;; ++attempt) {
    int64_t size = 0;
    if (!file->Size(&size) || size % kRecordSize != 0) {
      host.Message(msg::kGetKlinesSizeNotMultiple);
      return 0;
    }
    if (size == 0) {
      host.Message(msg::kGetKlinesFileEmpty);
      return 0;
    }
    total = size / kRecordSize;

    if (trading_day.empty()) {
      // Every record is selected: read the newest `count` straight into the result.
      const int64_t count = maxCount >= 1 && maxCount < total ? maxCount : total;
      KlineData* result = AllocateUnfilled(count);
      if (result == nullptr || count > INT32_MAX) {
        ReleaseHostMemory(result);
        host.Message(msg::kBarReadBufferAllocFailed);
        return 0;
      }
      const ReadOutcome read =
          ReadEnd(*file, size, total - count, static_cast<size_t>(count), result);
      if (read != ReadOutcome::kWhole) {
        ReleaseHostMemory(result);
        if (read == ReadOutcome::kChanged && attempt < kReadAttempts) continue;
        host.Message(msg::kGetKlinesReadFailed);
        return 0;
      }
      *out = result;
      host.Message(msg::kGetKlinesSuccessPrefix + std::to_string(count) +
                   msg::kGetKlinesSuccessSuffix);
      return static_cast<int32_t>(count);
    }

    // The whole file, read into host-owned storage. When every record is selected it
    // becomes the result without another copy.
    records = AllocateUnfilled(total);
    if (records == nullptr) {
      host.Message(msg::kBarReadBufferAllocFailed);
      return 0;
    }
    const ReadOutcome read = ReadEnd(*file, size, 0, static_cast<size_t>(total), records);
    if (read == ReadOutcome::kWhole) break;
    ReleaseHostMemory(records);
    if (read == ReadOutcome::kChanged && attempt < kReadAttempts) continue;
    host.Message(msg::kGetKlinesReadFailed);
    return 0;
  }
  file.reset();

  // Selected records keep file order: they are moved to the front, and the newest
  // `count` of them are returned.
  LocalDateMatcher matcher(trading_day);
  size_t matched = 0;
  for (int64_t i = 0; i < total; ++i) {
    if (!matcher.Matches(records[i].t)) continue;
    if (matched != static_cast<size_t>(i)) records[matched] = records[i];
    ++matched;
  }
  if (matched == 0) {
    ReleaseHostMemory(records);
    host.Message(msg::kGetKlinesNoMatch);
    return 0;
  }
  const size_t count =
      maxCount >= 1 && static_cast<size_t>(maxCount) < matched ? static_cast<size_t>(maxCount)
                                                                : matched;
  KlineData* result = records;
  if (count < static_cast<size_t>(total)) {
    result = AllocateForHost<KlineData>(count);
    if (result != nullptr) {
      std::memcpy(static_cast<void*>(result), records + (matched - count),
                  count * sizeof(KlineData));
    }
    ReleaseHostMemory(records);
  }
  if (result == nullptr || count > INT32_MAX) {
    ReleaseHostMemory(result);
    host.Message(msg::kGetKlinesResultAllocFailed);
    return 0;
  }
  *out = result;
  host.Message(msg::kGetKlinesSuccessPrefix + std::to_string(count) +
               msg::kGetKlinesSuccessSuffix);
  return static_cast<int32_t>(count);
}

}  // namespace torva
