// How long a crash-consistency test runs. The test command uses the defaults (fifty
// kills, a fixed seed per test); tests/crash/run-long repeats them with many kills and
// fresh random points:
//   TORVA_CRASH_KILLS  kills per test case (default 50)
//   TORVA_CRASH_SEED   seed of the random kill moments (default: the test's own)
#ifndef TORVA_TESTS_CRASH_CRASH_RUN_SETTINGS_H_
#define TORVA_TESTS_CRASH_CRASH_RUN_SETTINGS_H_

#include <cstdint>
#include <cstdlib>

namespace torva::crash {

inline int CrashKills() {
  const char* text = std::getenv("TORVA_CRASH_KILLS");
  const long kills = text != nullptr ? std::strtol(text, nullptr, 10) : 0;
  return kills > 0 ? static_cast<int>(kills) : 50;
}

inline uint32_t CrashSeed(uint32_t fallback) {
  const char* text = std::getenv("TORVA_CRASH_SEED");
  return text != nullptr && *text != '\0'
             ? static_cast<uint32_t>(std::strtoul(text, nullptr, 10))
             : fallback;
}

}  // namespace torva::crash

#endif  // TORVA_TESTS_CRASH_CRASH_RUN_SETTINGS_H_
