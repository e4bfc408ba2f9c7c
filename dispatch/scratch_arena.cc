#include "dispatch/scratch_arena.h"

namespace torva {
namespace {

// The calling thread's current arena. Kept in this unit and reached through the
// functions below: an inline use of a thread_local defined elsewhere goes through a
// wrapper that UndefinedBehaviorSanitizer misreads as a null load.
thread_local ScratchArena* g_current = nullptr;

}  // namespace

ScratchArena::ScratchArena() : previous_(g_current) { g_current = this; }

ScratchArena::~ScratchArena() { g_current = previous_; }

void* ScratchArena::Allocate(size_t size) {
  ScratchArena* arena = g_current;
  if (arena == nullptr) return nullptr;
  const size_t rounded = (size + kAlignment - 1) & ~(kAlignment - 1);
  if (rounded > kCapacity - arena->used_) return nullptr;
  void* memory = arena->bytes_ + arena->used_;
  arena->used_ += rounded;
  return memory;
}

bool ScratchArena::Owns(const void* memory) {
  const ScratchArena* arena = g_current;
  if (arena == nullptr) return false;
  const unsigned char* byte = static_cast<const unsigned char*>(memory);
  return byte >= arena->bytes_ && byte < arena->bytes_ + kCapacity;
}

}  // namespace torva
