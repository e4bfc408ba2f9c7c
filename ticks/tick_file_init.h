// Making a tick file ready for appending.
//
// Threads: the tick store's thread. Failure: reported through `host` as
// "初始化文件失败：" + reason; the result is then false.
#ifndef TORVA_TICKS_TICK_FILE_INIT_H_
#define TORVA_TICKS_TICK_FILE_INIT_H_

#include <cstdint>
#include <memory>
#include <string>

#include "core/host_link.h"
#include "core/file_io.h"

namespace torva {

// True when the file at `path` is ready for appending in `mode` (2, 3 or 4). A file
// with content counts as ready whatever it holds (the writers check and repair it). A
// missing or empty file is (re)created with the initial content of its form: the
// binary header (instrument and trading day from the file's name, split at its last
// underscore, writeTime now), the XML prolog or the JSON opening.
//
// With `opened`, a ready file that could be opened for reading and writing is handed
// over open (saving the writer a second open); otherwise `opened` stays empty and the
// writer opens the file itself. Every access goes through `files`.
bool InitTickFile(const std::string& path, int32_t mode, const HostLink& host,
                  std::unique_ptr<File>* opened = nullptr,
                  FileSystem& files = DefaultFileSystem());

}  // namespace torva

#endif  // TORVA_TICKS_TICK_FILE_INIT_H_
