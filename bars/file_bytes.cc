/*
 * Reads the bytes just before a given offset and compares them with an expected string.
 */
#include "bars/file_bytes.h"

namespace torva {

bool FileBytesEqual(File& file, int64_t end, const std::string& expected) {
  const int64_t start = end - static_cast<int64_t>(expected.size());
  // With `end` 3 and 5 expected bytes, `start` is -2: no match, and nothing is read.
  if (start < 0) return false;
  std::string actual(expected.size(), '\0');
  return file.ReadExactly(start, actual.data(), actual.size()) && actual == expected;
}

}  // namespace torva
