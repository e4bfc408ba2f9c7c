#include "bars/file_bytes.h"

#include <cstring>

namespace torva {

bool ReadWholeFile(const std::string& path, std::string* content) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  content->clear();
  char buffer[65536];
  bool ok = true;
  for (;;) {
    const size_t read = std::fread(buffer, 1, sizeof(buffer), file);
    content->append(buffer, read);
    if (read < sizeof(buffer)) {
      ok = std::ferror(file) == 0;
      break;
    }
  }
  std::fclose(file);
  return ok;
}

bool FileSize(std::FILE* file, int64_t* size) {
  if (std::fseek(file, 0, SEEK_END) != 0) return false;
  const long position = std::ftell(file);
  if (position < 0) return false;
  *size = position;
  return true;
}

bool FileBytesEqual(std::FILE* file, int64_t end, const std::string& expected) {
  const int64_t start = end - static_cast<int64_t>(expected.size());
  if (start < 0 || std::fseek(file, static_cast<long>(start), SEEK_SET) != 0) return false;
  std::string actual(expected.size(), '\0');
  if (std::fread(actual.data(), 1, actual.size(), file) != actual.size()) return false;
  return actual == expected;
}

}  // namespace torva
