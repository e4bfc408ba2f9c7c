// Where the tick files live: dataPath, mode directory ("TickBinary", "TickXML",
// "TickJSON"), instrument directory, file "<instrument>_<tradingDay><extension>".
//
// Threads: any thread; creates directories for writers. Failure: a Status whose text is the
// user-visible reason; BuildTickFilePath reports it itself before returning it.
#ifndef TORVA_TICKS_TICK_PATH_H_
#define TORVA_TICKS_TICK_PATH_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "core/file_io.h"
#include "core/host_link.h"
#include "core/status.h"

namespace torva {

// The longest path, in bytes of narrow text, that the tick store uses.
inline constexpr size_t kMaxTickPathBytes = 259;

// A cache key or a file's base name split at its LAST underscore: a trading day never
// holds one, an instrument identifier may. Without an underscore the whole text is the
// instrument and the trading day is empty.
struct InstrumentDay {
  std::string instrument;
  std::string trading_day;
};
InstrumentDay SplitAtLastUnderscore(std::string_view text);

// The instrument and trading day named by a tick file's path: its base name without
// directories and extension, split as above.
InstrumentDay InstrumentDayOfFile(const std::string& path);

// "TickBinary"/".tick", "TickXML"/".xml", "TickJSON"/".json"; empty for other modes.
std::string_view TickModeDirectory(int32_t mode);
std::string_view TickModeExtension(int32_t mode);

// Builds the path of the tick file of `instrument` and `trading_day` in `mode` below
// `data_path` (relative to the current directory when empty) into `*path`; for writing
// it creates the instrument's directory and its missing parents through `files`, for
// reading it creates nothing. Refuses an empty or unsafe (IsSafeInstrumentId)
// instrument or trading day, a directory that cannot be created and a path longer than
// 259 bytes. Every failure is reported through `host` as "生成文件名失败：" + reason,
// then returned.
Status BuildTickFilePath(const std::string& data_path, std::string_view instrument,
                         std::string_view trading_day, int32_t mode, const HostLink& host,
                         std::string* path, PathUse use = PathUse::kWrite,
                         FileSystem& files = DefaultFileSystem());

}  // namespace torva

#endif  // TORVA_TICKS_TICK_PATH_H_
