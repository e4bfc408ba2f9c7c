#include "dispatch/scratch_arena.h"

namespace torva {

thread_local ScratchArena* ScratchArena::current_ = nullptr;

}  // namespace torva
