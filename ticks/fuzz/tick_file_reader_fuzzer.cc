// libFuzzer target: the binary tick file reader of GetTicks on arbitrary file contents.
// The first input byte picks the maximum count (signed), the rest is the file; the
// request is always rb2510 / 20250801. Every result must hand over either nothing or an
// array whose records the caller may read in full.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/file_io.h"
#include "core/host_link.h"
#include "core/host_memory.h"
#include "ticks/get_ticks.h"

namespace {

void TORVA_STDCALL IgnoreEvents(int32_t, uint32_t, TorvaArg, TorvaArg) {}

// The input bytes as a read-only file.
class InputFile final : public torva::File {
 public:
  InputFile(const uint8_t* data, size_t size) : File("input"), data_(data), size_(size) {}
  bool ReadAt(int64_t offset, void* data, size_t size, size_t* done) override {
    *done = 0;
    if (offset < 0) return false;
    if (static_cast<uint64_t>(offset) >= size_) return true;
    *done = std::min(size, size_ - static_cast<size_t>(offset));
    std::memcpy(data, data_ + offset, *done);
    return true;
  }
  bool WriteAt(int64_t, const void*, size_t) override { return false; }
  bool Size(int64_t* size) override {
    *size = static_cast<int64_t>(size_);
    return true;
  }
  bool Truncate(int64_t) override { return false; }
  bool Sync() override { return false; }
  bool Close() override { return true; }

 private:
  const uint8_t* data_;
  size_t size_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int32_t max_count = static_cast<int8_t>(data[0]);
  InputFile file(data + 1, size - 1);
  torva::HostLink host(&IgnoreEvents);
  TickData* ticks = nullptr;
  const int32_t n = torva::ReadStoredTicks(file, "rb2510", "20250801", max_count, host, &ticks);
  if ((n == 0) != (ticks == nullptr)) std::abort();
  if (n < 0 || (max_count > 0 && n > max_count)) std::abort();
  int64_t previous = INT64_MIN;
  for (int32_t i = 0; i < n; ++i) {  // touches every record: ASan checks the array's size
    const int64_t t = ticks[i].t;
    if (t < previous) std::abort();  // sorted by time
    previous = t;
  }
  torva::ReleaseHostMemory(ticks);
  return 0;
}
