// Small whole-file and tail reads for the bar file writers. Binary mode, no
// translation. Threads: any. Failure: false.
#ifndef TORVA_BARS_FILE_BYTES_H_
#define TORVA_BARS_FILE_BYTES_H_

#include <cstdint>
#include <cstdio>
#include <string>

namespace torva {

// The whole content of `path`.
bool ReadWholeFile(const std::string& path, std::string* content);

// Size of the open `file` (its position is moved to the end).
bool FileSize(std::FILE* file, int64_t* size);

// Whether the `expected.size()` bytes of the open `file` that end at `end` equal
// `expected`.
bool FileBytesEqual(std::FILE* file, int64_t end, const std::string& expected);

}  // namespace torva

#endif  // TORVA_BARS_FILE_BYTES_H_
