// Parts of the platform layer that are the same on every system: the test hooks and
// the directory-chain walk.
#include <mutex>

#include "platform/platform.h"
#include "platform/platform_internal.h"

namespace torva::platform {
namespace {

std::mutex& HooksMutex() {
  static std::mutex mutex;
  return mutex;
}

Hooks& MutableHooks() {
  static Hooks hooks;
  return hooks;
}

}  // namespace

void SetHooks(Hooks hooks) {
  std::lock_guard<std::mutex> lock(HooksMutex());
  MutableHooks() = std::move(hooks);
}

void ResetHooks() { SetHooks(Hooks{}); }

Hooks CurrentHooks() {
  std::lock_guard<std::mutex> lock(HooksMutex());
  return MutableHooks();
}

std::vector<size_t> SeparatorPositionsIn(const std::string& path, bool backslash_too,
                                         bool (*is_lead_byte)(unsigned char)) {
  std::vector<size_t> positions;
  for (size_t i = 0; i < path.size(); ++i) {
    const auto c = static_cast<unsigned char>(path[i]);
    if (is_lead_byte != nullptr && is_lead_byte(c) && i + 1 < path.size()) {
      ++i;  // the trail byte belongs to the character, whatever its value
      continue;
    }
    if (c == '/' || (backslash_too && c == '\\')) positions.push_back(i);
  }
  return positions;
}

bool IsGbkLeadByte(unsigned char c) { return c >= 0x81 && c <= 0xFE; }

std::string ToNativeSeparators(const std::string& path) {
  std::string native = path;
  for (size_t pos : SeparatorPositions(path)) native[pos] = PathSeparator();
  return native;
}

bool CreateDirectoryChain(const std::string& path) {
  constexpr size_t kMaxPath = 259;
  if (path.empty() || path.size() > kMaxPath) return false;
  const std::string native = ToNativeSeparators(path);
  // Every ancestor, top down: cut the text at each separator after the first
  // character and create that prefix; an existing directory is fine.
  for (size_t pos : SeparatorPositions(native)) {
    if (pos == 0) continue;
    const std::string prefix = native.substr(0, pos);
    if (prefix.empty() || (prefix.size() == 2 && prefix[1] == ':')) continue;
    if (MakeDirectory(prefix) == MakeDirResult::kFailed) return false;
  }
  return MakeDirectory(native) != MakeDirResult::kFailed;
}

}  // namespace torva::platform
