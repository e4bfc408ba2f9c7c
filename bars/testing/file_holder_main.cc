// A second process for the tests: holds a file open the way a host program reading it
// would (the C runtime's fopen with its default sharing) until told to let go.
//
// Usage: file_holder <file> <ready-marker> <release-marker>
// Opens <file> for reading, creates <ready-marker>, waits (up to a minute) until
// <release-marker> exists, then closes the file. Exit code 0, or 2 when <file> could
// not be opened.
#include <chrono>
#include <cstdio>
#include <thread>

int main(int argc, char** argv) {
  if (argc != 4) return 1;
  std::FILE* held = std::fopen(argv[1], "rb");
  if (held == nullptr) return 2;
  std::FILE* ready = std::fopen(argv[2], "wb");
  if (ready != nullptr) std::fclose(ready);
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (std::chrono::steady_clock::now() < give_up) {
    if (std::FILE* release = std::fopen(argv[3], "rb")) {
      std::fclose(release);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::fclose(held);
  return 0;
}
