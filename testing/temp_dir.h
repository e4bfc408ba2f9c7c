// A fresh directory for one test, removed with everything in it afterwards.
#ifndef TORVA_TESTING_TEMP_DIR_H_
#define TORVA_TESTING_TEMP_DIR_H_

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>

namespace torva::testing {

class TempDir {
 public:
  TempDir() {
    static std::atomic<int> counter{0};
    std::error_code ec;
    const auto base = std::filesystem::temp_directory_path(ec);
    for (;;) {
      path_ = (base / ("torva-test-" + std::to_string(Salt()) + "-" +
                       std::to_string(counter.fetch_add(1))))
                  .string();
      if (std::filesystem::create_directory(path_, ec)) break;
    }
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }

 private:
  // Differs between processes, so parallel test programs never share a directory.
  static uint32_t Salt() {
    static const uint32_t salt = std::random_device{}();
    return salt;
  }
  std::string path_;
};

}  // namespace torva::testing

#endif  // TORVA_TESTING_TEMP_DIR_H_
