#include "bars/kline_json_file.h"

#include <algorithm>
#include <memory>

#include "bars/bar_merge.h"
#include "bars/file_bytes.h"
#include "bars/kline_file_path.h"
#include "bars/kline_json_text.h"
#include "platform/platform.h"
#include "core/messages.h"

namespace torva {
namespace {

std::string LastBytes(const std::string& text, size_t count) {
  return text.size() <= count ? text : text.substr(text.size() - count);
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
  try {
    const auto memo = memos_.find(path);
    if (memo != memos_.end()) {
      const Memo remembered = std::move(memo->second);
      memos_.erase(memo);
      // A bar of the last bar's interval is merged into it on the full path.
      if (remembered.last_t != bar.t) switch (AppendInPlace(path, host, remembered, bar, trading_day)) {
        case InPlace::kWritten: return true;
        case InPlace::kFailed: return false;
        case InPlace::kFileChanged: break;
      }
    }
    return AppendWhole(path, host, row, instrument, trading_day, bar, written);
  } catch (const std::exception& e) {
    host.Message(msg::kBarJsonSerializeFailedPrefix + std::string(e.what()));
    return false;
  }
}

KlineJsonAppender::InPlace KlineJsonAppender::AppendInPlace(const std::string& path,
                                                            const HostLink& host,
                                                            const Memo& memo,
                                                            const KlineData& bar,
                                                            std::string_view trading_day) {
  std::unique_ptr<File> file = files_.Open(path, OpenMode::kReadWrite);
  if (file == nullptr) return InPlace::kFileChanged;
  int64_t size = 0;
  const bool unchanged = file->Size(&size) && size == memo.size &&
                         FileBytesEqual(*file, memo.bar_end, memo.before) &&
                         FileBytesEqual(*file, memo.size, memo.after);
  if (!unchanged) return InPlace::kFileChanged;
  const std::string bar_text = NestedBarText(bar, trading_day);
  std::string end;
  end.reserve(kJsonElementSeparator.size() + bar_text.size() + memo.after.size());
  end += kJsonElementSeparator;
  end += bar_text;
  end += memo.after;
  // One system call from the end of the last bar (the file grows and never shrinks):
  // a kill before it leaves the old document, after it the new one. A buffered stream
  // would not do: it splits a write that crosses its block boundary into two calls,
  // and a kill between them leaves the new bar's start over the old closing lines.
  // Only a write cut short inside the system (a kill or a full disk between two
  // pages) leaves a torn end, which the next append recognises and cuts back.
  bool ok = file->WriteAt(memo.bar_end, end.data(), end.size());
  if (!ok) {
    // A write cut short in a live process is taken back at once: the file is cut back
    // to the end of its last bar and the old closing lines go back behind it, so the
    // document parses as before. Should either step fail, the end stays torn the way
    // the next append recognises and cuts back (as after a kill inside the write).
    if (file->Truncate(memo.bar_end)) {
      file->WriteAt(memo.bar_end, memo.after.data(), memo.after.size());
    }
  }
  ok = file->Close() && ok;
  if (!ok) {
    host.Message(msg::kBarJsonWriteFailedPrefix + path);
    return InPlace::kFailed;
  }
  std::string before = memo.before;
  before += kJsonElementSeparator;
  before += bar_text;
  Memo next;
  next.bar_end = memo.bar_end + static_cast<int64_t>(kJsonElementSeparator.size() + bar_text.size());
  next.size = next.bar_end + static_cast<int64_t>(memo.after.size());
  next.before = LastBytes(before, kGuardBytes);
  next.after = memo.after;
  next.last_t = bar.t;
  RememberMemo(path, std::move(next));
  return InPlace::kWritten;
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
  if (std::optional<std::string> after = TextAfterLastBar(document)) {
    if (text.size() >= after->size() &&
        text.compare(text.size() - after->size(), after->size(), *after) == 0) {
      Memo memo;
      memo.size = static_cast<int64_t>(text.size());
      memo.bar_end = memo.size - static_cast<int64_t>(after->size());
      const size_t bar_end = static_cast<size_t>(memo.bar_end);
      const size_t guard = std::min(bar_end, kGuardBytes);
      memo.before = text.substr(bar_end - guard, guard);
      memo.after = std::move(*after);
      memo.last_t = bar.t;
      RememberMemo(path, std::move(memo));
    }
  }
  return true;
}

void KlineJsonAppender::RememberMemo(const std::string& path, Memo memo) {
  if (memos_.size() >= kMaxRemembered) memos_.clear();
  memos_[path] = std::move(memo);
}

}  // namespace torva
