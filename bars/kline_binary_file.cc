#include "bars/kline_binary_file.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "bars/bar_merge.h"
#include "bars/kline_file_path.h"
#include "core/messages.h"
#include "core/undoable_overwrite.h"

namespace torva {
namespace {

constexpr int64_t kRecordSize = sizeof(KlineData);

// Bar times are seconds since 1970; no bar the library writes lies beyond the year 9999
// (trading days and TDX dates have four-digit years): 10000-01-02 00:00:00 UTC is past
// that year's last second in every time zone. Eight bytes of text or of most foreign
// data read as a far larger number (2^56 and more).
constexpr uint64_t kFirstTimeAfterAnyBar = 253402387200;

bool PlausibleBarTime(const char* bytes) {
  uint64_t t = 0;
  std::memcpy(&t, bytes, sizeof(t));
  return t < kFirstTimeAfterAnyBar;
}

// Whether the existing content of `file` (of `size` bytes) can be bar records: its
// first and last whole record and the start of a torn one have plausible times.
bool LooksLikeBarRecords(File& file, int64_t size) {
  const int64_t whole = size / kRecordSize;
  const int64_t torn = size % kRecordSize;
  char record[kRecordSize];
  if (whole > 0) {
    if (!file.ReadExactly(0, record, sizeof(record)) || !PlausibleBarTime(record)) return false;
    if (whole > 1 && (!file.ReadExactly((whole - 1) * kRecordSize, record, sizeof(record)) ||
                      !PlausibleBarTime(record))) {
      return false;
    }
  }
  if (torn >= static_cast<int64_t>(sizeof(uint64_t))) {
    if (!file.ReadExactly(whole * kRecordSize, record, sizeof(uint64_t)) ||
        !PlausibleBarTime(record)) {
      return false;
    }
  }
  return true;
}

}  // namespace

bool AppendKlineBinary(std::string_view data_path, const HostLink& host,
                       const PeriodConfig& row, std::string_view instrument,
                       std::string_view trading_day, const KlineData& bar,
                       const KlineData* written_part, FileSystem& files) {
  std::string path;
  const Status built = BuildKlineFilePath(data_path, instrument, row.periodId, kBarFormBinary,
                                          trading_day, &path, PathUse::kWrite, files);
  if (!built.ok()) {
    host.Message(built.text());
    return false;
  }
  // What a merge cut short left is put back before anything else touches the file.
  switch (SettleUndoRecord(files, path)) {
    case UndoSettled::kNone: break;
    case UndoSettled::kUndone: host.Message(msg::kBarWriteUndonePrefix + path); break;
    case UndoSettled::kFailed: host.Message(msg::kBarBinaryOpenFailedPrefix + path); return false;
  }
  std::unique_ptr<File> file = files.Open(path, OpenMode::kCreate);
  int64_t size = 0;
  if (file == nullptr || !file->Size(&size)) {
    host.Message(msg::kBarBinaryOpenFailedPrefix + path);
    return false;
  }
  if (!LooksLikeBarRecords(*file, size)) {
    host.Message(msg::kBarBinaryNotBarFilePrefix + path);
    return false;
  }
  // Appends land at the end; a size that is not a whole number of records means the
  // last append was cut short, and the new record takes the torn one's place. A last
  // record of the same interval (an earlier part of this bar) takes the merged bar in
  // its place.
  const int64_t torn = size % kRecordSize;
  int64_t offset = size;
  KlineData record = bar;
  KlineData last;
  if (torn != 0) {
    offset = size - torn;
    host.Message(msg::kBarBinaryTornTailPrefix + path);
  } else if (size >= kRecordSize) {
    if (!file->ReadExactly(size - kRecordSize, &last, sizeof(last))) {
      host.Message(msg::kBarBinaryWriteFailedPrefix + path);
      return false;
    }
    if (last.t == bar.t) {
      // The merge takes the last record's place, through an undo record: a write cut
      // short (and not put back) cannot leave a record of mixed bytes. The old record
      // is cut off before the merged one is added, so a reader (GetKlines) meeting the
      // write finds a torn end, as with an append, never old and new bytes in one record.
      record = MergeIntoLastBar(last, bar, written_part);
      const std::string_view old_end(reinterpret_cast<const char*>(&last), sizeof(last));
      const std::string_view text(reinterpret_cast<const char*>(&record), sizeof(record));
      if (!OverwriteWithUndo(files, *file, path, size - kRecordSize, old_end, text,
                             OverwriteOrder::kCutFirst)) {
        host.Message(msg::kBarBinaryWriteFailedPrefix + path);
        return false;
      }
      return true;
    }
  }
  bool written = file->WriteAt(offset, &record, sizeof(record));
  // An append cut short is taken back to whole records, so no torn record stays behind;
  // so is one whose close failed (reported as not written, unless it cannot be cut).
  if (!written) file->Truncate(offset);
  if (!file->Close() && written) written = !TakeBackAppend(files, path, offset, {});
  if (!written) {
    host.Message(msg::kBarBinaryWriteFailedPrefix + path);
    return false;
  }
  return true;
}

bool AppendKlineBinary(std::string_view data_path, const HostLink& host,
                       std::string_view type, std::string_view instrument,
                       std::string_view trading_day, const KlineData& bar,
                       const KlineData* written_part, FileSystem& files) {
  const PeriodConfig* row = FindPeriodConfigByType(type);
  if (row == nullptr) {
    const std::string line = msg::kBarPeriodNotFoundPrefix + std::string(type) + "\n";
    std::fputs(line.c_str(), stderr);
    return false;
  }
  return AppendKlineBinary(data_path, host, *row, instrument, trading_day, bar, written_part,
                           files);
}

}  // namespace torva
