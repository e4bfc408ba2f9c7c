#include "bars/kline_binary_file.h"

#include <cstdio>
#include <string>

#include "bars/kline_file_path.h"
#include "core/messages.h"

namespace torva {

bool AppendKlineBinary(std::string_view data_path, const HostLink& host,
                       const PeriodConfig& row, std::string_view instrument,
                       std::string_view trading_day, const KlineData& bar) {
  std::string path;
  const Status built =
      BuildKlineFilePath(data_path, instrument, row.periodId, kBarFormBinary, trading_day, &path);
  if (!built.ok()) {
    host.Message(built.text());
    return false;
  }
  std::FILE* file = std::fopen(path.c_str(), "ab");
  if (file == nullptr) {
    host.Message(msg::kBarBinaryOpenFailedPrefix + path);
    return false;
  }
  // Appends land at the end; a size that is not a whole number of records means the
  // last append was cut short, and the new record takes the torn one's place.
  long size = -1;
  if (std::fseek(file, 0, SEEK_END) == 0) size = std::ftell(file);
  const long torn = size > 0 ? size % static_cast<long>(sizeof(KlineData)) : 0;
  if (torn != 0) {
    std::fclose(file);
    file = std::fopen(path.c_str(), "r+b");
    if (file == nullptr || std::fseek(file, size - torn, SEEK_SET) != 0) {
      if (file != nullptr) std::fclose(file);
      host.Message(msg::kBarBinaryOpenFailedPrefix + path);
      return false;
    }
    host.Message(msg::kBarBinaryTornTailPrefix + path);
  }
  const bool written = std::fwrite(&bar, sizeof(bar), 1, file) == 1 && std::fflush(file) == 0;
  std::fclose(file);
  if (!written) {
    host.Message(msg::kBarBinaryWriteFailedPrefix + path);
    return false;
  }
  return true;
}

bool AppendKlineBinary(std::string_view data_path, const HostLink& host,
                       std::string_view type, std::string_view instrument,
                       std::string_view trading_day, const KlineData& bar) {
  const PeriodConfig* row = FindPeriodConfigByType(type);
  if (row == nullptr) {
    const std::string line = msg::kBarPeriodNotFoundPrefix + std::string(type) + "\n";
    std::fputs(line.c_str(), stderr);
    return false;
  }
  return AppendKlineBinary(data_path, host, *row, instrument, trading_day, bar);
}

}  // namespace torva
