/*
 * Turns stdio results into booleans, counts or -1, with open files held by an owning pointer that
 * stays empty when fopen fails.
 */
#include "core/stdio_file.h"

#include <sys/types.h>

// The library is built with _FILE_OFFSET_BITS=64, so fseeko/ftello take 64-bit offsets
// on 32-bit Windows as well.
static_assert(sizeof(off_t) == 8, "64-bit file offsets");

namespace torva {

ScopedFile OpenFile(const std::string& path, const char* mode) {
  return ScopedFile(std::fopen(path.c_str(), mode));
}

// Ownership is released first, so the deleter cannot close the file a second time. An empty
// pointer returns false.
bool CloseFile(ScopedFile* file) {
  std::FILE* raw = file->release();
  return raw != nullptr && std::fclose(raw) == 0;
}

bool SeekTo(std::FILE* file, int64_t offset) {
  return fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
}

int64_t SeekToEnd(std::FILE* file) {
  if (fseeko(file, 0, SEEK_END) != 0) return -1;
  return Tell(file);
}

int64_t Tell(std::FILE* file) { return static_cast<int64_t>(ftello(file)); }

// Items are one byte long, so fread's result is a byte count.
size_t ReadSome(std::FILE* file, void* data, size_t size) {
  return size == 0 ? 0 : std::fread(data, 1, size, file);
}

bool WriteAll(std::FILE* file, const void* data, size_t size) {
  return size == 0 || std::fwrite(data, 1, size, file) == size;
}

}  // namespace torva
