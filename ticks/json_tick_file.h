// Appending ticks to a JSON tick document and closing it.
//
// Threads: the tick store's thread. Failure: reported through `host` as
// "JSON写入失败：" + reason and returned.
#ifndef TORVA_TICKS_JSON_TICK_FILE_H_
#define TORVA_TICKS_JSON_TICK_FILE_H_

#include <memory>
#include <string>
#include <vector>

#include "core/host_link.h"
#include "core/status.h"
#include "core/file_io.h"
#include "ticks/tick_retry.h"
#include "torva_ctp/records.h"

namespace torva {

// Appends the batch to the initialised document at `path` (over its closing text when
// it is closed): "," CR LF first when the document already holds an object, then two
// blanks and each object, objects separated by "," CR LF and two blanks; nothing after
// the last. Reports "写入JSON数据：" + n + "条，文件：" + path. A write that fails is an
// error: the batch then stays with the caller.
// `file` may be the document already open for reading and writing (from InitTickFile).
// Through `files` when `file` is empty; `retry` as for the binary file
// (binary_tick_file.h).
Status WriteJsonTicks(const std::string& path, const std::vector<TickData>& batch,
                     const HostLink& host, std::unique_ptr<File> file = nullptr,
                     FileSystem& files = DefaultFileSystem(), TickRetry* retry = nullptr);

// Appends CR LF "]" CR LF unless the document is closed already.
void CloseJsonTickFile(const std::string& path, const HostLink& host,
                      FileSystem& files = DefaultFileSystem());

}  // namespace torva

#endif  // TORVA_TICKS_JSON_TICK_FILE_H_
