#include "bars/kline_binary_file.h"

#include <cstdio>
#include <string>

#include "bars/bar_merge.h"
#include "bars/kline_file_path.h"
#include "core/messages.h"

namespace torva {

bool AppendKlineBinary(std::string_view data_path, const HostLink& host,
                       const PeriodConfig& row, std::string_view instrument,
                       std::string_view trading_day, const KlineData& bar,
                       const KlineData* written_part) {
  std::string path;
  const Status built =
      BuildKlineFilePath(data_path, instrument, row.periodId, kBarFormBinary, trading_day, &path);
  if (!built.ok()) {
    host.Message(built.text());
    return false;
  }
  std::FILE* file = std::fopen(path.c_str(), "a+b");
  if (file == nullptr) {
    host.Message(msg::kBarBinaryOpenFailedPrefix + path);
    return false;
  }
  // Appends land at the end; a size that is not a whole number of records means the
  // last append was cut short, and the new record takes the torn one's place. A last
  // record of the same interval (an earlier part of this bar) takes the merged bar in
  // its place.
  long size = -1;
  if (std::fseek(file, 0, SEEK_END) == 0) size = std::ftell(file);
  constexpr long kRecord = static_cast<long>(sizeof(KlineData));
  const long torn = size > 0 ? size % kRecord : 0;
  // Writes from `offset` instead of at the end.
  const auto reopen_at = [&](long offset) {
    std::fclose(file);
    file = std::fopen(path.c_str(), "r+b");
    if (file != nullptr && std::fseek(file, offset, SEEK_SET) == 0) return true;
    if (file != nullptr) std::fclose(file);
    host.Message(msg::kBarBinaryOpenFailedPrefix + path);
    return false;
  };
  KlineData record = bar;
  if (torn != 0) {
    if (!reopen_at(size - torn)) return false;
    host.Message(msg::kBarBinaryTornTailPrefix + path);
  } else if (size >= kRecord) {
    KlineData last;
    if (std::fseek(file, size - kRecord, SEEK_SET) == 0 &&
        std::fread(&last, sizeof(last), 1, file) == 1 && last.t == bar.t) {
      if (!reopen_at(size - kRecord)) return false;
      record = MergeIntoLastBar(last, bar, written_part);
    } else if (std::fseek(file, 0, SEEK_END) != 0) {  // a read must not run into the write
      std::fclose(file);
      host.Message(msg::kBarBinaryWriteFailedPrefix + path);
      return false;
    }
  }
  const bool written =
      std::fwrite(&record, sizeof(record), 1, file) == 1 && std::fflush(file) == 0;
  std::fclose(file);
  if (!written) {
    host.Message(msg::kBarBinaryWriteFailedPrefix + path);
    return false;
  }
  return true;
}

bool AppendKlineBinary(std::string_view data_path, const HostLink& host,
                       std::string_view type, std::string_view instrument,
                       std::string_view trading_day, const KlineData& bar,
                       const KlineData* written_part) {
  const PeriodConfig* row = FindPeriodConfigByType(type);
  if (row == nullptr) {
    const std::string line = msg::kBarPeriodNotFoundPrefix + std::string(type) + "\n";
    std::fputs(line.c_str(), stderr);
    return false;
  }
  return AppendKlineBinary(data_path, host, *row, instrument, trading_day, bar, written_part);
}

}  // namespace torva
