// Windows native files: CreateFileA, ReadFile/WriteFile at an offset, GetFileSizeEx,
// SetFileInformationByHandle, FlushFileBuffers, MoveFileExA.
#include <windows.h>

#include <algorithm>

#include "platform/native_file.h"

namespace torva::platform {
namespace {

// Takes GetLastError before any other call can replace it, so it must follow the failed call
// directly. The false result lets callers write `call != 0 || Fail(error)`. Codes outside the list
// become kOther, with the number kept in `code`.
bool Fail(FileError* error) {
  const DWORD code = GetLastError();
  FileError out;
  out.code = code;
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME: out.kind = FileErrorKind::kNotFound; break;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT: out.kind = FileErrorKind::kAccessDenied; break;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: out.kind = FileErrorKind::kSharingViolation; break;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_FILE_TOO_LARGE: out.kind = FileErrorKind::kNoSpace; break;
    case ERROR_CRC:
    case ERROR_IO_DEVICE:
    case ERROR_GEN_FAILURE: out.kind = FileErrorKind::kIo; break;
    default: out.kind = FileErrorKind::kOther; break;
  }
  if (error != nullptr) *error = out;
  return false;
}

HANDLE Handle(NativeFile file) { return reinterpret_cast<HANDLE>(file); }

// Splits a 64-bit offset into the two 32-bit halves that OVERLAPPED holds: 0x123456789 gives
// Offset 0x23456789 and OffsetHigh 1. The handles are opened without FILE_FLAG_OVERLAPPED, so the
// structure only carries the position and the call still finishes before it returns.
OVERLAPPED At(int64_t offset) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(static_cast<uint64_t>(offset) & 0xFFFFFFFFu);
  at.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(offset) >> 32);
  return at;
}

// Larger transfers go in pieces of this size (a DWORD counts the bytes of one call).
constexpr size_t kMaxTransfer = 0x40000000u;

}  // namespace

NativeFile OpenNativeFile(const std::string& path, NativeOpenMode mode, FileError* error) {
  // The defaults describe kReadWrite; the other modes change just the one value in which they
  // differ.
  DWORD access = GENERIC_READ | GENERIC_WRITE;
  DWORD disposition = OPEN_EXISTING;
  switch (mode) {
    case NativeOpenMode::kRead: access = GENERIC_READ; break;
    case NativeOpenMode::kReadWrite: break;
    case NativeOpenMode::kCreate: disposition = OPEN_ALWAYS; break;
    case NativeOpenMode::kCreateEmpty: disposition = CREATE_ALWAYS; break;
  }
  HANDLE handle =
      CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  // CreateFileA reports failure with INVALID_HANDLE_VALUE, not null, so a test against null would
  // let a failed open through.
  if (handle == INVALID_HANDLE_VALUE) {
    Fail(error);
    return kInvalidNativeFile;
  }
  return reinterpret_cast<NativeFile>(handle);
}

bool ReadNativeFile(NativeFile file, int64_t offset, void* data, size_t size, size_t* done,
                    FileError* error) {
  *done = 0;
  OVERLAPPED at = At(offset);
  DWORD got = 0;
  // Limited before the cast: a size of exactly 4 GiB would otherwise become a DWORD of 0. A larger
  // request returns with *done at 1 GiB at most, and the caller asks again for the rest.
  const DWORD chunk = static_cast<DWORD>(std::min(size, kMaxTransfer));
  if (!ReadFile(Handle(file), data, chunk, &got, &at)) {
    // A read that starts at or past the end fails with this code when a position is given. It is
    // turned into success with *done at 0, the same result as pread gives on POSIX.
    if (GetLastError() == ERROR_HANDLE_EOF) return true;
    return Fail(error);
  }
  *done = got;
  return true;
}

bool WriteNativeFile(NativeFile file, int64_t offset, const void* data, size_t size,
                     size_t* done, FileError* error) {
  *done = 0;
  OVERLAPPED at = At(offset);
  DWORD put = 0;
  const DWORD chunk = static_cast<DWORD>(std::min(size, kMaxTransfer));
  if (!WriteFile(Handle(file), data, chunk, &put, &at)) return Fail(error);
  *done = put;
  return true;
}

bool NativeFileSize(NativeFile file, int64_t* size, FileError* error) {
  LARGE_INTEGER value{};
  if (!GetFileSizeEx(Handle(file), &value)) return Fail(error);
  *size = static_cast<int64_t>(value.QuadPart);
  return true;
}

// Sets the end of the file through the handle in one call, without moving a file pointer first. A
// size beyond the present end makes the file longer.
bool TruncateNativeFile(NativeFile file, int64_t size, FileError* error) {
  FILE_END_OF_FILE_INFO end{};
  end.EndOfFile.QuadPart = size;
  if (!SetFileInformationByHandle(Handle(file), FileEndOfFileInfo, &end, sizeof(end))) {
    return Fail(error);
  }
  return true;
}

// FlushFileBuffers needs write access, so a handle opened with kRead fails here.
bool SyncNativeFile(NativeFile file, FileError* error) {
  return FlushFileBuffers(Handle(file)) != 0 || Fail(error);
}

bool CloseNativeFile(NativeFile file, FileError* error) {
  return CloseHandle(Handle(file)) != 0 || Fail(error);
}

// Without MOVEFILE_COPY_ALLOWED a move to another volume fails; it does not turn into a copy that
// could be seen half done.
bool RenameFileOver(const std::string& from, const std::string& to, FileError* error) {
  return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0 || Fail(error);
}

bool RemoveFileAt(const std::string& path, FileError* error) {
  return DeleteFileA(path.c_str()) != 0 || Fail(error);
}

}  // namespace torva::platform
