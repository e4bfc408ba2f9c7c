// Appends bars to XML bar files (format in kline_xml_text.h and doc/bar_file_format.md).
//
// A new file gets the declaration, the root line and a TradingDay line; an existing
// one gets a TradingDay line only when the bar's trading day differs from the value of
// the file's last TradingDay line; then the K block and a closing root line.
//
// Cost: finding the file's last trading day reads the whole file. The appender
// remembers, per file, the size and the bytes of its own last append and the trading
// day it left the file with; when the file still has that size and ends with those
// bytes, the remembered day is used and the cost of an append stays flat. Otherwise
// (a new appender, or the file changed by someone else) the file is read as a whole.
//
// An append cut short and not taken back leaves a torn end, which the next append cuts
// back (XmlTornTailStart, with a warning); an append whose close failed is taken back
// and reported as not written. Every append first settles an undo record left by a
// replacement written in place (SettleUndoRecord).
//
// Threads: one appender per store, serialised by its owner; no file stays open
// between appends. Failure: reported to the host (74400); the bar is lost for the file.
#ifndef TORVA_BARS_KLINE_XML_FILE_H_
#define TORVA_BARS_KLINE_XML_FILE_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "bars/period_table.h"
#include "core/file_io.h"
#include "core/host_link.h"
#include "torva_ctp/records.h"

namespace torva {

class KlineXmlAppender {
 public:
  // Every file access goes through `files`, which must outlive the appender.
  explicit KlineXmlAppender(FileSystem& files = DefaultFileSystem()) : files_(files) {}

  // Appends `bar` to the XML file of `instrument` and `row` below `data_path`, under
  // `trading_day`. When the file's last K block has the interval of `bar` (same `t`),
  // that block is replaced by the merge of the two (MergeIntoLastBar, with `written` the
  // state of this bar written before, or null); the new content replaces the file in
  // one step. True when written.
  bool Append(std::string_view data_path, const HostLink& host, const PeriodConfig& row,
              std::string_view instrument, std::string_view trading_day, const KlineData& bar,
              const KlineData* written = nullptr);

  // Files remembered at most; beyond it the memory starts afresh.
  static constexpr size_t kMaxRemembered = 1024;

 private:
  struct Memo {
    int64_t size = 0;
    std::string last_day;
    std::string tail;  // the bytes of the last append
    uint64_t last_t = 0;  // `t` of the file's last bar
  };
  bool MergeIntoLast(const std::string& path, const HostLink& host, const std::string& content,
                     size_t block, const KlineData& merged, const std::string& last_day);
  void Remember(const std::string& path, Memo memo);

  FileSystem& files_;
  std::unordered_map<std::string, Memo> memos_;
};

// The value of the last line of `content` that holds `<TradingDay day="`: the text
// after the first such pattern of that line up to the next double quote (or the line
// end). Empty when there is none. Lines end in LF, a CR before it is not part of them.
std::string LastXmlTradingDay(std::string_view content);

}  // namespace torva

#endif  // TORVA_BARS_KLINE_XML_FILE_H_
