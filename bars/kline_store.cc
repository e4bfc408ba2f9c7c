/*
 * Turns a stream of ticks into bars per instrument and period, hands finished bars to the host and
 * files them. UpdateKlines reads the tick's time, asks the instrument's timeline which ticks to
 * count, and CountTick applies those to each period row. Finished bars are copied out under the
 * mutex, sent to the host with it released, then filed under it again. FlushKlines writes bars
 * that are still open; the `written` copies tell later appends what a file already holds.
 */
#include "bars/kline_store.h"

#include <cstring>
#include <optional>

#include "bars/kline_binary_file.h"
#include "core/host_memory.h"
#include "core/messages.h"
#include "core/vendor_text.h"
#include "torva_ctp/host_callback.h"

namespace torva {
namespace {

// A vendor text field as a message piece: the whole field, control characters as '?'.
template <size_t N>
std::string PrintableField(const char (&field)[N]) {
  return PrintableText(VendorText(field, FieldEnd::kWhole));
}

}  // namespace

int32_t BarEventCode(int32_t seconds) {
  switch (seconds) {
    case 5: return kEventBar5s;
    case 60: return kEventBar60s;
    case 300: return kEventBar300s;
    default: return 0;
  }
}

KlineStore::KlineStore(const SessionSettings& settings, const HostLink& host, FileSystem& files)
    : settings_(settings), host_(host), files_(files), xml_(files), json_(files) {}

void KlineStore::UpdateKlines(const CThostFtdcDepthMarketDataField* tick) {
  if (tick == nullptr) return;
  try {
    const InstrumentArg instrument(VendorText(tick->InstrumentID, FieldEnd::kLastButOne));
    // CountTick adds at most one bar per period row and can run twice below, so kMaxCompleted must
    // be at least twice the number of rows.
    CompletedBar completed[kMaxCompleted];
    size_t count = 0;
    {
      MutexLock lock(&mutex_);
      const std::optional<int64_t> time = clock_.TickTime100ns(*tick);
      if (!time.has_value()) {
        NoteSkipped(SkipReason::kUnreadableTime, *tick);
        return;
      }
      key_.assign(instrument.view());
      InstrumentBars& bars = open_bars_[key_];
      TickTimeline::Verdict verdict = bars.timeline.Admit(*tick, *time);
      using Held = TickTimeline::Verdict::Held;
      if (verdict.held == Held::kDrop) {
        NoteSkipped(SkipReason::kTimeJump, verdict.held_tick->tick);
      } else if (verdict.held != Held::kNone) {
        // A held tick is counted before the current one, so that it goes into the bars first.
        CountTick(bars, verdict.held_tick->tick, verdict.held_tick->time,
                  verdict.held == Held::kCountRestart, completed, &count);
      }
      if (verdict.count_tick) CountTick(bars, *tick, *time, false, completed, &count);
    }
    if (count == 0) return;
    const std::string instrument_text(instrument.view());
    for (size_t i = 0; i < count; ++i) {
      SendBar(*completed[i].row, instrument, completed[i].record);
      // Taken anew for each bar, so other ticks may be counted in between; `completed` holds
      // copies and is not affected by them.
      MutexLock lock(&mutex_);
      FileCompleted(completed[i], instrument_text);
    }
  } catch (...) {
    // Only memory exhaustion can get here; the tick is lost for the bars, the feed
    // goes on.
  }
}

void KlineStore::CountTick(InstrumentBars& bars, const CThostFtdcDepthMarketDataField& tick,
                           int64_t tick_time, bool restart, CompletedBar* completed,
                           size_t* count) {
  const int64_t seconds_of_tick = tick_time / kTicksPerSecond;
  const auto& rows = PeriodTable();
  for (size_t r = 0; r < rows.size(); ++r) {
    const PeriodConfig& row = rows[r];
    KlineState& state = bars.rows[r];
    // Rounds down to a multiple of the row's length: second 32407 in a 5-second row gives 32405.
    const int64_t bucket = (seconds_of_tick - seconds_of_tick % row.seconds) * kTicksPerSecond;
    if (!state.open) {
      OpenBar(state, bucket, tick);
    } else if (restart ||
               tick_time >= state.start + static_cast<int64_t>(row.seconds) * kTicksPerSecond) {
      CompletedBar& done = completed[(*count)++];
      // Read after CountTick has returned, so the table behind PeriodTable() must stay in place.
      done.row = &row;
      done.record = BarRecord(state);
      // The record, trading day and `written` must be copied before OpenBar overwrites them.
      std::memcpy(done.trading_day, state.trading_day, sizeof(done.trading_day));
      done.written = state.written;
      OpenBar(state, bucket, tick);
    } else {
      UpdateBar(state, tick);
    }
  }
}

void KlineStore::SendBar(const PeriodConfig& row, const InstrumentArg& instrument,
                         const KlineData& record) const {
  if (!host_.has_callback()) return;
  KlineData* copy = CopyForHost(record);
  if (copy == nullptr) return;  // no memory: the host cannot be handed the bar
  // After a successful Send the copy belongs to the host and must not be touched here; otherwise
  // it is still ours to free.
  if (!host_.Send(BarEventCode(row.seconds), 0, instrument.arg(),
                  reinterpret_cast<TorvaArg>(copy))) {
    ReleaseHostMemory(copy);  // the callback went away meanwhile
  }
}

bool KlineStore::AppendByMode(int32_t mode, const PeriodConfig& row,
                              const std::string& instrument, const char* trading_day,
                              const KlineData& record, const KlineData* written) {
  const std::string data_path = settings_.DataPath();
  switch (mode) {
    case 2:
      return AppendKlineBinary(data_path, host_, row, instrument, trading_day, record, written,
                               files_);
    case 3: return xml_.Append(data_path, host_, row, instrument, trading_day, record, written);
    case 4: return json_.Append(data_path, host_, row, instrument, trading_day, record, written);
    default: return false;
  }
}

void KlineStore::FileCompleted(const CompletedBar& bar, const std::string& instrument) {
  const int32_t mode = settings_.bar_save_mode.load();
  if (mode < 2 || mode > 4) return;
  // Modes 2, 3 and 4 map to indexes 0, 1 and 2. Each form has its own copy, so after a change of
  // mode the new form does not rely on what another file received.
  const std::optional<KlineData>& written = bar.written[static_cast<size_t>(mode - 2)];
  AppendByMode(mode, *bar.row, instrument, bar.trading_day, bar.record,
               written ? &*written : nullptr);
}

void KlineStore::NoteSkipped(SkipReason reason, const CThostFtdcDepthMarketDataField& tick) {
  ++skipped_;
  constexpr uint64_t kNamedSkips = 10;
  if (skipped_ <= kNamedSkips) {
    // Marks these skips as reported, so that a flush does not announce them again.
    reported_ = skipped_;
    host_.Message((reason == SkipReason::kUnreadableTime ? msg::kBarTickTimeInvalidPrefix
                                                          : msg::kBarTickTimeJumpPrefix) +
                  PrintableField(tick.InstrumentID) + msg::kBarTickTimeInvalidDaySep +
                  PrintableField(tick.TradingDay) + msg::kBarTickTimeInvalidTimeSep +
                  PrintableField(tick.UpdateTime));
    return;
  }
  // After the first ten, only the total is reported, at 100, 1000 and so on: for 11 to 100 skips
  // the loop stops at 100, which equals the count only at the hundredth. The division keeps the
  // multiplication from overflowing.
  uint64_t power = kNamedSkips;
  while (power < skipped_ && power <= UINT64_MAX / 10) power *= 10;
  if (power == skipped_) ReportSkippedCount();
}

void KlineStore::ReportSkippedCount() {
  if (reported_ == skipped_) return;
  reported_ = skipped_;
  host_.Message(msg::kBarTicksSkippedCountPrefix + std::to_string(skipped_));
}

void KlineStore::FlushKlines() {
  try {
    MutexLock lock(&mutex_);
    const int32_t mode = settings_.bar_save_mode.load();
    const auto& rows = PeriodTable();
    for (auto& [instrument, bars] : open_bars_) {
      // Settled before the mode check, so a held tick is counted or reported even when no file is
      // written.
      if (auto held = bars.timeline.Settle()) {
        if (held->second) {
          // Nothing was counted before it, so it only opens bars.
          CompletedBar completed[kMaxCompleted];
          size_t count = 0;
          CountTick(bars, held->first.tick, held->first.time, false, completed, &count);
        } else {
          NoteSkipped(SkipReason::kTimeJump, held->first.tick);
        }
      }
      if (mode < 2 || mode > 4) continue;
      const size_t form = static_cast<size_t>(mode - 2);
      for (size_t r = 0; r < rows.size(); ++r) {
        KlineState& state = bars.rows[r];
        if (!state.open) continue;
        const KlineData record = BarRecord(state);
        std::optional<KlineData>& written = state.written[form];
        // Skips a bar that has not changed since its last write. Comparing bytes also treats an
        // unchanged NaN as equal, which == would not.
        if (written && std::memcmp(&*written, &record, sizeof(record)) == 0) continue;
        if (AppendByMode(mode, rows[r], instrument, state.trading_day, record,
                         written ? &*written : nullptr)) {
          // Set only after a successful append; after a failure the old value stays and the next
          // flush tries again from it. The bar stays open and goes on taking ticks.
          written = record;
        }
      }
    }
    ReportSkippedCount();
  } catch (...) {
    // Only memory exhaustion can get here; the remaining bars are not flushed.
  }
}

}  // namespace torva
