// libFuzzer target for the TDX reader: the first byte picks the name ending (daily,
// minute or unsupported), the next bytes up to a zero byte are the file name parsed by
// the name rules, and the rest is the file content handed to the reader (size checks,
// one read, decoding). Built only with -DTORVA_FUZZ=ON under Clang.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "convert/tdx_reader.h"
#include "core/host_memory.h"
#include "core/testing/memory_file.h"
#include "core/session_settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static const char* const kEndings[] = {".day", ".lc1", ".LC5", ".txt", ""};
  const char* ending = kEndings[data[0] % 5];
  const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  const size_t zero = rest.find('\0');
  const std::string_view name_part = rest.substr(0, zero);
  const std::string_view content =
      zero == std::string_view::npos ? std::string_view() : rest.substr(zero + 1);

  const torva::TdxFileName name = torva::ParseTdxFileName(std::string(name_part) + ending);
  // The instrument always lies inside the argument.
  if (name.instrument.size() > name_part.size() + 4) __builtin_trap();

  torva::SessionSettings settings;
  const torva::HostLink host;
  torva::testing::MemoryFile file{std::string(content)};
  KlineData* out = nullptr;
  const int32_t n = torva::ReadTdxKlines(settings, host, file, name, &out, 0);
  if (n > 0) {
    if (out == nullptr || static_cast<size_t>(n) * 32 != content.size()) __builtin_trap();
    for (int32_t i = 0; i < n; ++i) {
      if (out[i].tc != 8088) __builtin_trap();
    }
  } else if (out != nullptr) {
    __builtin_trap();
  }
  torva::ReleaseHostMemory(out);
  return 0;
}
