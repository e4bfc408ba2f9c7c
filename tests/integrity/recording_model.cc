/*
 * Replays ticks, clock, modes and fault settings in memory and derives the tick lists, bar records
 * and completed bars to expect from them. Tick caches a volume per key until FlushKey moves it to
 * a file list, and separately passes the tick through a one-tick hold to Count, which grows one
 * segment per period row. WriteSegment turns a segment into the current store's record. Settings
 * and clock have to be set before the tick or flush they concern. FinishTicks and FlushBars go
 * before NewStores, which discards the cache and the open segments.
 */
#include "tests/integrity/recording_model.h"

#include <algorithm>
#include <cstring>

#include "bars/bar_merge.h"
#include "bars/kline_store.h"
#include "bars/period_table.h"

namespace torva::integrity {
namespace {

constexpr int64_t kPerSecond = 10'000'000;

bool IsFileMode(int mode) { return mode >= 2 && mode <= 4; }

// Rounds down to a multiple of `seconds`: 125 s in a 60-second row gives 125 - 5 = 120.
int64_t Bucket(int64_t time_100ns, int seconds) {
  const int64_t s = time_100ns / kPerSecond;
  return s - s % seconds;
}

// The bar of the first `count` ticks of an interval part, as the engine forms it.
KlineData Aggregate(const std::vector<ModelTick>& ticks, size_t count, int seconds) {
  KlineData bar{};
  const ModelTick& first = ticks.front();
  // Needs 1 <= count <= ticks.size().
  const ModelTick& last = ticks[count - 1];
  bar.t = static_cast<uint64_t>(Bucket(first.time_100ns, seconds));
  bar.o = first.price;
  bar.h = bar.l = first.price;
  for (size_t i = 0; i < count; ++i) {
    bar.h = std::max(bar.h, ticks[i].price);
    bar.l = std::min(bar.l, ticks[i].price);
  }
  bar.c = last.price;
  // Volume is cumulative, so the bar takes last minus first: volumes 100, 130, 150 give 50. A
  // one-tick bar has 0 here and in the two differences below.
  bar.v = static_cast<uint64_t>(last.volume - first.volume);
  bar.to = last.turnover - first.turnover;
  bar.pc = static_cast<int32_t>(last.open_interest - first.open_interest);
  bar.tc = static_cast<int32_t>(count);
  return bar;
}

}  // namespace

void RecordingModel::SetModes(int tick_mode, int bar_mode) {
  tick_mode_ = tick_mode;
  bar_mode_ = bar_mode;
}

void RecordingModel::Touched(const std::string& key, std::initializer_list<int> forms) {
  // Splits at the last underscore, so an instrument may itself contain one; the trading day may
  // not.
  const size_t split = key.rfind('_');
  for (const int form : forms) {
    const TickPlace file{form, key.substr(0, split), key.substr(split + 1)};
    if (faults_) {
      may_be_torn_.insert(file);
    } else {
      may_be_torn_.erase(file);
    }
  }
}

void RecordingModel::FlushKey(const std::string& key, int form, bool always) {
  Pending& pending = pending_[key];
  if (pending.volumes.empty()) return;
  if (faults_) {  // maybe written, maybe still pending
    // A failed write of the batch in another form is taken back from that file first.
    Touched(key, {2, 3, 4});
    // The volumes stay pending and `oldest` is not advanced, so a key that is due stays due for
    // the next sweep.
    pending.uncertain = true;
    return;
  }
  // Whether an uncertain key is due now depends on whether its last write under faults
  // landed (that starts its wait anew): only a write every state makes settles it.
  if (pending.uncertain && !always) return;
  const size_t split = key.rfind('_');
  const std::string instrument = key.substr(0, split);
  const std::string day = key.substr(split + 1);
  if (pending.uncertain) {  // the store may hold nothing of the key any more
    for (int64_t volume : pending.volumes) uncertain_ticks_.insert({instrument, day, volume});
    pending.volumes.clear();
    pending.uncertain = false;
    pending.oldest = now_;
    return;
  }
  Touched(key, {form});
  std::vector<int64_t>& file = tick_files_[{form, instrument, day}];
  file.insert(file.end(), pending.volumes.begin(), pending.volumes.end());
  pending.volumes.clear();
  pending.oldest = now_;
}

void RecordingModel::Tick(const ModelTick& tick, bool countable) {
  if (IsFileMode(tick_mode_)) {
    if (flush_seconds_ >= 1) {
      // The sweep runs before the new tick is cached, so that tick is not written by it, and
      // overdue keys of other instruments are written too.
      for (auto& [key, pending] : pending_) {
        if (!pending.volumes.empty() && now_ - pending.oldest >= flush_seconds_ * kPerSecond) {
          FlushKey(key, tick_mode_, false);
        }
      }
    }
    const std::string key = tick.instrument + "_" + tick.trading_day;
    Pending& pending = pending_[key];
    pending.volumes.push_back(tick.volume);
    pending.mode = tick_mode_;
    // The wait runs from the first tick of a batch; later ticks do not extend it.
    if (pending.volumes.size() == 1) pending.oldest = now_;
    if (flush_seconds_ == 0) FlushKey(key, tick_mode_, true);
  }
  if (bar_mode_ <= 0 || !countable) return;
  OpenBars& open = open_[tick.instrument];
  // The next countable tick confirms the held one, whatever the gap between them. Counting it
  // first sets `last` to its time, which the new tick is then measured against.
  if (open.held) {
    Count(open, *open.held);
    open.held.reset();
  }
  constexpr int64_t kDay = 86400 * kPerSecond;
  // A gap of exactly one day, forwards or backwards, still counts.
  if (open.last && tick.time_100ns - *open.last <= kDay && *open.last - tick.time_100ns <= kDay) {
    Count(open, tick);
  } else {
    open.held = tick;
  }
}

void RecordingModel::Count(OpenBars& open, const ModelTick& tick) {
  open.last = tick.time_100ns;
  const auto& rows = PeriodTable();
  for (size_t r = 0; r < rows.size(); ++r) {
    std::optional<Segment>& segment = open.rows[r];
    const int seconds = rows[r].seconds;
    // In a 60-second row, ticks at 119 s and 120 s fall in 60 and 120, so the second closes the
    // bar. The bar is reported as completed even when the bar mode names no file.
    if (segment && Bucket(segment->ticks.front().time_100ns, seconds) !=
                       Bucket(tick.time_100ns, seconds)) {
      const KlineData bar = Aggregate(segment->ticks, segment->ticks.size(), seconds);
      completed_.push_back({BarEventCode(seconds), tick.instrument, bar});
      if (IsFileMode(bar_mode_)) WriteSegment(tick.instrument, r, *segment, bar_mode_);
      segment.reset();
    }
    if (!segment) segment.emplace();
    segment->ticks.push_back(tick);
  }
}

void RecordingModel::WriteSegment(const std::string& instrument, size_t row, Segment& segment,
                                  int form) {
  const size_t count = segment.ticks.size();
  size_t& written = segment.written[static_cast<size_t>(form - 2)];
  // Nothing new since the last write in this form. Otherwise the whole segment is aggregated again
  // from its first tick, so a bar flushed at 5 ticks and completed at 8 ends as one 8-tick record.
  if (written == count) return;
  written = count;
  const PeriodConfig& config = PeriodTable()[row];
  const BarFileKey file{form, row, instrument,
                        row == 0 ? segment.ticks.front().trading_day : std::string()};
  const KlineData bar = Aggregate(segment.ticks, count, config.seconds);
  // Replaces this store's earlier piece; pieces of other stores stay apart until BarFiles merges
  // them.
  parts_[file][bar.t][store_] = bar;
  Attempts& attempts = attempts_[file][bar.t][store_];
  // A fault-free write forgets the earlier states. If A lands and B is then tried under faults,
  // the states are {A, B} with `landed` still true.
  if (!faults_) attempts = Attempts{{}, true};
  attempts.states.push_back(bar);
  if (faults_) tainted_.insert({file, bar.t});
  last_write_faulted_[file] = faults_;
}

void RecordingModel::FinishTicks() {
  for (auto& [key, pending] : pending_) {
    FlushKey(key, IsFileMode(tick_mode_) ? tick_mode_ : pending.mode, true);
  }
  // Then the documents of every key the store has seen are closed.
  for (const auto& [key, pending] : pending_) Touched(key, {3, 4});
}

void RecordingModel::FlushBars() {
  for (auto& [instrument, open] : open_) {
    // Has to come before the writes below, so that the held tick is part of the segments they
    // store.
    if (open.held && !open.last) Count(open, *open.held);
    open.held.reset();
  }
  if (!IsFileMode(bar_mode_)) return;
  for (auto& [instrument, open] : open_) {
    for (size_t r = 0; r < open.rows.size(); ++r) {
      // The segment stays open, so later ticks can extend it and a later write replaces this
      // piece.
      if (open.rows[r]) WriteSegment(instrument, r, *open.rows[r], bar_mode_);
    }
  }
}

void RecordingModel::NewStores() {
  for (const auto& [key, pending] : pending_) {
    const size_t split = key.rfind('_');
    for (int64_t volume : pending.volumes) {
      maybe_ticks_.insert({key.substr(0, split), key.substr(split + 1), volume});
    }
  }
  pending_.clear();
  open_.clear();
  // A new number keeps the next store's pieces from overwriting those already recorded.
  ++store_;
}

std::map<BarFileKey, std::map<uint64_t, KlineData>> RecordingModel::BarFiles() const {
  std::map<BarFileKey, std::map<uint64_t, KlineData>> files;
  for (const auto& [file, intervals] : parts_) {
    for (const auto& [t, by_store] : intervals) {
      std::optional<KlineData> record;
      for (const auto& [store, part] : by_store) {
        // Stores are visited in ascending number. Pieces tried under faults are merged as if they
        // had landed.
        record = record ? MergeBarParts(*record, part) : part;
      }
      files[file][t] = *record;
    }
  }
  return files;
}

bool RecordingModel::PossibleRecord(const BarFileKey& file, uint64_t t,
                                    const KlineData& record) const {
  const auto by_file = attempts_.find(file);
  if (by_file == attempts_.end()) return false;
  const auto by_t = by_file->second.find(t);
  if (by_t == by_file->second.end()) return false;
  // Every record the stores' choices can merge to, store by store; beyond a bound of
  // choices the check gives up (and accepts).
  constexpr size_t kMaxChoices = 4096;
  // Compares bytes, so prices and turnover must match to the last bit.
  const auto same = [](const KlineData& a, const KlineData& b) {
    return std::memcmp(&a, &b, sizeof(a)) == 0;
  };
  std::vector<std::optional<KlineData>> reachable{std::nullopt};
  for (const auto& [store, attempts] : by_t->second) {
    std::vector<std::optional<KlineData>> next;
    for (const auto& so_far : reachable) {
      // With A or B landed from one store and C uncertain from the next, the candidates become A,
      // B, A+C and B+C.
      if (!attempts.landed) next.push_back(so_far);
      for (const KlineData& state : attempts.states) {
        next.push_back(so_far ? MergeBarParts(*so_far, state) : state);
      }
    }
    std::vector<std::optional<KlineData>> unique;
    for (const auto& candidate : next) {
      // Dropping duplicates keeps repeated equal states from multiplying the choices of later
      // stores.
      if (std::none_of(unique.begin(), unique.end(), [&](const auto& u) {
            return u.has_value() == candidate.has_value() && (!u || same(*u, *candidate));
          })) {
        unique.push_back(candidate);
      }
    }
    if (unique.size() > kMaxChoices) return true;
    reachable = std::move(unique);
  }
  // An empty candidate, where no store's write landed, matches no record.
  return std::any_of(reachable.begin(), reachable.end(),
                     [&](const auto& r) { return r && same(*r, record); });
}

size_t RecordingModel::BarCount(const BarFileKey& file) const {
  const auto found = parts_.find(file);
  return found == parts_.end() ? 0 : found->second.size();
}

}  // namespace torva::integrity
