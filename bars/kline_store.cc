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

KlineStore::KlineStore(const SessionSettings& settings, const HostLink& host)
    : settings_(settings), host_(host) {}

void KlineStore::UpdateKlines(const CThostFtdcDepthMarketDataField* tick) {
  if (tick == nullptr) return;
  try {
    const InstrumentArg instrument(VendorText(tick->InstrumentID, FieldEnd::kLastButOne));
    CompletedBar completed[std::tuple_size_v<PeriodRows>];
    int count = 0;
    bool readable = true;
    {
      MutexLock lock(&mutex_);
      const std::optional<int64_t> time = clock_.TickTime100ns(*tick);
      if (time.has_value()) {
        UpdateLocked(*tick, instrument.view(), *time, completed, &count);
      } else {
        readable = false;
      }
    }
    if (!readable) return ReportBadTime(*tick);
    if (count == 0) return;
    const std::string instrument_text(instrument.view());
    for (int i = 0; i < count; ++i) {
      SendBar(*completed[i].row, instrument, completed[i].record);
      MutexLock lock(&mutex_);
      AppendByMode(completed[i], instrument_text);
    }
  } catch (...) {
    // Only memory exhaustion can get here; the tick is lost for the bars, the feed
    // goes on.
  }
}

void KlineStore::UpdateLocked(const CThostFtdcDepthMarketDataField& tick,
                              std::string_view instrument, int64_t tick_time,
                              CompletedBar* completed, int* count) {
  const int64_t seconds_of_tick = tick_time / kTicksPerSecond;
  key_.assign(instrument);
  auto entry = open_bars_.find(key_);
  const bool first_tick = entry == open_bars_.end();
  if (first_tick) entry = open_bars_.emplace(key_, RowBars{}).first;
  const auto& rows = PeriodTable();
  for (size_t r = 0; r < rows.size(); ++r) {
    const PeriodConfig& row = rows[r];
    KlineState& state = entry->second[r];
    const auto bucket = [&] {
      return (seconds_of_tick - seconds_of_tick % row.seconds) * kTicksPerSecond;
    };
    if (first_tick) {
      OpenBar(state, bucket(), tick);
    } else if (tick_time >= state.start + static_cast<int64_t>(row.seconds) * kTicksPerSecond) {
      CompletedBar& done = completed[(*count)++];
      done.row = &row;
      done.record = BarRecord(state);
      std::memcpy(done.trading_day, state.trading_day, sizeof(done.trading_day));
      OpenBar(state, bucket(), tick);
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
  if (!host_.Send(BarEventCode(row.seconds), 0, instrument.arg(),
                  reinterpret_cast<TorvaArg>(copy))) {
    ReleaseHostMemory(copy);  // the callback went away meanwhile
  }
}

void KlineStore::AppendByMode(const CompletedBar& bar, const std::string& instrument) {
  const int32_t mode = settings_.bar_save_mode.load();
  if (mode < 2 || mode > 4) return;
  const std::string data_path = settings_.DataPath();
  switch (mode) {
    case 2:
      AppendKlineBinary(data_path, host_, *bar.row, instrument, bar.trading_day, bar.record);
      break;
    case 3:
      xml_.Append(data_path, host_, *bar.row, instrument, bar.trading_day, bar.record);
      break;
    case 4:
      json_.Append(data_path, host_, *bar.row, instrument, bar.trading_day, bar.record);
      break;
  }
}

void KlineStore::ReportBadTime(const CThostFtdcDepthMarketDataField& tick) const {
  host_.Message(msg::kBarTickTimeInvalidPrefix + PrintableField(tick.InstrumentID) +
                msg::kBarTickTimeInvalidDaySep + PrintableField(tick.TradingDay) +
                msg::kBarTickTimeInvalidTimeSep + PrintableField(tick.UpdateTime));
}

void KlineStore::FlushKlines() {
  try {
    MutexLock lock(&mutex_);
    const std::string data_path = settings_.DataPath();
    const auto& rows = PeriodTable();
    for (const auto& [instrument, bars] : open_bars_) {
      for (size_t r = 0; r < rows.size(); ++r) {
        if (!bars[r].open) continue;
        AppendKlineBinary(data_path, host_, rows[r], instrument, "", BarRecord(bars[r]));
      }
    }
  } catch (...) {
    // Only memory exhaustion can get here; the remaining bars are not flushed.
  }
}

}  // namespace torva
