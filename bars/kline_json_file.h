// Adds bars to JSON bar files (format in kline_json_text.h and doc/bar_file_format.md).
//
// Each append leaves exactly the bytes that reading the whole document, adding the bar
// to "klines" and printing the document again would give, and a crash at any moment
// leaves every bar appended before it:
//  - Full path (a new appender, a new file, or a file changed by someone else): the
//    document is parsed, extended and printed whole into "<file>.tmp", which then
//    replaces the file in one step.
//  - Flat path: the appender remembers, per file, where the last bar it wrote ends, the
//    bytes around that point and the file's size. When the file still matches, only
//    the end of the file ("," + the new bar + the closing lines) is written in place,
//    starting right behind the last bar, with one system call; the cost does not grow
//    with the file. A process killed between any two system calls thus leaves every
//    file parsing as it stands.
//  - The system may still cut that one write at a page boundary when the process is
//    killed inside it (or the disk fills up). Such a torn end is recognised (the text
//    up to the last complete bar, closed as this library closes it, is a valid
//    document of this instrument, and what follows is the start of an append) and is
//    cut back to its last complete bar before the new bar is added, with a warning.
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
#include <unordered_map>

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
  // `written` the state of this bar written before, or null; it keeps its "Td"), on
  // the full path. True when written.
  bool Append(std::string_view data_path, const HostLink& host, const PeriodConfig& row,
              std::string_view instrument, std::string_view trading_day, const KlineData& bar,
              const KlineData* written = nullptr);

  // Files remembered at most; beyond it the memory starts afresh.
  static constexpr size_t kMaxRemembered = 1024;

 private:
  struct Memo {
    int64_t size = 0;
    int64_t bar_end = 0;    // offset just behind the last bar
    std::string before;     // up to kGuardBytes bytes ending at bar_end
    std::string after;      // the bytes from bar_end to the end of the file
    uint64_t last_t = 0;    // "T" of the last bar
  };
  static constexpr size_t kGuardBytes = 256;

  enum class InPlace { kWritten, kFailed, kFileChanged };
  InPlace AppendInPlace(const std::string& path, const HostLink& host, const Memo& memo,
                        const KlineData& bar, std::string_view trading_day);
  bool AppendWhole(const std::string& path, const HostLink& host, const PeriodConfig& row,
                   std::string_view instrument, std::string_view trading_day,
                   const KlineData& bar, const KlineData* written);
  void RememberMemo(const std::string& path, Memo memo);

  FileSystem& files_;
  std::unordered_map<std::string, Memo> memos_;
};

}  // namespace torva

#endif  // TORVA_BARS_KLINE_JSON_FILE_H_
