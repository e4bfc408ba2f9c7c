// Memory that passes to the host: records of events 74409 (format 1), 74413 and
// 74414-74416, and the result arrays of the batch operations. All of it comes from the
// runtime's non-throwing array allocation of bytes, so the one export ReleaseMdMemory
// can free any of it.
#ifndef TORVA_CORE_HOST_MEMORY_H_
#define TORVA_CORE_HOST_MEMORY_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>

#include "platform/platform.h"

namespace torva {

// Arrays from this size on are advised for large pages before their first touch (a
// result array of a million bars is 64 MB of fresh memory).
inline constexpr size_t kLargeHostArrayBytes = size_t{4} << 20;

namespace host_memory_internal {
inline unsigned char* AllocateBytes(size_t bytes) {
  unsigned char* block = new (std::nothrow) unsigned char[bytes];
  if (block != nullptr && bytes >= kLargeHostArrayBytes) platform::AdviseLargePages(block, bytes);
  return block;
}
}  // namespace host_memory_internal

// Zeroed storage for `count` records of T, or null when memory runs out or the size
// does not fit in 32 bits. Ownership passes to the caller (ultimately the host).
template <typename T>
T* AllocateForHost(size_t count) {
  static_assert(std::is_trivially_copyable_v<T>);
  if (count == 0 || count > UINT32_MAX / sizeof(T)) return nullptr;
  unsigned char* bytes = host_memory_internal::AllocateBytes(count * sizeof(T));
  if (bytes == nullptr) return nullptr;
  std::memset(bytes, 0, count * sizeof(T));
  return reinterpret_cast<T*>(bytes);
}

// The same storage left uninitialised, for a producer that writes every byte of it
// (large result arrays, where zeroing first would be a whole extra pass).
template <typename T>
T* AllocateUninitializedForHost(size_t count) {
  static_assert(std::is_trivially_copyable_v<T>);
  if (count == 0 || count > UINT32_MAX / sizeof(T)) return nullptr;
  return reinterpret_cast<T*>(host_memory_internal::AllocateBytes(count * sizeof(T)));
}

// A copy of `record` in host-owned storage, or null.
template <typename T>
T* CopyForHost(const T& record) {
  T* copy = AllocateForHost<T>(1);
  if (copy != nullptr) std::memcpy(static_cast<void*>(copy), &record, sizeof(T));
  return copy;
}

// Frees memory handed out by AllocateForHost / CopyForHost. Null is ignored.
inline void ReleaseHostMemory(void* memory) {
  delete[] static_cast<unsigned char*>(memory);
}

// Host memory still held by the library (a result not yet handed over): released on
// every path that does not hand it over with release().
struct HostMemoryRelease {
  void operator()(void* memory) const { ReleaseHostMemory(memory); }
};
template <typename T>
using HostArray = std::unique_ptr<T, HostMemoryRelease>;

}  // namespace torva

#endif  // TORVA_CORE_HOST_MEMORY_H_
