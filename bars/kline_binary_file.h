// The binary bar file: raw 64-byte KlineData records in the order appended, no header.
//
// Threads: the caller serialises appends to one store (the store lock); readers are
// not locked out. Failure: reported to the host (74400); the bar is lost for the file.
#ifndef TORVA_BARS_KLINE_BINARY_FILE_H_
#define TORVA_BARS_KLINE_BINARY_FILE_H_

#include <string_view>

#include "bars/period_table.h"
#include "core/file_io.h"
#include "core/host_link.h"
#include "torva_ctp/records.h"

namespace torva {

// Appends `bar` to the binary file of `instrument` and `row` below `data_path` (the
// trading day names the "sec5" file), through `files`. The file is opened and closed
// by the call. A torn record at the end, left by a crash during an earlier append, is
// overwritten (with a warning), so the file stays a whole number of records. When the
// last record has the interval of `bar` (same `t`), it is replaced by the merge of the
// two (MergeIntoLastBar, with `written_part` the state of this bar written before, or
// null) through an undo record (core/undoable_overwrite.h): a merge that failed leaves
// the old record, now or at the next append. The old record is cut off before the
// merged one is added, so a concurrent reader never gets old and new bytes in one
// record. A file whose first or last record, or whose torn end, cannot be a bar record
// (a time beyond any calendar the library writes, the year 9999: text, another
// program's data) is not written to: the refusal is reported. True when written.
bool AppendKlineBinary(std::string_view data_path, const HostLink& host,
                       const PeriodConfig& row, std::string_view instrument,
                       std::string_view trading_day, const KlineData& bar,
                       const KlineData* written_part = nullptr,
                       FileSystem& files = DefaultFileSystem());

// The same with the row found by its type code; an unknown type is diagnosed on
// standard error and nothing is written.
bool AppendKlineBinary(std::string_view data_path, const HostLink& host,
                       std::string_view type, std::string_view instrument,
                       std::string_view trading_day, const KlineData& bar,
                       const KlineData* written_part = nullptr,
                       FileSystem& files = DefaultFileSystem());

}  // namespace torva

#endif  // TORVA_BARS_KLINE_BINARY_FILE_H_
