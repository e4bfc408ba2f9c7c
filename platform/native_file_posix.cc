// POSIX native files: open(2), pread(2), pwrite(2), fstat(2), ftruncate(2), fsync(2).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/native_file.h"

// Offsets and sizes arrive as int64_t and are cast to off_t in this file. With a 4-byte off_t, a
// position past 2 GiB would be cut to a wrong one, so such a build stops here.
static_assert(sizeof(off_t) == 8, "64-bit file offsets");

namespace torva::platform {
namespace {

// Reads errno first, so it must be called straight after the failed system call, before anything
// can overwrite the number. It returns false in every case, which lets callers write `result == 0
// || Fail(error)`: true on success, otherwise false with the error filled. A null `error` is
// accepted.
bool Fail(FileError* error) {
  const int code = errno;
  FileError out;
  out.code = static_cast<unsigned long>(code);
  switch (code) {
    case ENOENT:
    case ENOTDIR: out.kind = FileErrorKind::kNotFound; break;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR: out.kind = FileErrorKind::kAccessDenied; break;
    case ETXTBSY:
    case EBUSY: out.kind = FileErrorKind::kSharingViolation; break;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: out.kind = FileErrorKind::kNoSpace; break;
    case EIO: out.kind = FileErrorKind::kIo; break;
    default: out.kind = FileErrorKind::kOther; break;
  }
  if (error != nullptr) *error = out;
  return false;
}

int Descriptor(NativeFile file) { return static_cast<int>(file); }

}  // namespace

NativeFile OpenNativeFile(const std::string& path, NativeOpenMode mode, FileError* error) {
  int flags = O_CLOEXEC;
  switch (mode) {
    case NativeOpenMode::kRead: flags |= O_RDONLY; break;
    case NativeOpenMode::kReadWrite: flags |= O_RDWR; break;
    case NativeOpenMode::kCreate: flags |= O_RDWR | O_CREAT; break;
    case NativeOpenMode::kCreateEmpty: flags |= O_RDWR | O_CREAT | O_TRUNC; break;
  }
  int fd;
  do {
    fd = ::open(path.c_str(), flags, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    Fail(error);
    return kInvalidNativeFile;
  }
  struct stat st {};
  // A writing open of a directory already fails with EISDIR; this check gives kRead the same
  // answer. The descriptor is closed before errno is set, because close may itself change errno.
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {  // opening a directory read-only works
    ::close(fd);
    errno = EISDIR;
    Fail(error);
    return kInvalidNativeFile;
  }
  return fd;
}

bool ReadNativeFile(NativeFile file, int64_t offset, void* data, size_t size, size_t* done,
                    FileError* error) {
  *done = 0;
  ssize_t got;
  do {
    got = ::pread(Descriptor(file), data, size, static_cast<off_t>(offset));
  } while (got < 0 && errno == EINTR);
  // Zero bytes is not a failure: at the end of the file the call succeeds with *done at 0.
  if (got < 0) return Fail(error);
  *done = static_cast<size_t>(got);
  return true;
}

bool WriteNativeFile(NativeFile file, int64_t offset, const void* data, size_t size,
                     size_t* done, FileError* error) {
  *done = 0;
  ssize_t put;
  // EINTR means that no byte was written, so the same call can be repeated whole. A short count is
  // returned as success; the caller goes on from offset + *done.
  do {
    put = ::pwrite(Descriptor(file), data, size, static_cast<off_t>(offset));
  } while (put < 0 && errno == EINTR);
  if (put < 0) return Fail(error);
  *done = static_cast<size_t>(put);
  return true;
}

bool NativeFileSize(NativeFile file, int64_t* size, FileError* error) {
  struct stat st {};
  if (::fstat(Descriptor(file), &st) != 0) return Fail(error);
  *size = static_cast<int64_t>(st.st_size);
  return true;
}

bool TruncateNativeFile(NativeFile file, int64_t size, FileError* error) {
  int result;
  do {
    result = ::ftruncate(Descriptor(file), static_cast<off_t>(size));
  } while (result != 0 && errno == EINTR);
  return result == 0 || Fail(error);
}

bool SyncNativeFile(NativeFile file, FileError* error) {
  return ::fsync(Descriptor(file)) == 0 || Fail(error);
}

// Not repeated on EINTR: Linux has released the descriptor by then, and a second close could hit a
// file that another thread has just opened under the same number.
bool CloseNativeFile(NativeFile file, FileError* error) {
  return ::close(Descriptor(file)) == 0 || Fail(error);
}

bool RenameFileOver(const std::string& from, const std::string& to, FileError* error) {
  return std::rename(from.c_str(), to.c_str()) == 0 || Fail(error);
}

bool RemoveFileAt(const std::string& path, FileError* error) {
  return ::unlink(path.c_str()) == 0 || Fail(error);
}

}  // namespace torva::platform
