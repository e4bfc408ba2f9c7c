#include "dispatch/scratch_arena.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace torva {
namespace {

TEST(ScratchArena, AllocatesFromTheCurrentArenaAndFallsBackToTheHeap) {
  ScratchAllocator<int> allocator;
  int* outside = allocator.allocate(4);  // no arena: heap
  EXPECT_FALSE(ScratchArena::Owns(outside));
  {
    ScratchArena arena;
    int* inside = allocator.allocate(4);
    EXPECT_TRUE(ScratchArena::Owns(inside));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(inside) % alignof(std::max_align_t), 0u);
    // More than the arena holds comes from the heap and goes back there.
    int* large = allocator.allocate(ScratchArena::kCapacity);
    EXPECT_FALSE(ScratchArena::Owns(large));
    allocator.deallocate(large, ScratchArena::kCapacity);
    allocator.deallocate(inside, 4);
    // Heap memory taken before the arena is freed to the heap (ASan checks it).
    allocator.deallocate(outside, 4);
  }
  EXPECT_EQ(ScratchArena::Allocate(8), nullptr);
}

TEST(ScratchArena, NestedArenasRestoreThePreviousOne) {
  ScratchArena outer;
  void* in_outer = ScratchArena::Allocate(16);
  {
    ScratchArena inner;
    EXPECT_FALSE(ScratchArena::Owns(in_outer));
    EXPECT_TRUE(ScratchArena::Owns(ScratchArena::Allocate(16)));
  }
  EXPECT_TRUE(ScratchArena::Owns(in_outer));
}

TEST(ScratchArena, ContainersOutgrowingTheArenaKeepTheirContents) {
  ScratchArena arena;
  std::map<int, std::string, std::less<>, ScratchAllocator<std::pair<const int, std::string>>>
      map;
  std::vector<int, ScratchAllocator<int>> vector;
  for (int i = 0; i < 5000; ++i) {  // far beyond the arena's 16 KiB
    map.emplace(i, std::to_string(i));
    vector.push_back(i);
  }
  ASSERT_EQ(map.size(), 5000u);
  EXPECT_EQ(map.at(4321), "4321");
  EXPECT_EQ(vector[4999], 4999);
}

}  // namespace
}  // namespace torva
