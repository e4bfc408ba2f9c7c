// libFuzzer target: the binary tick file reader of GetTicks on arbitrary file contents.
// The first input byte picks the maximum count (signed), the rest is the file; the
// request is always rb2510 / 20250801. Every result must hand over either nothing or an
// array whose records the caller may read in full.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/host_link.h"
#include "core/host_memory.h"
#include "core/testing/memory_file.h"
#include "ticks/get_ticks.h"

namespace {

void TORVA_STDCALL IgnoreEvents(int32_t, uint32_t, TorvaArg, TorvaArg) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int32_t max_count = static_cast<int8_t>(data[0]);
  torva::testing::MemoryFile file(std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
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
