// A scratch arena for the short-lived containers of one tick's document.
//
// A ScratchArena on the stack becomes the calling thread's current arena for its
// lifetime; ScratchAllocator<T> takes memory from the current arena while it has room
// and from operator new otherwise (or when no arena is current). Freeing arena memory
// does nothing; the arena's bytes are reclaimed when it goes out of scope. This turns
// the many node allocations of a JSON document into pointer bumps.
//
// Contract: every container using ScratchAllocator must be destroyed before the arena
// that was current when it allocated, on the same thread. Arenas nest (the previous one
// is restored on destruction). Not shared between threads.
#ifndef TORVA_DISPATCH_SCRATCH_ARENA_H_
#define TORVA_DISPATCH_SCRATCH_ARENA_H_

#include <cstddef>
#include <new>

namespace torva {

class ScratchArena {
 public:
  static constexpr size_t kCapacity = 16384;

  ScratchArena();
  ~ScratchArena();
  ScratchArena(const ScratchArena&) = delete;
  ScratchArena& operator=(const ScratchArena&) = delete;

  // `size` bytes aligned for any type from the current arena, or null when there is
  // none or it is full.
  static void* Allocate(size_t size);
  // Whether `memory` lies in the current arena.
  static bool Owns(const void* memory);

 private:
  static constexpr size_t kAlignment = alignof(std::max_align_t);

  alignas(std::max_align_t) unsigned char bytes_[kCapacity];
  size_t used_ = 0;
  ScratchArena* previous_;
};

template <typename T>
class ScratchAllocator {
 public:
  using value_type = T;

  ScratchAllocator() = default;
  template <typename U>
  ScratchAllocator(const ScratchAllocator<U>&) {}  // NOLINT: rebinding is implicit

  T* allocate(size_t count) {
    if (count > static_cast<size_t>(-1) / sizeof(T)) throw std::bad_alloc();
    void* memory = ScratchArena::Allocate(count * sizeof(T));
    if (memory == nullptr) memory = ::operator new(count * sizeof(T));
    return static_cast<T*>(memory);
  }
  void deallocate(T* memory, size_t) {
    if (!ScratchArena::Owns(memory)) ::operator delete(memory);
  }

  template <typename U>
  bool operator==(const ScratchAllocator<U>&) const {
    return true;
  }
  template <typename U>
  bool operator!=(const ScratchAllocator<U>&) const {
    return false;
  }
};

}  // namespace torva

#endif  // TORVA_DISPATCH_SCRATCH_ARENA_H_
