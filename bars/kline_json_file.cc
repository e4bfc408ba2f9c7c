#include "bars/kline_json_file.h"

#include <algorithm>
#include <memory>
#include <optional>

#include "bars/bar_merge.h"
#include "bars/kline_file_path.h"
#include "bars/kline_json_text.h"
#include "core/undoable_overwrite.h"
#include "platform/platform.h"
#include "core/messages.h"

namespace torva {
namespace {

// How much of the start and of the end of a file the tail path reads: the opening
// lines with the instrument, and the last bar, the closing lines and a torn end.
constexpr size_t kHeadBytes = 512;
constexpr size_t kTailBytes = 8192;

// The opening of a document of this library's own form up to its first bar, without
// its createTime value: the text before that value and the text after it.
constexpr std::string_view kOwnHeadStart = "{\r\n    \"createTime\": ";
std::string OwnHeadAfterTime(std::string_view instrument) {
  nlohmann::json id = JsonText(instrument);
  return ",\r\n    \"instrumentID\": " +
         id.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) +
         ",\r\n    \"klines\": [\r\n        {\r\n";
}

// Whether `head` (the first bytes of the file) opens a document of the library's own
// form for `instrument`.
bool IsOwnHead(std::string_view head, std::string_view instrument) {
  if (!head.starts_with(kOwnHeadStart)) return false;
  size_t at = kOwnHeadStart.size();
  if (at < head.size() && head[at] == '-') ++at;
  const size_t digits = at;
  while (at < head.size() && head[at] >= '0' && head[at] <= '9') ++at;
  return at > digits && head.substr(at).starts_with(OwnHeadAfterTime(instrument));
}

// The start of the line that opens the bar object ending at `bar_end` (the offset of
// its kJsonNestedBarEnd) in `window`; npos when it is not there.
size_t BarObjectStart(std::string_view window, size_t bar_end) {
  constexpr std::string_view kOpening = "\r\n        {\r\n";
  const size_t found = window.rfind(kOpening, bar_end);
  if (found == std::string_view::npos || found == 0) return std::string_view::npos;
  // The element before it ends in the separator's comma, or the array just opened.
  const char before = window[found - 1];
  return before == ',' || before == '[' ? found + 2 : std::string_view::npos;
}

}  // namespace

bool KlineJsonAppender::Append(std::string_view data_path, const HostLink& host,
                               const PeriodConfig& row, std::string_view instrument,
                               std::string_view trading_day, const KlineData& bar,
                               const KlineData* written) {
  std::string path;
  const Status built = BuildKlineFilePath(data_path, instrument, row.periodId, kBarFormJson,
                                          trading_day, &path, PathUse::kWrite, files_);
  if (!built.ok()) {
    host.Message(built.text());
    return false;
  }
  // What a merge cut short left is put back before anything else touches the file.
  switch (SettleUndoRecord(files_, path)) {
    case UndoSettled::kNone: break;
    case UndoSettled::kUndone: host.Message(msg::kBarWriteUndonePrefix + path); break;
    case UndoSettled::kFailed: host.Message(msg::kBarJsonUnreadablePrefix + path); return false;
  }
  try {
    switch (AppendAtTail(path, host, row, instrument, trading_day, bar, written)) {
      case Tail::kWritten: return true;
      case Tail::kFailed: return false;
      case Tail::kNotOwnForm: break;
    }
    return AppendWhole(path, host, row, instrument, trading_day, bar, written);
  } catch (const std::exception& e) {
    host.Message(msg::kBarJsonSerializeFailedPrefix + std::string(e.what()));
    return false;
  }
}

