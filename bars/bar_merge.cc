#include "bars/bar_merge.h"

#include <cstdint>

namespace torva {
namespace {

int32_t WrappingAdd(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

int32_t WrappingSub(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

}  // namespace

KlineData MergeBarParts(const KlineData& earlier, const KlineData& later) {
  KlineData merged = earlier;
  if (later.h > merged.h) merged.h = later.h;
  if (later.l < merged.l) merged.l = later.l;
  merged.c = later.c;
  merged.v = earlier.v + later.v;
  merged.to = earlier.to + later.to;
  merged.pc = WrappingAdd(earlier.pc, later.pc);
  merged.tc = WrappingAdd(earlier.tc, later.tc);
  return merged;
}

KlineData MergeIntoLastBar(const KlineData& last, const KlineData& bar,
                           const KlineData* written) {
  if (written == nullptr) return MergeBarParts(last, bar);
  // Prices over the whole bar already cover the written part; only the totals that
  // came after it are new to the file.
  KlineData rest = bar;
  rest.v = bar.v - written->v;
  rest.to = bar.to - written->to;
  rest.pc = WrappingSub(bar.pc, written->pc);
  rest.tc = WrappingSub(bar.tc, written->tc);
  return MergeBarParts(last, rest);
}

}  // namespace torva
