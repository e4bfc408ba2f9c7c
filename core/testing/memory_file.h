// A read-only File over bytes in memory, for tests and fuzzers of readers that take a
// File. Its size may be claimed larger than its bytes, as with a file cut short between
// the size query and the read: reads then stop early at the real end.
//
// Threads: one thread at a time, like any File. Writes, truncation and syncing fail.
#ifndef TORVA_CORE_TESTING_MEMORY_FILE_H_
#define TORVA_CORE_TESTING_MEMORY_FILE_H_

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "core/file_io.h"

namespace torva::testing {

class MemoryFile final : public File {
 public:
  // `claimed_size` < 0: the size of `bytes`.
  explicit MemoryFile(std::string bytes, int64_t claimed_size = -1)
      : File("memory"),
        bytes_(std::move(bytes)),
        claimed_(claimed_size < 0 ? static_cast<int64_t>(bytes_.size()) : claimed_size) {}

  bool ReadAt(int64_t offset, void* data, size_t size, size_t* done) override {
    *done = 0;
    if (offset < 0) return false;
    const auto at = static_cast<uint64_t>(offset);
    if (at >= bytes_.size()) return true;
    *done = std::min<size_t>(size, bytes_.size() - static_cast<size_t>(at));
    std::memcpy(data, bytes_.data() + at, *done);
    return true;
  }
  bool WriteAt(int64_t, const void*, size_t) override { return false; }
  bool Size(int64_t* size) override {
    *size = claimed_;
    return true;
  }
  bool Truncate(int64_t) override { return false; }
  bool Sync() override { return false; }
  bool Close() override { return true; }

 private:
  std::string bytes_;
  int64_t claimed_;
};

}  // namespace torva::testing

#endif  // TORVA_CORE_TESTING_MEMORY_FILE_H_
