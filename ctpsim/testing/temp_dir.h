// Test support: a fresh directory below the system's temporary directory, removed with
// everything in it on destruction. path() ends with the separator, as flow paths do.
#ifndef CTPSIM_TESTING_TEMP_DIR_H_
#define CTPSIM_TESTING_TEMP_DIR_H_

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <system_error>

namespace ctpsim::testing {

class TempDir {
 public:
  TempDir() {
    static std::atomic<int> counter{0};
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    dir_ = std::filesystem::temp_directory_path() /
           ("ctpsim_test_" + std::to_string(stamp) + "_" + std::to_string(counter++));
    std::filesystem::create_directories(dir_);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  std::string path() const { return (dir_ / "").string(); }
  std::string File(const std::string& name) const { return (dir_ / name).string(); }

 private:
  std::filesystem::path dir_;
};

}  // namespace ctpsim::testing

#endif  // CTPSIM_TESTING_TEMP_DIR_H_
