// Appending ticks to a binary tick file (170-byte header, 102-byte records).
//
// Threads: the tick store's thread; a reader (GetTicks) may read the same file at the
// same time: records reach the file before the header that counts them.
// Failure: reported through `host` as "二进制写入失败：" + reason and returned; the
// header is then as it was.
#ifndef TORVA_TICKS_BINARY_TICK_FILE_H_
#define TORVA_TICKS_BINARY_TICK_FILE_H_

#include <memory>
#include <string>
#include <vector>

#include "core/file_io.h"
#include "core/host_link.h"
#include "core/status.h"
#include "ticks/tick_retry.h"
#include "torva_ctp/records.h"

namespace torva {

// Appends `batch` (at least one record) to the initialised file at `path`: checks the
// tag and record size, writes the records behind the last complete record, then the
// header with recordCount raised and writeTime now, and forces the file to the device
// before it reports "写入二进制数据：" + n + "条，文件：" + path.
//
// Complete records that a crash left behind the header's count are taken into the
// count first and a torn partial record is overwritten, with a warning; a count that is
// negative or beyond the whole records present is set to them, with a warning; so
// recordCount always equals the number of whole records after the header, and it
// never wraps (a file whose count would pass 2^31 - 1 refuses the append).
//
// A file whose header is foreign or damaged (shorter than a header, another tag, a
// record size other than 102) is never written to and never deleted: it is renamed
// to path + ".damaged" (".damaged2" ... ".damaged100" when that name is taken), which
// is reported, and a new file at `path` takes the batch. When the rename fails the
// append fails and the batch stays with the caller.
//
// `file` may be the file already open for reading and writing (from InitTickFile);
// empty, the file is opened through `files`. With `retry`, the batch is written over
// what an earlier failed write of it left (tick_retry.h), and a failure is noted: the
// header never counts more records than the file holds, whatever call fails.
Status WriteBinaryTicks(const std::string& path, const std::vector<TickData>& batch,
                        const HostLink& host, std::unique_ptr<File> file = nullptr,
                        FileSystem& files = DefaultFileSystem(), TickRetry* retry = nullptr);

}  // namespace torva

#endif  // TORVA_TICKS_BINARY_TICK_FILE_H_
