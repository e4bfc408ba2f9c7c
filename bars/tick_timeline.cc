/*
 * Settles the held tick first, then judges the new one against the last counted time, which a
 * confirmed held tick has just moved.
 */
#include "bars/tick_timeline.h"

#include <utility>

namespace torva {

TickTimeline::Verdict TickTimeline::Admit(const CThostFtdcDepthMarketDataField& tick,
                                          int64_t time) {
  Verdict verdict;
  if (held_) {
    const int64_t held_time = held_->time;
    const bool confirmed =
        held_forward_ ? time >= held_time - kMaxGap : time <= held_time + kMaxGap;
    if (confirmed) {
      verdict.held = !held_forward_ ? Verdict::Held::kCountRestart : Verdict::Held::kCount;
      // So after a three-day jump, a tick one second later confirms the held one and counts at
      // once.
      last_ = held_time;
    } else {
      verdict.held = Verdict::Held::kDrop;
    }
    verdict.held_tick = std::move(held_);
    // Moving from an optional leaves it engaged, so it must be emptied explicitly.
    held_.reset();
  }
  if (last_ && time <= *last_ + kMaxGap && time >= *last_ - kMaxGap) {
    verdict.count_tick = true;
    last_ = time;
  } else {
    held_forward_ = !last_ || time > *last_;
    held_ = HeldTick{tick, time};
  }
  return verdict;
}

std::optional<std::pair<TickTimeline::HeldTick, bool>> TickTimeline::Settle() {
  if (!held_) return std::nullopt;
  const bool count = !last_;
  std::pair<HeldTick, bool> result{std::move(*held_), count};
  held_.reset();
  // A first tick counted here becomes the reference for later ones.
  if (count) last_ = result.first.time;
  return result;
}

}  // namespace torva
