// ConvertKlines: bars of a short period merged into bars of a longer one.
//
// The source period is recognised from the first two bar times alone (300, 60 or 5
// seconds); the target is minutes for 300/60-s sources (rounded down to a multiple of
// 5, or capped at 60) and seconds for 5-s sources (rounded down to a multiple of 5).
// Buckets lie on a grid anchored at the first bar; a bar joins the current bucket while
// its t is at most the bucket's end, and one whose t equals the end closes it.
#include <algorithm>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "convert/batch_operations.h"
#include "convert/tdx_format.h"
#include "core/host_memory.h"
#include "core/messages.h"

namespace torva {
namespace {

// Source length in seconds from the first two times, or 0 when none fits.
uint64_t RecogniseSource(uint64_t t0, uint64_t t1) {
  for (uint64_t length : {300u, 60u, 5u}) {
    if (t0 % length == 0 && t1 % length == 0) return length;
  }
  return 0;
}

// Target length in seconds after the adjustment, or 0 when it is not longer than the
// source. Computed in 64 bits: a large target in minutes does not overflow.
uint64_t TargetLength(uint64_t source, int32_t target) {
  int64_t adjusted = target;
  int64_t unit = 60;
  if (source == 300) {
    adjusted -= adjusted % 5;
  } else if (source == 60) {
    adjusted = std::min<int64_t>(adjusted, 60);
  } else {
    adjusted -= adjusted % 5;
    unit = 1;
  }
  if (adjusted <= 0) return 0;
  const uint64_t length = static_cast<uint64_t>(adjusted * unit);
  return length > source ? length : 0;
}

// The bucket being filled. MergeBars keeps it in a local whose address is never taken,
// so its fields live in registers rather than in memory that every merge would load
// and store again; it becomes a record only when the bucket is complete.
struct Bucket {
  double o = 0, h = 0, l = 0, c = 0;
  uint64_t v = 0;
  double to = 0;
  uint32_t pc = 0;
  int32_t tc = 0;

  void Open(const KlineData& bar) {
    o = bar.o;
    h = bar.h;
    l = bar.l;
    c = bar.c;
    v = bar.v;
    to = bar.to;
    pc = static_cast<uint32_t>(bar.pc);
    tc = bar.tc;
  }
  void Merge(const KlineData& bar) {
    if (bar.h > h) h = bar.h;
    if (bar.l < l) l = bar.l;
    c = bar.c;
    v += bar.v;
    to += bar.to;
    pc += static_cast<uint32_t>(bar.pc);
    tc = bar.tc == tdx::kTickCountMarker
             ? tdx::kTickCountMarker
             : static_cast<int32_t>(static_cast<uint32_t>(tc) + static_cast<uint32_t>(bar.tc));
  }
  KlineData Bar(uint64_t end) const {
    return KlineData{end, o, h, l, c, v, to, static_cast<int32_t>(pc), tc};
  }
};

// Bars ahead of the one merged whose cache line is asked for (16 KB). The bars are read
// once, front to back, a cache line each; the processor's own prefetching stays within a
// page and starts over at every new one, where the merge would otherwise wait.
constexpr int32_t kReadAhead = 256;

// The merge proper: hands every result bar to `collect`, in order.
template <typename Collect>
void MergeBars(const KlineData* bars, int32_t count, uint64_t period, Collect&& collect) {
  uint64_t start = bars[0].t - bars[0].t % period;
  Bucket current;
  bool filled = false;
  for (int32_t i = 0; i < count; ++i) {
    __builtin_prefetch(&bars[count - i > kReadAhead ? i + kReadAhead : count - 1]);
    const KlineData& bar = bars[i];
    const uint64_t end = start + period;
    if (bar.t <= end) {
      if (filled) {
        current.Merge(bar);
      } else {
        current.Open(bar);
        filled = true;
      }
      if (bar.t == end) {
        collect(current.Bar(end));
        filled = false;
        start = end;
      }
    } else {
      if (filled) collect(current.Bar(end));
      const uint64_t offset = bar.t - start;
      start += offset - offset % period;
      current.Open(bar);
      filled = true;
    }
  }
  if (filled) collect(current.Bar(start + period));
}

}  // namespace

int32_t ConvertKlines(const HostLink& host, const KlineData* bars, int32_t count,
                      int32_t target, KlineData** out) {
  if (bars == nullptr || count <= 0 || target <= 0) {
    host.Message(msg::kConvertBarsInvalidArgs);
    return 0;
  }
  if (count < 2) {
    host.Message(msg::kConvertBarsTooFew);
    return 0;
  }
  if (out == nullptr) {
    host.Message(msg::kBatchResultPointerNull);
    return 0;
  }
  const uint64_t source = RecogniseSource(bars[0].t, bars[1].t);
  if (source == 0) {
    host.Message(msg::kConvertBarsSourceUnknown);
    return 0;
  }
  const uint64_t period = TargetLength(source, target);
  if (period == 0) {
    host.Message(msg::kConvertBarsTargetInvalid);
    return 0;
  }

  try {
    // Every result bar is opened by a source bar, so `count` bounds the result. The bars
    // are collected in host memory of that bound, of which only the part written is
    // ever touched, and handed over as they are when they fill it; otherwise copied
    // once into an exactly sized array. Without such a block they go to a growable list.
    HostArray<KlineData> block(
        AllocateUninitializedForHost<KlineData>(static_cast<size_t>(count)));
    std::vector<KlineData> list;
    size_t n = 0;
    if (block != nullptr) {
      KlineData* next = block.get();
      MergeBars(bars, count, period, [&next](const KlineData& bar) { *next++ = bar; });
      n = static_cast<size_t>(next - block.get());
    } else {
      MergeBars(bars, count, period, [&list](const KlineData& bar) { list.push_back(bar); });
      n = list.size();
    }
    if (block != nullptr && n == static_cast<size_t>(count)) {
      *out = block.release();
      return static_cast<int32_t>(n);
    }
    KlineData* result = AllocateUninitializedForHost<KlineData>(n);
    *out = result;
    if (result == nullptr) {
      host.Message(msg::kConvertBarsAllocFailed);
      return 0;
    }
    const KlineData* from = block != nullptr ? block.get() : list.data();
    std::copy(from, from + n, result);
    return static_cast<int32_t>(n);
  } catch (const std::bad_alloc&) {
    // The working list could not grow: the same outcome as a failed result array.
    *out = nullptr;
    host.Message(msg::kConvertBarsAllocFailed);
    return 0;
  }
}

}  // namespace torva
