// Where a bar file lives below the data directory:
//   <dataPath>/KLineBinary/<periodId>/<I>.<periodId>   (binary, form 2)
//   <dataPath>/KLineXML/<periodId>/<I>.xml             (XML, form 3)
//   <dataPath>/KLineJSON/<periodId>/<I>.json           (JSON, form 4)
// with <I>_<tradingDay> instead of <I> for the "sec5" row (an empty trading day gives
// "<I>_"). The separator is the native one. See doc/bar_file_format.md.
//
// Threads: any. Failure: a status; directory trouble is only diagnosed.
#ifndef TORVA_BARS_KLINE_FILE_PATH_H_
#define TORVA_BARS_KLINE_FILE_PATH_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "core/file_io.h"
#include "core/status.h"

namespace torva {

// Bar file forms; the numbers of the bar storage mode.
inline constexpr int32_t kBarFormBinary = 2;
inline constexpr int32_t kBarFormXml = 3;
inline constexpr int32_t kBarFormJson = 4;

// Builds the path of the bar file of `instrument`, period `period_id` (a row's
// periodId), `form` and `trading_day` below `data_path` (empty: the current
// directory). For writing it creates the directory with every missing parent through
// `files`, on every call; for reading it creates nothing. A directory that cannot be
// created is diagnosed on standard error (the path is still returned).
// Errors (kInvalidArgument, text ready to report): a form other than 2, 3, 4; an
// instrument identifier that cannot be a file name (empty, ".", "..", a separator,
// ':' or a control character) or such a trading day (an empty one is fine).
Status BuildKlineFilePath(std::string_view data_path, std::string_view instrument,
                          std::string_view period_id, int32_t form,
                          std::string_view trading_day, std::string* path,
                          PathUse use = PathUse::kWrite, FileSystem& files = DefaultFileSystem());

}  // namespace torva

#endif  // TORVA_BARS_KLINE_FILE_PATH_H_
