#include "bars/kline_xml_file.h"

#include <memory>

#include "bars/bar_merge.h"
#include "bars/file_bytes.h"
#include "bars/kline_file_path.h"
#include "bars/kline_xml_text.h"
#include "platform/platform.h"
#include "core/messages.h"
#include "core/undoable_overwrite.h"

namespace torva {

std::string LastXmlTradingDay(std::string_view content) {
  const size_t last = content.rfind(kXmlTradingDayPattern);
  if (last == std::string_view::npos) return std::string();
  const size_t line_start = content.rfind('\n', last);
  const size_t from = line_start == std::string_view::npos ? 0 : line_start + 1;
  size_t line_end = content.find('\n', last);
  if (line_end == std::string_view::npos) line_end = content.size();
  if (line_end > from && content[line_end - 1] == '\r') --line_end;
  const std::string_view line = content.substr(from, line_end - from);
  const size_t value = line.find(kXmlTradingDayPattern) + kXmlTradingDayPattern.size();
  const size_t quote = line.find('"', value);
  return std::string(line.substr(value, quote == std::string_view::npos ? line.npos
                                                                         : quote - value));
}

bool KlineXmlAppender::Append(std::string_view data_path, const HostLink& host,
                              const PeriodConfig& row, std::string_view instrument,
                              std::string_view trading_day, const KlineData& bar,
                              const KlineData* written) {
  std::string path;
  const Status built = BuildKlineFilePath(data_path, instrument, row.periodId, kBarFormXml,
                                          trading_day, &path, PathUse::kWrite, files_);
  if (!built.ok()) {
    host.Message(built.text());
    return false;
  }
  // What a replacement written in place and cut short left is put back first.
  switch (SettleUndoRecord(files_, path)) {
    case UndoSettled::kNone: break;
    case UndoSettled::kUndone:
      memos_.erase(path);
      host.Message(msg::kBarWriteUndonePrefix + path);
      break;
    case UndoSettled::kFailed: host.Message(msg::kBarXmlOpenFailedPrefix + path); return false;
  }

  bool existed = false;
  bool line_start = true;  // the file is empty or ends with a line end
  std::string last_day;
  std::unique_ptr<File> file;
  int64_t size = 0;
  int64_t torn_at = -1;  // where a torn end found in the file begins
  const auto memo = memos_.find(path);
  if (memo != memos_.end()) {
    // A bar of the interval of the file's last bar is merged into it (below, with the
    // whole file read); any other bar goes behind the remembered end.
    if (memo->second.last_t != bar.t) file = files_.Open(path, OpenMode::kReadWrite);
    if (file != nullptr && file->Size(&size) && size == memo->second.size &&
        FileBytesEqual(*file, size, memo->second.tail)) {
      existed = true;
      last_day = memo->second.last_day;
    } else {
      file.reset();
    }
    memos_.erase(memo);
  }
  if (file == nullptr) {
    existed = files_.Exists(path);
    if (existed) {
      std::string content;
      if (files_.ReadWholeFile(path, &content)) {
        // An append cut short (and not taken back) is cut off before anything else.
        const size_t torn = XmlTornTailStart(content);
        if (torn != std::string::npos) {
          host.Message(msg::kBarXmlTailRepairedPrefix + path);
          content.resize(torn);
          torn_at = static_cast<int64_t>(torn);
        }
        last_day = LastXmlTradingDay(content);
        line_start = content.empty() || content.back() == '\n';
        size_t block = 0;
        KlineData last;
        if (FindLastXmlKBlock(content, &block, &last) && last.t == bar.t &&
            content.ends_with(kXmlLastBlockEnd)) {
          return MergeIntoLast(path, host, content, block, MergeIntoLastBar(last, bar, written),
                               last_day);
        }
      } else {
        // Without its content the bar could neither find its trading day line nor
        // merge into a last part of its interval: appending blindly could store the
        // interval twice, so the bar is dropped for this file.
        host.Message(msg::kBarXmlOpenFailedPrefix + path);
        return false;
      }
    }
    file = files_.Open(path, OpenMode::kCreate);
    if (file == nullptr || !file->Size(&size)) {
      file.reset();
      if (!existed) files_.Remove(path);
      host.Message(msg::kBarXmlOpenFailedPrefix + path);
      return false;
    }
    if (torn_at >= 0 && size > torn_at) {
      if (!file->Truncate(torn_at)) {
        host.Message(msg::kBarXmlWriteFailedPrefix + path);
        return false;
      }
      size = torn_at;
    }
    existed = existed && size > 0;  // an empty file (a first append taken back) is new
  }

  std::string text;
  if (!existed) {
    AppendXmlHeaderLines(text, instrument, row.type, platform::NowSeconds());
    AppendXmlTradingDayLine(text, trading_day);
  } else if (XmlAttributeText(trading_day) != last_day) {  // the file holds the escaped text
    AppendXmlTradingDayLine(text, trading_day);
  }
  AppendXmlKBlock(text, bar, /*closing_root=*/true);

  bool ok = file->WriteAt(size, text.data(), text.size());
  // A write cut short is taken back, so the next append does not continue a torn block
  // (should that fail too, the next append cuts the torn end); so is a write whose close
  // failed (reported as not written, unless the file cannot be cut).
  if (!ok) file->Truncate(size);
  if (!file->Close() && ok) ok = !TakeBackAppend(files_, path, size, {});
  file.reset();
  size += static_cast<int64_t>(text.size());
  if (!ok) {
    if (!existed) files_.Remove(path);  // no empty file stays behind a failed first bar
    host.Message(msg::kBarXmlWriteFailedPrefix + path);
    return false;
  }
  // The file now ends with this append and its last TradingDay value is the bar's
  // day, unless the text continued a line that someone else left unfinished.
  if (!line_start) return true;
  Remember(path, Memo{size, std::string(trading_day), std::move(text), bar.t});
  return true;
}

bool KlineXmlAppender::MergeIntoLast(const std::string& path, const HostLink& host,
                                     const std::string& content, size_t block,
                                     const KlineData& merged, const std::string& last_day) {
  std::string tail;
  AppendXmlKBlock(tail, merged, /*closing_root=*/true);
  const std::string text = content.substr(0, block) + tail;
  // The new content takes the file's place in one step where the system allows it.
  if (!ReplaceFileContent(files_, path, text)) {
    host.Message(msg::kBarXmlWriteFailedPrefix + path);
    return false;
  }
  Remember(path, Memo{static_cast<int64_t>(text.size()), last_day, std::move(tail), merged.t});
  return true;
}

void KlineXmlAppender::Remember(const std::string& path, Memo memo) {
  if (memos_.size() >= kMaxRemembered) memos_.clear();
  memos_[path] = std::move(memo);
}

}  // namespace torva
