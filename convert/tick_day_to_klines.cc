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
#include "ticks/get_ticks.h"

namespace torva {
namespace {

void WriteBarFile(const SessionSettings& settings, const HostLink& host,
                  const std::string& instrument, const PeriodConfig& row,
                  const KlineData* bars, size_t n) {
  std::string path;
  if (!KlineFileFor(settings, host, instrument, row.periodId, kBarFormBinary, &path)) return;
  const bool replace = std::string(row.periodId) == "sec5";
  std::unique_ptr<File> file =
      DefaultFileSystem().Open(path, replace ? OpenMode::kCreateEmpty : OpenMode::kCreate);
  int64_t size = 0;
  if (file == nullptr || !file->Size(&size)) {
    host.Message(std::string(msg::kTickToKlinesOpenFailedPrefix) + path);
    return;
  }
  bool written = file->WriteAt(size, bars, n * sizeof(KlineData));
  written = file->Close() && written;
  if (written) {
    host.Message(std::string(msg::kBarsWrittenPrefix) + std::to_string(n) +
                 msg::kTickToKlinesWrittenFileSep + path);
  } else {
    host.Message(std::string(msg::kTickToKlinesWriteFailedPrefix) + path);
  }
}

int32_t Rebuild(const SessionSettings& settings, const HostLink& host, const char* instrumentID,
                const char* tradingDay, const std::string& period, KlineData** out,
                bool writeFile) {
  HostArray<TickData> ticks;
  int32_t count = 0;
  {
    TickData* raw = nullptr;
    count = GetStoredTicks(settings, host, instrumentID, tradingDay, 0, &raw);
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
  if (writeFile) WriteBarFile(settings, host, instrumentID, *row, result.get(), bars.size());
  *out = result.release();
  return static_cast<int32_t>(bars.size());
}

}  // namespace

int32_t GetTickToKlines(const SessionSettings& settings, const HostLink& host,
                        const char* instrumentID, const char* tradingDay,
                        const std::string& period, KlineData** out, bool writeFile) {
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
    return Rebuild(settings, host, instrumentID, tradingDay, period, out, writeFile);
  } catch (const std::exception& e) {
    host.Message(std::string(msg::kTickToKlinesExceptionPrefix) + e.what());
  } catch (...) {
    host.Message(msg::kTickToKlinesUnknownException);
  }
  return 0;
}

}  // namespace torva
