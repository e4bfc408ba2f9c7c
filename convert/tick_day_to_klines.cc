// GetTickToKlines: the bars of one period rebuilt from a stored trading day of ticks,
// optionally also written to the instrument's binary bar file ("sec5": the file with
// an empty trading-day part, replaced; other rows: appended).
#include <algorithm>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "bars/kline_file_path.h"
#include "bars/period_table.h"
#include "convert/batch_operations.h"
#include "convert/kline_file_target.h"
#include "convert/ticks_to_klines.h"
#include "core/file_io.h"
#include "core/host_memory.h"
#include "core/messages.h"
#include "core/undoable_overwrite.h"
#include "ticks/get_ticks.h"

namespace torva {
namespace {

// The bars go behind the file's whole records ("sec5": in place of its content). What a
// crash of another writer left is dealt with first, as every writer of a bar file does:
// a merge cut short is put back from its undo record (which would otherwise, at the
// next settle, cut away what is written here), and a torn record at the end is written
// over rather than left between the records. A write or a close that fails is taken
// back to the whole records, so no torn record or unreported bar stays behind it.
void WriteBarFile(const SessionSettings& settings, const HostLink& host,
                  const std::string& instrument, const PeriodConfig& row, const KlineData* bars,
                  size_t n, FileSystem& files) {
  std::string path;
  if (!KlineFileFor(settings, host, instrument, row.periodId, kBarFormBinary, &path)) return;
  switch (SettleUndoRecord(files, path)) {
    case UndoSettled::kNone: break;
    case UndoSettled::kUndone: host.Message(msg::kBarWriteUndonePrefix + path); break;
    case UndoSettled::kFailed:
      host.Message(std::string(msg::kTickToKlinesOpenFailedPrefix) + path);
      return;
  }
  const bool replace = std::string(row.periodId) == "sec5";
  std::unique_ptr<File> file =
      files.Open(path, replace ? OpenMode::kCreateEmpty : OpenMode::kCreate);
  int64_t size = 0;
  if (file == nullptr || !file->Size(&size)) {
    host.Message(std::string(msg::kTickToKlinesOpenFailedPrefix) + path);
    return;
  }
  const int64_t whole = size - size % static_cast<int64_t>(sizeof(KlineData));
  if (whole != size) host.Message(msg::kBarBinaryTornTailPrefix + path);
  bool written = file->WriteAt(whole, bars, n * sizeof(KlineData));
  if (!written) file->Truncate(whole);
  // Bars that landed behind a close that failed are taken back too, so that the failure
  // reported holds and writing the day again does not put its bars in twice.
  if (!file->Close() && written) written = !TakeBackAppend(files, path, whole, {});
  if (written) {
    host.Message(std::string(msg::kBarsWrittenPrefix) + std::to_string(n) +
                 msg::kTickToKlinesWrittenFileSep + path);
  } else {
    host.Message(std::string(msg::kTickToKlinesWriteFailedPrefix) + path);
  }
}

int32_t Rebuild(const SessionSettings& settings, const HostLink& host, const char* instrumentID,
                const char* tradingDay, const std::string& period, KlineData** out, bool writeFile,
                FileSystem& files) {
  HostArray<TickData> ticks;
  int32_t count = 0;
  {
    TickData* raw = nullptr;
    count = GetStoredTicks(settings, host, instrumentID, tradingDay, 0, &raw, files);
    ticks.reset(raw);
  }
  if (count <= 0 || ticks == nullptr) {
    host.Message(msg::kTickToKlinesNoTicks);
    return 0;
  }
  const PeriodConfig* row = FindPeriodConfig(period);
  if (row == nullptr) {
    host.Message(std::string(msg::kTicksToBarsPeriodUnsupportedPrefix) + period);
    return 0;
  }
  std::vector<KlineData> bars;
  const bool converted = convertTicksToKline(host, ticks.get(), count, *row, &bars);
  ticks.reset();
  if (!converted || bars.empty()) {
    host.Message(msg::kTicksToBarsEmpty);
    return 0;
  }
  HostArray<KlineData> result(AllocateForHost<KlineData>(bars.size()));
  if (result == nullptr) {
    host.Message(msg::kTickToKlinesAllocFailed);
    return 0;
  }
  std::copy(bars.begin(), bars.end(), result.get());
  if (writeFile) {
    WriteBarFile(settings, host, instrumentID, *row, result.get(), bars.size(), files);
  }
  *out = result.release();
  return static_cast<int32_t>(bars.size());
}

}  // namespace

int32_t GetTickToKlines(const SessionSettings& settings, const HostLink& host,
                        const char* instrumentID, const char* tradingDay, const std::string& period,
                        KlineData** out, bool writeFile, FileSystem& files) {
  if (instrumentID == nullptr || instrumentID[0] == '\0' || tradingDay == nullptr ||
      tradingDay[0] == '\0' || period.empty()) {
    host.Message(msg::kTickToKlinesArgsInvalid);
    return 0;
  }
  if (out == nullptr) {
    host.Message(msg::kBatchResultPointerNull);
    return 0;
  }
  try {
    return Rebuild(settings, host, instrumentID, tradingDay, period, out, writeFile, files);
  } catch (const std::exception& e) {
    host.Message(std::string(msg::kTickToKlinesExceptionPrefix) + e.what());
  } catch (...) {
    host.Message(msg::kTickToKlinesUnknownException);
  }
  return 0;
}

}  // namespace torva
