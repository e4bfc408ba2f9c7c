// Native file handles: the system calls under the library's file layer (core/file_io.h).
// Offsets are 64-bit on every target. Reads and writes are positioned and unbuffered:
// one call here is one system call (a Windows write larger than 1 GiB is the only
// exception), so what a process killed between two calls leaves is always whole calls.
//
// Sharing: Windows handles are opened with read, write and delete sharing, so a file
// the library holds open never stops another process from reading, writing, renaming
// or deleting it.
//
// Threads: a handle belongs to one thread at a time; the path functions may run on any
// thread. Failure: false (or kInvalidNativeFile) with *error filled; nothing throws.
#ifndef TORVA_PLATFORM_NATIVE_FILE_H_
#define TORVA_PLATFORM_NATIVE_FILE_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace torva::platform {

// Why a file call failed, in the terms the library acts on; `code` keeps the system's
// own error number (errno, GetLastError) for messages.
enum class FileErrorKind {
  kNone,
  kNotFound,          // the file or a directory on its path is missing
  kAccessDenied,      // permissions, a read-only file system, a directory in the way
  kSharingViolation,  // another process holds the file in a way that forbids the call
  kNoSpace,           // disk full or a size limit reached
  kIo,                // the device failed
  kOther,
};
struct FileError {
  FileErrorKind kind = FileErrorKind::kNone;
  unsigned long code = 0;
};

enum class NativeOpenMode {
  kRead,          // existing file, read only
  kReadWrite,     // existing file, read and write
  kCreate,        // read and write, created when missing, content kept
  kCreateEmpty,   // read and write, created when missing, emptied when present
};

using NativeFile = intptr_t;
inline constexpr NativeFile kInvalidNativeFile = -1;

NativeFile OpenNativeFile(const std::string& path, NativeOpenMode mode, FileError* error);
// Reads up to `size` bytes at `offset` with one call; *done is how many arrived (fewer
// only at the end of the file or when the system splits the read).
bool ReadNativeFile(NativeFile file, int64_t offset, void* data, size_t size, size_t* done,
                    FileError* error);
// Writes up to `size` bytes at `offset` with one call; *done is how many the system took.
bool WriteNativeFile(NativeFile file, int64_t offset, const void* data, size_t size,
                     size_t* done, FileError* error);
bool NativeFileSize(NativeFile file, int64_t* size, FileError* error);
bool TruncateNativeFile(NativeFile file, int64_t size, FileError* error);
// Forces the file's data and metadata to the storage device.
bool SyncNativeFile(NativeFile file, FileError* error);
bool CloseNativeFile(NativeFile file, FileError* error);

// Renames `from` to `to`, replacing an existing `to` in one step.
bool RenameFileOver(const std::string& from, const std::string& to, FileError* error);
bool RemoveFileAt(const std::string& path, FileError* error);

}  // namespace torva::platform

#endif  // TORVA_PLATFORM_NATIVE_FILE_H_
