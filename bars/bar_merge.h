// One bar interval written in parts: a bar written while still open (at a disconnect,
// at the teardown, or by a process that ended) and continued later, in this store or in
// another one, ends as one record per file covering the whole interval.
//
// Threads: pure functions.
#ifndef TORVA_BARS_BAR_MERGE_H_
#define TORVA_BARS_BAR_MERGE_H_

#include "torva_ctp/records.h"

namespace torva {

// The record of an interval whose earlier part is `earlier` and whose later part is
// `later`: `t` and `o` of the earlier part, `h` and `l` over both, `c` of the later
// part, `v`, `to`, `pc` and `tc` added (the integers wrap like their fields).
KlineData MergeBarParts(const KlineData& earlier, const KlineData& later);

// What a file's last record `last`, of the interval of `bar`, becomes when `bar` is
// written to it. `written` is the state of the same bar (same opening tick) that the
// writer put into that file before, or null when it put none there: only what came
// after it is added.
KlineData MergeIntoLastBar(const KlineData& last, const KlineData& bar,
                           const KlineData* written);

}  // namespace torva

#endif  // TORVA_BARS_BAR_MERGE_H_
