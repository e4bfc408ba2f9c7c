// An overwrite of a file's end in place that neither a failed call nor a crash at any
// moment can leave half done: a merge into a bar file's last record, or a whole
// document written over a file that another process holds open.
//
// Appends only add bytes behind complete ones, so a torn append is recognised and cut
// back. An overwrite instead destroys bytes an earlier write stored, so before the
// file is touched, the bytes it covers are saved beside it in "<file>.undo" (with their
// offset, a checksum, and a digest of the bytes just before them that ties the record
// to this file). The record is removed once the overwrite has landed whole and the file
// closed cleanly; an overwrite that failed is put back at once from memory. Whatever is
// left, the next writer of the file (in this process or another) first calls
// SettleUndoRecord, which puts the saved bytes back and removes the record, so the file
// is exactly as it was before the overwrite began. A record torn while it was written
// is recognised by its checksum and removed: the file itself was not touched yet.
//
// Cost: one existence check per settle; an overwrite adds writing and removing a side
// file as long as the bytes it covers. Threads: the caller serialises the calls for one
// file. Failure: by the return value; nothing throws.
#ifndef TORVA_CORE_UNDOABLE_OVERWRITE_H_
#define TORVA_CORE_UNDOABLE_OVERWRITE_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/file_io.h"

namespace torva {

// The side file that holds the undo record of `path`.
std::string UndoRecordPath(const std::string& path);

enum class UndoSettled {
  kNone,      // no record, or one that does not apply to the file (removed)
  kUndone,    // the saved bytes were put back and the record removed
  kFailed,    // the record could not be read, applied or removed: do not write the file
};

// Puts back what an unfinished overwrite of `path` saved, if anything.
UndoSettled SettleUndoRecord(FileSystem& files, const std::string& path);

// How the new bytes take the old ones' place. kInPlace writes them over the old ones.
// kCutFirst cuts the file at the offset first and then adds them, so that a reader on
// another thread never finds old and new bytes mixed: it finds the old end, none, or
// the new one (as it finds an append: cut short while the write is under way).
enum class OverwriteOrder { kInPlace, kCutFirst };

// Writes `text` over the open `file` (at `path`) from `offset` to its end; `old_end`
// is what the file holds from `offset` to its end now (the file becomes offset +
// text.size() bytes long). The file is closed by the call. True only when the whole
// text landed, the file closed cleanly and the undo record is gone; on false the file
// holds its old bytes, or the record that puts them back at the next settle.
bool OverwriteWithUndo(FileSystem& files, File& file, const std::string& path,
                       int64_t offset, std::string_view old_end, std::string_view text,
                       OverwriteOrder order = OverwriteOrder::kInPlace);

// The take-back of an append whose bytes all landed but whose close reported an
// error: opens `path`, cuts it to `offset` and writes `old_end` there (what the append
// wrote over). True when the appended bytes are gone, so the append counts as not
// written (should `old_end` not land whole, the file ends the way an append cut short
// leaves it, which the next append repairs); false when the file could not be opened
// or cut: it then still holds the append whole, which counts as written.
bool TakeBackAppend(FileSystem& files, const std::string& path, int64_t offset,
                    std::string_view old_end);

// The undo record's bytes and their reading (exposed for tests).
struct UndoRecord {
  int64_t offset = 0;
  uint64_t context_digest = 0;  // of the kUndoContextBytes before `offset`
  std::string old_end;
};
inline constexpr int64_t kUndoContextBytes = 64;
std::string EncodeUndoRecord(const UndoRecord& record);
std::optional<UndoRecord> DecodeUndoRecord(std::string_view bytes);

}  // namespace torva

#endif  // TORVA_CORE_UNDOABLE_OVERWRITE_H_
