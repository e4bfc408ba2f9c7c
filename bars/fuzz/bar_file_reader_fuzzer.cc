// Fuzzes GetKlines over arbitrary binary bar files. The first 9 bytes choose the
// trading day text (up to 8 bytes) and maxCount; the rest is the file content.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "bars/get_klines.h"
#include "bars/kline_file_path.h"
#include "core/host_memory.h"

namespace {

// The directory is made once, on the first call; the process id in its name keeps fuzzers running
// side by side out of each other's files.
const std::string& Root() {
  static const std::string root = [] {
    std::string dir = (std::filesystem::temp_directory_path() /
                       ("torva-bar-reader-fuzz-" + std::to_string(::getpid())))
                          .string();
    std::filesystem::create_directories(dir);
    return dir;
  }();
  return root;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 9) return 0;
  // The input has no terminator, so the length stops at a zero byte or at 8; the copy gives
  // `c_str()` its terminator.
  const std::string day(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), 8));
  // The signed cast reaches counts from -128 to 127: 0xff becomes -1, which sets no limit, like 0.
  const int32_t max_count = static_cast<int8_t>(data[8]);
  torva::SessionSettings settings;
  settings.SetDataPath(Root());
  torva::HostLink host;
  for (const char* period : {"min1", "sec5"}) {
    std::string path;
    if (!torva::BuildKlineFilePath(Root(), "I", period, torva::kBarFormBinary, day, &path).ok()) {
      continue;
    }
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) continue;
    std::fwrite(data + 9, 1, size - 9, file);
    std::fclose(file);
    KlineData* out = nullptr;
    const int32_t count =
        torva::GetKlines(settings, host, "I", day.c_str(), period, max_count, &out);
    const size_t records = (size - 9) / sizeof(KlineData);
    // A result may not exceed the whole records in the content or a positive `max_count`, and
    // `out` must be null exactly when the count is 0. With 130 content bytes `records` is 2,
    // though GetKlines refuses such a size and returns 0.
    if (count < 0 || static_cast<size_t>(count) > records || (count == 0) != (out == nullptr) ||
        (max_count > 0 && count > max_count)) {
      std::abort();
    }
    torva::ReleaseHostMemory(out);
    std::remove(path.c_str());
  }
  return 0;
}
