// Making a tick file ready for appending.
//
// Threads: the tick store's thread. Failure: reported through `host` as
// "初始化文件失败：" + reason; the result is then false.
#ifndef TORVA_TICKS_TICK_FILE_INIT_H_
#define TORVA_TICKS_TICK_FILE_INIT_H_

#include <cstdint>
#include <string>

#include "service/host_link.h"

namespace torva {

// True when the file at `path` is ready for appending in `mode` (2, 3 or 4). A file
// with content counts as ready whatever it holds (the writers check and repair it). A
// missing or empty file is (re)created with the initial content of its form: the
// binary header (instrument and trading day from the file's name, split at its last
// underscore, writeTime now), the XML prolog or the JSON opening.
bool InitTickFile(const std::string& path, int32_t mode, const HostLink& host);

}  // namespace torva

#endif  // TORVA_TICKS_TICK_FILE_INIT_H_
