// Adds bars to JSON bar files (format in kline_json_text.h and doc/bar_file_format.md).
//
// Each append leaves exactly the bytes that reading the whole document, adding the bar
// to "klines" and printing the document again would give (but for the blanks that a
// merge which shortens the last bar leaves after the document), and a crash at any
// moment leaves every bar appended before it:
//  - Tail path (a file of this library's own form): the start of the file (up to the
//    first bar, with this instrument) and its end (the last bar, which must parse as a
//    bar object, and the closing lines) are read and checked; then only the end is
//    written ("," + the new bar + the closing lines, right behind the last bar), with one
//    system call; or the last bar merged with the new one in its place, through an undo
//    record (core/undoable_overwrite.h), so a merge cut short never costs the bar it
//    writes over. Cost and memory do not grow with the file, and nothing is remembered
//    between appends. The bars between the first and the last are not read: damage
//    there is left as it is.
//  - The system may cut that one write at a page boundary when the process is killed
//    inside it (or the disk fills up). Such a torn end is recognised (what follows the
//    last complete bar is the start of an append) and is cut back to its last complete
//    bar before the new bar is added, with a warning.
//  - Full path (a new file, or a document of another shape): the document is parsed,
//    extended and printed whole into "<file>.tmp", which then replaces the file in one
//    step (ReplaceFileContent: when the system refuses that, as Windows does while
//    another process holds the file open, the document is written in place).
// Every append first settles an undo record left beside the file (SettleUndoRecord);
// one that cannot be settled refuses the bar. An append whose close failed is taken
// back and reported as not written.
// An existing file that cannot be read, does not parse (and is not such a torn file),
// or whose top level is not an object (or "klines" not an array) is never overwritten:
// the bar is reported and dropped. A file of zero bytes does not parse.
//
// Threads: one appender per store, serialised by its owner; no file stays open
// between appends. Failure: reported to the host (74400); the bar is lost for the file.
#ifndef TORVA_BARS_KLINE_JSON_FILE_H_
#define TORVA_BARS_KLINE_JSON_FILE_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "bars/period_table.h"
#include "core/file_io.h"
#include "core/host_link.h"
#include "torva_ctp/records.h"

namespace torva {

class KlineJsonAppender {
 public:
  // Every file access goes through `files`, which must outlive the appender.
  explicit KlineJsonAppender(FileSystem& files = DefaultFileSystem()) : files_(files) {}

  // Adds `bar` to the JSON file of `instrument` and `row` below `data_path`, with
  // "Td" = `trading_day`. When the last bar of "klines" has the interval of `bar`
  // (same "T"), it is replaced by the merge of the two (MergeIntoLastBar, with
  // `written` the state of this bar written before, or null; it keeps its "Td").
  // True when written.
  bool Append(std::string_view data_path, const HostLink& host, const PeriodConfig& row,
              std::string_view instrument, std::string_view trading_day, const KlineData& bar,
              const KlineData* written = nullptr);

 private:
  enum class Tail { kWritten, kFailed, kNotOwnForm };
  Tail AppendAtTail(const std::string& path, const HostLink& host, const PeriodConfig& row,
                    std::string_view instrument, std::string_view trading_day,
                    const KlineData& bar, const KlineData* written);
  bool AppendWhole(const std::string& path, const HostLink& host, const PeriodConfig& row,
                   std::string_view instrument, std::string_view trading_day,
                   const KlineData& bar, const KlineData* written);

  FileSystem& files_;
};

}  // namespace torva

#endif  // TORVA_BARS_KLINE_JSON_FILE_H_
