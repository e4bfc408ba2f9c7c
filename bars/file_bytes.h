// A tail comparison for the bar file writers. Threads: any. Failure: false.
#ifndef TORVA_BARS_FILE_BYTES_H_
#define TORVA_BARS_FILE_BYTES_H_

#include <cstdint>
#include <string>

#include "core/file_io.h"

namespace torva {

// Whether the `expected.size()` bytes of the open `file` that end at `end` equal
// `expected`.
bool FileBytesEqual(File& file, int64_t end, const std::string& expected);

}  // namespace torva

#endif  // TORVA_BARS_FILE_BYTES_H_
