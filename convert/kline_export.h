// TdxKlineWriteFile: a whole bar array written, after the user's confirmation, into the
// library's bar file of one instrument and period, replacing its content. Forms: 2
// binary (one block), 3 XML (one document with one TradingDay element labelled with the
// first bar's local date), 4 JSON (built in memory, each bar with its own date). The
// path comes from the row's periodId; the XML/JSON "type" is `period` unchanged.
//
// An undo record that a live writer's crash left beside the file is settled first
// (core/undoable_overwrite.h): it belongs to the content being replaced.
//
// Threads: the caller's; the question is modal and blocks it. No lock: a live bar
// writer on the same file is not coordinated. Failure: reported to `host`, result
// false; nothing is thrown. The file is written through `files`.
#ifndef TORVA_CONVERT_KLINE_EXPORT_H_
#define TORVA_CONVERT_KLINE_EXPORT_H_

#include <cstdint>
#include <string>

#include "core/file_io.h"
#include "core/host_link.h"
#include "core/session_settings.h"
#include "torva_ctp/records.h"

namespace torva {

bool TdxKlineWriteFile(const SessionSettings& settings, const HostLink& host,
                       const std::string& instrument, const std::string& period,
                       const KlineData* bars, int32_t count, int32_t mode,
                       FileSystem& files = DefaultFileSystem());

// The local calendar date of a bar time as "%04d%02d%02d"; "00000000" when the time
// cannot be converted.
std::string LocalDateLabel(uint64_t t);

}  // namespace torva

#endif  // TORVA_CONVERT_KLINE_EXPORT_H_
