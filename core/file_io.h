// The library's one way to files. Every file the stores, readers and conversions touch
// goes through a FileSystem: the process default works on the system's files, a test
// hands a store another one (see core/testing/faulty_file_system.h) the same way it
// hands it settings and a host link.
//
// Files are binary (no text translation), unbuffered and positioned: a File has no
// current position, every read and write names its 64-bit offset, and WriteAt hands its
// bytes to the system in one call (on Windows one per GiB), so a process killed between
// calls leaves whole calls behind. Nothing is cached in the process: after a successful
// WriteAt the bytes are the system's, Sync puts them on the device.
//
// Paths are narrow texts in the system's code page (the ANSI code page on Windows).
// While the library holds a file open, other processes may still read, write, rename
// or delete it (Windows: full sharing).
//
// Threads: a FileSystem may be used from any thread (the default one keeps no state; a
// test implementation states its own rule). A File belongs to one thread at a time.
// Ownership: Open hands the File to the caller; destroying it closes it without a check
// (use Close where the result matters). Failure: false / null, with the reason in the
// FileError when one is passed (and in File::error()); nothing throws.
#ifndef TORVA_CORE_FILE_IO_H_
#define TORVA_CORE_FILE_IO_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/native_file.h"

namespace torva {

using platform::FileError;
using platform::FileErrorKind;

enum class OpenMode {
  kRead,         // an existing file, for reading
  kReadWrite,    // an existing file, for reading and writing
  kCreate,       // reading and writing; created when missing, content kept
  kCreateEmpty,  // reading and writing; created when missing, emptied when present
};

// Whether a path is wanted for writing (the path builders then make its directory) or
// only for reading (nothing is created).
enum class PathUse { kWrite, kRead };

class File {
 public:
  virtual ~File() = default;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Reads up to `size` bytes at `offset`; *done is how many arrived, fewer only at the
  // end of the file.
  virtual bool ReadAt(int64_t offset, void* data, size_t size, size_t* done) = 0;
  // Writes all `size` bytes at `offset` (beyond the end the file grows). False when the
  // system took fewer: the bytes it took stay in the file (a short write).
  virtual bool WriteAt(int64_t offset, const void* data, size_t size) = 0;
  virtual bool Size(int64_t* size) = 0;
  // Cuts (or extends with zeros) the file to `size` bytes.
  virtual bool Truncate(int64_t size) = 0;
  // Forces data and metadata to the storage device.
  virtual bool Sync() = 0;
  // Closes the file; later calls fail. False when the system reported an error.
  virtual bool Close() = 0;

  const std::string& path() const { return path_; }
  // The reason of the last failed call.
  const FileError& error() const { return error_; }

  // Conveniences over ReadAt: exactly `size` bytes at `offset` (false when fewer are
  // there), and everything from `offset` to the end.
  bool ReadExactly(int64_t offset, void* data, size_t size);
  bool ReadToEnd(int64_t offset, std::string* content);

 protected:
  explicit File(std::string path) : path_(std::move(path)) {}
  FileError error_;

 private:
  std::string path_;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Null when the file cannot be opened in `mode` (a directory is never opened).
  virtual std::unique_ptr<File> Open(const std::string& path, OpenMode mode,
                                     FileError* error = nullptr) = 0;
  // Renames `from` to `to`, replacing an existing `to` in one step (a reader sees the
  // old or the new file, never none). On failure `from` is left as it was.
  virtual bool Rename(const std::string& from, const std::string& to,
                      FileError* error = nullptr) = 0;
  // Renames `from` to `to` only when no `to` exists, never replacing a file. The
  // system's files do it in one step; this default checks first, then renames.
  virtual bool RenameToNewName(const std::string& from, const std::string& to);
  virtual bool Remove(const std::string& path, FileError* error = nullptr) = 0;
  virtual bool Exists(const std::string& path) = 0;
  virtual bool IsDirectory(const std::string& path) = 0;
  // Creates `path` and every missing ancestor; true when the directory exists afterwards.
  virtual bool CreateDirectories(const std::string& path) = 0;

  // The whole content of `path`; false when it cannot be opened or read.
  bool ReadWholeFile(const std::string& path, std::string* content);
};

// The system's files. Lives as long as the process.
FileSystem& DefaultFileSystem();

// Replaces the content of `path` (created when missing) with `text`: the text goes to
// "<path>.tmp", which then takes the file's place in one step, so a reader or a crash
// finds the old or the new content. When that step fails (on Windows another process
// holding the file open with the C runtime's default sharing forbids it), the text is
// written over the file in place instead, so nothing is lost: through an undo record
// (core/undoable_overwrite.h), so a failure or a crash inside it leaves a file that
// SettleUndoRecord, which every writer of such a file calls first, puts back. A side
// file that cannot be written (a full disk, an I/O error) leaves the file untouched:
// writing over it then could tear it. False when neither worked; *in_place tells which
// way.
bool ReplaceFileContent(FileSystem& files, const std::string& path, const std::string& text,
                        bool* in_place = nullptr);

}  // namespace torva

#endif  // TORVA_CORE_FILE_IO_H_
