// The bar file that the conversions write: the bar file path (bars/kline_file_path.h)
// for an empty trading day, with its directories created.
//
// Threads: the caller's. Failure: a name that cannot be a file name is reported to
// `host` with the path builder's text and gives false; a directory that cannot be
// created is only diagnosed by the builder, and the open that follows fails.
#ifndef TORVA_CONVERT_KLINE_FILE_TARGET_H_
#define TORVA_CONVERT_KLINE_FILE_TARGET_H_

#include <cstdint>
#include <string>

#include "core/host_link.h"
#include "core/session_settings.h"

namespace torva {

// `form` is 2, 3 or 4.
bool KlineFileFor(const SessionSettings& settings, const HostLink& host,
                  const std::string& instrument, const char* period_id, int32_t form,
                  std::string* path);

}  // namespace torva

#endif  // TORVA_CONVERT_KLINE_FILE_TARGET_H_
