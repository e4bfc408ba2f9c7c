#include "core/undoable_overwrite.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <memory>

namespace torva {
namespace {

// "torva-undo <offset> <context digest> <length>\n" + the saved bytes + "\n" + the
// checksum of everything before it (16 hex digits) + "\n".
constexpr std::string_view kMagic = "torva-undo ";
constexpr size_t kChecksumLine = 16 + 1;

uint64_t Fnv1a(std::string_view bytes, uint64_t hash = 14695981039346656037ull) {
  for (const char c : bytes) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ull;
  }
  return hash;
}

std::string Hex16(uint64_t value) {
  char text[17];
  std::snprintf(text, sizeof(text), "%016llx", static_cast<unsigned long long>(value));
  return text;
}

// The digest of the bytes of `file` just before `offset`; none when they cannot be read.
std::optional<uint64_t> ContextDigest(File& file, int64_t offset) {
  if (offset < 0) return std::nullopt;
  const int64_t start = std::max<int64_t>(0, offset - kUndoContextBytes);
  std::string context(static_cast<size_t>(offset - start), '\0');
  if (!file.ReadExactly(start, context.data(), context.size())) return std::nullopt;
  return Fnv1a(context);
}

// Puts `old_end` back at `offset` of the open `file` and cuts what lies behind it.
bool PutBack(File& file, int64_t offset, std::string_view old_end) {
  int64_t size = 0;
  const int64_t end = offset + static_cast<int64_t>(old_end.size());
  return file.WriteAt(offset, old_end.data(), old_end.size()) && file.Size(&size) &&
         (size <= end || file.Truncate(end));
}

}  // namespace

std::string UndoRecordPath(const std::string& path) { return path + ".undo"; }

bool TakeBackAppend(FileSystem& files, const std::string& path, int64_t offset,
                    std::string_view old_end) {
  std::unique_ptr<File> file = files.Open(path, OpenMode::kReadWrite);
  if (file == nullptr || !file->Truncate(offset)) return false;
  file->WriteAt(offset, old_end.data(), old_end.size());
  file->Close();
  return true;
}

std::string EncodeUndoRecord(const UndoRecord& record) {
  std::string bytes(kMagic);
  bytes += std::to_string(record.offset) + " " + std::to_string(record.context_digest) + " " +
           std::to_string(record.old_end.size()) + "\n";
  bytes += record.old_end;
  bytes += '\n';
  bytes += Hex16(Fnv1a(bytes));
  bytes += '\n';
  return bytes;
}

std::optional<UndoRecord> DecodeUndoRecord(std::string_view bytes) {
  if (!bytes.starts_with(kMagic)) return std::nullopt;
  const size_t header_end = bytes.find('\n');
  if (header_end == std::string_view::npos) return std::nullopt;
  UndoRecord record;
  uint64_t length = 0;
  const char* at = bytes.data() + kMagic.size();
  const char* const end = bytes.data() + header_end;
  const auto number = [&](auto* value, bool last) {
    const auto [next, error] = std::from_chars(at, end, *value);
    if (error != std::errc() || next == at || (last ? next != end : *next != ' ')) return false;
    at = last ? next : next + 1;
    return true;
  };
  if (!number(&record.offset, false) || !number(&record.context_digest, false) ||
      !number(&length, true) || record.offset < 0) {
    return std::nullopt;
  }
  const size_t body = header_end + 1;
  if (length > bytes.size() || bytes.size() - body != length + 1 + kChecksumLine) {
    return std::nullopt;
  }
  const size_t checksum_at = body + static_cast<size_t>(length) + 1;
  if (bytes[checksum_at - 1] != '\n' || bytes.back() != '\n' ||
      bytes.substr(checksum_at, 16) != Hex16(Fnv1a(bytes.substr(0, checksum_at)))) {
    return std::nullopt;
  }
  record.old_end = std::string(bytes.substr(body, static_cast<size_t>(length)));
  return record;
}

UndoSettled SettleUndoRecord(FileSystem& files, const std::string& path) {
  const std::string undo_path = UndoRecordPath(path);
  if (!files.Exists(undo_path)) return UndoSettled::kNone;
  std::string bytes;
  if (!files.ReadWholeFile(undo_path, &bytes)) return UndoSettled::kFailed;
  const std::optional<UndoRecord> record = DecodeUndoRecord(bytes);
  bool undone = false;
  if (record) {
    // A record applies only to the file it was made for: the bytes before the saved
    // ones must be those it saw. A torn record, or one whose file is gone or was
    // replaced, is removed without touching anything; a file that cannot be opened or
    // read now keeps its record for the next time.
    FileError error;
    std::unique_ptr<File> file = files.Open(path, OpenMode::kReadWrite, &error);
    if (file == nullptr && error.kind != FileErrorKind::kNotFound) return UndoSettled::kFailed;
    if (file != nullptr) {
      int64_t size = 0;
      if (!file->Size(&size)) return UndoSettled::kFailed;
      std::optional<uint64_t> digest;
      if (size >= record->offset) {
        digest = ContextDigest(*file, record->offset);
        if (!digest) return UndoSettled::kFailed;
      }
      if (digest == record->context_digest) {
        if (!PutBack(*file, record->offset, record->old_end) || !file->Close()) {
          return UndoSettled::kFailed;
        }
        undone = true;
      }
    }
  }
  if (!files.Remove(undo_path)) return UndoSettled::kFailed;
  return undone ? UndoSettled::kUndone : UndoSettled::kNone;
}

bool OverwriteWithUndo(FileSystem& files, File& file, const std::string& path,
                       int64_t offset, std::string_view old_end, std::string_view text,
                       OverwriteOrder order) {
  const std::optional<uint64_t> digest = ContextDigest(file, offset);
  if (!digest) {
    file.Close();
    return false;
  }
  const std::string undo_path = UndoRecordPath(path);
  {
    const std::string record = EncodeUndoRecord({offset, *digest, std::string(old_end)});
    std::unique_ptr<File> undo = files.Open(undo_path, OpenMode::kCreateEmpty);
    bool saved = undo != nullptr && undo->WriteAt(0, record.data(), record.size());
    saved = undo != nullptr && undo->Close() && saved;
    if (!saved) {
      // The file is untouched; a torn record left behind is removed by the next settle.
      files.Remove(undo_path);
      file.Close();
      return false;
    }
  }
  const int64_t end = offset + static_cast<int64_t>(text.size());
  const int64_t old_size = offset + static_cast<int64_t>(old_end.size());
  bool ok = (order == OverwriteOrder::kInPlace || file.Truncate(offset)) &&
            file.WriteAt(offset, text.data(), text.size()) &&
            (end >= old_size || file.Truncate(end));
  // A failure put back at once leaves no work for the next settle; should that fail
  // too, the record stays and the next settle puts the bytes back.
  const bool put_back = !ok && PutBack(file, offset, old_end);
  const bool closed = file.Close();
  if (ok && closed && files.Remove(undo_path)) return true;
  if (ok || !put_back || !closed) {
    // Landed but not settled (the close reported an error, or the record stays), or
    // not put back: the saved bytes go back now, or at the next settle.
    SettleUndoRecord(files, path);
    return false;
  }
  files.Remove(undo_path);  // put back; a record that stays is harmless (same bytes)
  return false;
}

}  // namespace torva
