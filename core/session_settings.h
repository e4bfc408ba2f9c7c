// The recording settings that the stores read at every tick, and the data root.
//
// Threads: the host sets the modes and the interval (SetSaveMode, SetTickFlushInterval)
// while the API's thread reads them; each is a single atomic value. `data_path` is
// written only by Init under the session mutex while no handler is alive (Init destroys
// the old handler first), and read by the stores and the batch operations.
#ifndef TORVA_CORE_SESSION_SETTINGS_H_
#define TORVA_CORE_SESSION_SETTINGS_H_

#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>

namespace torva {

struct SessionSettings {
  static constexpr size_t kPathSize = 260;

  std::atomic<int32_t> tick_save_mode{0};
  std::atomic<int32_t> bar_save_mode{0};
  std::atomic<int32_t> tick_flush_seconds{0};
  char data_path[kPathSize] = {};

  std::string DataPath() const { return std::string(data_path, strnlen(data_path, kPathSize)); }
  // Copies `path` (at most 259 bytes are kept).
  void SetDataPath(const std::string& path) {
    std::memset(data_path, 0, kPathSize);
    std::memcpy(data_path, path.data(), path.size() < kPathSize ? path.size() : kPathSize - 1);
  }
};

}  // namespace torva

#endif  // TORVA_CORE_SESSION_SETTINGS_H_
