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
  int64_t size = 0;
  if (!file->Size(&size) || size % kRecordSize != 0) {
    host.Message(msg::kGetKlinesSizeNotMultiple);
    return 0;
  }
  if (size == 0) {
    host.Message(msg::kGetKlinesFileEmpty);
    return 0;
  }
  const int64_t total = size / kRecordSize;

  if (trading_day.empty()) {
    // Every record is selected: read the newest `count` straight into the result.
    const int64_t count = maxCount >= 1 && maxCount < total ? maxCount : total;
    KlineData* result = AllocateUnfilled(count);
    if (result == nullptr || count > INT32_MAX) {
      ReleaseHostMemory(result);
      host.Message(msg::kBarReadBufferAllocFailed);
      return 0;
    }
    if (!ReadRecords(*file, total - count, static_cast<size_t>(count), result)) {
      ReleaseHostMemory(result);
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
  KlineData* records = AllocateUnfilled(total);
  if (records == nullptr) {
    host.Message(msg::kBarReadBufferAllocFailed);
    return 0;
  }
  if (!ReadRecords(*file, 0, static_cast<size_t>(total), records)) {
    ReleaseHostMemory(records);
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
