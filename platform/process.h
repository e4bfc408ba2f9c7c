// Child processes, for tests that need a second process (one that holds a file open,
// for example). Threads: any. Failure: kNoProcess / -1.
#ifndef TORVA_PLATFORM_PROCESS_H_
#define TORVA_PLATFORM_PROCESS_H_

#include <cstdint>
#include <string>
#include <vector>

namespace torva::platform {

inline constexpr int64_t kNoProcess = -1;

// Starts `executable` (a path) with `arguments`; the child inherits the environment and
// the standard streams.
int64_t StartProcess(const std::string& executable, const std::vector<std::string>& arguments);
// Waits for the child to end and returns its exit code; -1 when it cannot be waited for.
int WaitProcess(int64_t process);

}  // namespace torva::platform

#endif  // TORVA_PLATFORM_PROCESS_H_