KlineJsonAppender::Tail KlineJsonAppender::AppendAtTail(
    const std::string& path, const HostLink& host, const PeriodConfig& row,
    std::string_view instrument, std::string_view trading_day, const KlineData& bar,
    const KlineData* written) {
  std::unique_ptr<File> file = files_.Open(path, OpenMode::kReadWrite);
  int64_t size = 0;
  if (file == nullptr || !file->Size(&size)) return Tail::kNotOwnForm;
  std::string head(static_cast<size_t>(std::min<int64_t>(size, kHeadBytes)), '\0');
  if (!file->ReadExactly(0, head.data(), head.size()) || !IsOwnHead(head, instrument)) {
    return Tail::kNotOwnForm;
  }
  const int64_t window_start = size - std::min<int64_t>(size, kTailBytes);
  std::string window(static_cast<size_t>(size - window_start), '\0');
  if (!file->ReadExactly(window_start, window.data(), window.size())) return Tail::kNotOwnForm;

  // The last complete bar and what follows it: the closing lines (perhaps followed by
  // the blanks a shorter merged bar left), or a torn end.
  const std::string closing = OwnTextAfterLastBar(row.type);
  const size_t last_end = window.rfind(kJsonNestedBarEnd);
  if (last_end == std::string::npos) return Tail::kNotOwnForm;
  const size_t cut = last_end + kJsonNestedBarEnd.size();
  const std::string_view rest = std::string_view(window).substr(cut);
  // Closed: the closing lines up to the brace, then only blanks (a lost last line end,
  // or the blanks a shorter merged bar left).
  const std::string_view closing_brace = std::string_view(closing).substr(0, closing.rfind('}') + 1);
  const bool closed =
      rest.starts_with(closing_brace) &&
      rest.find_first_not_of(" \r\n\t", closing_brace.size()) == std::string_view::npos;
  if (!closed && !LooksLikeTornEnd(rest, closing)) return Tail::kNotOwnForm;
  const size_t last_start = BarObjectStart(window, last_end);
  if (last_start == std::string_view::npos) return Tail::kNotOwnForm;
  const nlohmann::json last_object = nlohmann::json::parse(
      window.substr(last_start, cut - last_start), nullptr, /*allow_exceptions=*/false);
  if (!last_object.is_object()) return Tail::kNotOwnForm;

  std::string text;
  int64_t write_at = window_start + static_cast<int64_t>(cut);
  bool merge = false;
  const auto t = last_object.find("T");
  if (t != last_object.end() && t->is_number_unsigned() && t->get<uint64_t>() == bar.t) {
    // The last bar is an earlier piece of this interval: the merge takes its place.
    const std::optional<KlineData> last = BarFromObject(last_object);
    if (!last) return Tail::kNotOwnForm;
    const auto day = last_object.find("Td");
    const std::string last_day =
        day != last_object.end() && day->is_string() ? day->get<std::string>()
                                                      : std::string(trading_day);
    write_at = window_start + static_cast<int64_t>(last_start);
    text = NestedBarText(MergeIntoLastBar(*last, bar, written), last_day);
    merge = true;
  } else {
    text += kJsonElementSeparator;
    text += NestedBarText(bar, trading_day);
  }
  text += closing;
  const int64_t end = write_at + static_cast<int64_t>(text.size());
  if (!closed) host.Message(msg::kBarJsonTailRepairedPrefix + path);
  if (closed && end < size) {
    // A merged bar shorter than the one it replaces: blanks after the document keep
    // the document whole without cutting the file.
    text.append(static_cast<size_t>(size - end), ' ');
  }
  const std::string_view old_end =
      std::string_view(window).substr(static_cast<size_t>(write_at - window_start));
  if (merge) {
    // A merge writes over a bar an earlier append stored: it goes through an undo
    // record, so a failure or a crash inside it leaves that bar as it was.
    if (!OverwriteWithUndo(files_, *file, path, write_at, old_end, text)) {
      host.Message(msg::kBarJsonWriteFailedPrefix + path);
      return Tail::kFailed;
    }
    return Tail::kWritten;
  }
  // A torn end longer than the new one is cut first: a kill between the two calls
  // leaves a file ending with its last complete bar, which the next append repairs.
  if (!closed && end < size && !file->Truncate(write_at)) {
    host.Message(msg::kBarJsonWriteFailedPrefix + path);
    return Tail::kFailed;
  }
  // One system call from the end of the last bar: a kill before it leaves the old
  // document, after it the new one. Only a write cut short inside the system (a kill
  // or a full disk between two pages) leaves a torn end, which the next append
  // recognises and cuts back.
  bool ok = file->WriteAt(write_at, text.data(), text.size());
  if (!ok) {
    // A write cut short in a live process is taken back at once: the bytes it covered
    // go back as they were, so the document parses as before. Should that fail too,
    // the end stays torn the way the next append recognises and cuts back.
    if (file->Truncate(write_at)) file->WriteAt(write_at, old_end.data(), old_end.size());
  }
  // Written, but the close failed: the bar is taken back and reported as not written
  // (a store writing it again would otherwise add it twice), unless it cannot be.
  if (!file->Close() && ok) ok = !TakeBackAppend(files_, path, write_at, old_end);
  if (!ok) {
    host.Message(msg::kBarJsonWriteFailedPrefix + path);
    return Tail::kFailed;
  }
  return Tail::kWritten;
}

bool KlineJsonAppender::AppendWhole(const std::string& path, const HostLink& host,
                                    const PeriodConfig& row, std::string_view instrument,
                                    std::string_view trading_day, const KlineData& bar,
                                    const KlineData* written) {
  nlohmann::json document;
  if (files_.Exists(path)) {
    std::string content;
    if (!files_.ReadWholeFile(path, &content)) {
      host.Message(msg::kBarJsonUnreadablePrefix + path);
      return false;
    }
    try {
      document = nlohmann::json::parse(content);
    } catch (const nlohmann::json::exception& e) {
      std::optional<nlohmann::json> repaired = RepairTornBarDocument(content, instrument, row.type);
      if (!repaired) {
        host.Message(msg::kBarJsonReadFailedPrefix + std::string(e.what()));
        return false;
      }
      host.Message(msg::kBarJsonTailRepairedPrefix + path);
      document = std::move(*repaired);
    }
    const auto klines = document.is_object() ? document.find("klines") : document.end();
    if (!document.is_object() ||
        (klines != document.end() && !klines->is_array() && !klines->is_null())) {
      host.Message(msg::kBarJsonBadDocumentPrefix + path);
      return false;
    }
  } else {
    document = NewBarDocument(instrument, row.type, platform::NowSeconds());
  }
  nlohmann::json& klines = document["klines"];
  std::optional<KlineData> last;
  if (klines.is_array() && !klines.empty()) last = BarFromObject(klines.back());
  if (last && last->t == bar.t) {
    const auto day = klines.back().find("Td");
    const std::string last_day =
        day != klines.back().end() && day->is_string() ? day->get<std::string>()
                                                        : std::string(trading_day);
    klines.back() = BarObject(MergeIntoLastBar(*last, bar, written), last_day);
  } else {
    klines.push_back(BarObject(bar, trading_day));
  }
  std::string text;
  try {
    text = DocumentText(document);
  } catch (const nlohmann::json::exception& e) {
    host.Message(msg::kBarJsonSerializeFailedPrefix + std::string(e.what()));
    return false;
  }

  // The new document takes the file's place in one step where the system allows it.
  if (!ReplaceFileContent(files_, path, text)) {
    host.Message(msg::kBarJsonWriteFailedPrefix + path);
    return false;
  }
  return true;
}

}  // namespace torva
