// Small helpers over C stdio files for the tick files: every file is opened in binary
// mode (the bytes on disk are the same on every system), offsets are 64-bit.
//
// Threads: a file belongs to one thread at a time. Failure: false / -1, never throws.
#ifndef TORVA_CORE_STDIO_FILE_H_
#define TORVA_CORE_STDIO_FILE_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace torva {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
// An open file, closed when it goes out of scope (without a check: use CloseFile
// where the result of the close matters).
using ScopedFile = std::unique_ptr<std::FILE, FileCloser>;

// fopen of `path` (narrow text in the system's code page) with `mode` ("rb", "r+b",
// "wb"); null when it cannot be opened.
ScopedFile OpenFile(const std::string& path, const char* mode);
// Closes the file; false when the close (and its final flush) failed.
bool CloseFile(ScopedFile* file);

bool SeekTo(std::FILE* file, int64_t offset);
// Moves to the end and returns the position there (the file's size), -1 on failure.
int64_t SeekToEnd(std::FILE* file);
int64_t Tell(std::FILE* file);
// Reads up to `size` bytes at the current position; returns how many arrived.
size_t ReadSome(std::FILE* file, void* data, size_t size);
// Writes all `size` bytes at the current position; false when fewer were taken.
bool WriteAll(std::FILE* file, const void* data, size_t size);

}  // namespace torva

#endif  // TORVA_CORE_STDIO_FILE_H_
