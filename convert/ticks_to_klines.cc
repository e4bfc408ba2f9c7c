#include "convert/ticks_to_klines.h"

#include <algorithm>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "convert/batch_operations.h"
#include "core/host_memory.h"
#include "core/messages.h"

namespace torva {
namespace {

// The bar being built; the first tick's cumulative values are kept to form differences.
class BarBuilder {
 public:
  BarBuilder(const HostLink& host, int64_t period_seconds, std::vector<KlineData>* out)
      : host_(host), period_(static_cast<uint64_t>(period_seconds)), out_(out) {}

  void Add(const TickData& tick) {
    const int64_t t = tick.t;
    if (t <= last_time_) {
      if (host_.has_callback()) {
        host_.Message(std::string(msg::kConvertTicksOutOfOrderPrefix) + std::to_string(t));
      }
      return;
    }
    last_time_ = t;
    // t >= 0 here, so the unsigned sum cannot overflow.
    const uint64_t shifted = static_cast<uint64_t>(t) + period_;
    const uint64_t bucket_end = shifted - shifted % period_;
    const double price = tick.lp;
    const uint64_t volume = tick.tv;
    const double turnover = tick.tt;
    const uint32_t interest = static_cast<uint32_t>(tick.oi);
    if (open_ && bucket_end == bar_.t) {
      bar_.c = price;
      if (price > bar_.h) bar_.h = price;
      if (price < bar_.l) bar_.l = price;
      ++bar_.tc;
      bar_.v = volume - first_volume_;
      bar_.to = turnover - first_turnover_;
      bar_.pc = static_cast<int32_t>(interest - first_interest_);
      return;
    }
    if (open_) out_->push_back(bar_);
    open_ = true;
    bar_ = KlineData{bucket_end, price, price, price, price, 0, 0.0, 0, 1};
    first_volume_ = volume;
    first_turnover_ = turnover;
    first_interest_ = interest;
  }

  void Finish() {
    if (open_) out_->push_back(bar_);
    open_ = false;
  }

 private:
  const HostLink& host_;
  const uint64_t period_;
  std::vector<KlineData>* out_;
  int64_t last_time_ = -1;
  bool open_ = false;
  KlineData bar_{};  // t holds the bucket end
  uint64_t first_volume_ = 0;
  double first_turnover_ = 0.0;
  uint32_t first_interest_ = 0;
};

template <typename TickAt>
bool Convert(const HostLink& host, bool ticks_present, int32_t count, const PeriodConfig& period,
             std::vector<KlineData>* out, TickAt tick_at) {
  if (!ticks_present || count <= 0 || period.seconds <= 0) {
    host.Message(msg::kConvertTicksInvalidArgs);
    return false;
  }
  out->clear();
  BarBuilder builder(host, period.seconds, out);
  for (int32_t i = 0; i < count; ++i) builder.Add(tick_at(i));
  builder.Finish();
  return !out->empty();
}

// A tick's time and its position in the caller's array: sorting these by (t, index)
// is the stable order by t.
struct TickKey {
  int64_t t;
  uint32_t index;
};

}  // namespace

bool convertTicksToKline(const HostLink& host, const TickData* ticks, int32_t count,
                         const PeriodConfig& period, std::vector<KlineData>* out) {
  return Convert(host, ticks != nullptr, count, period, out,
                 [ticks](int32_t i) -> const TickData& { return ticks[i]; });
}

bool convertTicksToKline(const HostLink& host, const TickData* const* ticks, int32_t count,
                         const PeriodConfig& period, std::vector<KlineData>* out) {
  return Convert(host, ticks != nullptr, count, period, out,
                 [ticks](int32_t i) -> const TickData& { return *ticks[i]; });
}

int32_t DataTicksToKlines(const HostLink& host, const char* period, const TickData* ticks,
                          int32_t count, KlineData** out) {
  if (out == nullptr) {
    host.Message(msg::kBatchResultPointerNull);
    return 0;
  }
  *out = nullptr;
  if (period == nullptr || period[0] == '\0') {
    host.Message(msg::kDataTicksPeriodEmpty);
    return 0;
  }
  if (count <= 0) {
    host.Message(msg::kDataTicksCountNotPositive);
    return 0;
  }
  if (ticks == nullptr) {
    host.Message(msg::kDataTicksArrayNull);
    return 0;
  }
  try {
    const PeriodConfig* row = FindPeriodConfig(period);
    if (row == nullptr) {
      host.Message(std::string(msg::kTicksToBarsPeriodUnsupportedPrefix) + period);
      return 0;
    }
    if (row->seconds <= 0) {
      host.Message(std::string(msg::kDataTicksPeriodNotPositivePrefix) +
                   std::to_string(row->seconds));
      return 0;
    }

    // Recorded ticks usually arrive ordered; only out-of-order input pays for a sort.
    std::vector<KlineData> bars;
    bool converted;
    const bool ordered = std::is_sorted(
        ticks, ticks + count, [](const TickData& a, const TickData& b) { return a.t < b.t; });
    if (ordered) {
      converted = convertTicksToKline(host, ticks, count, *row, &bars);
    } else {
      std::vector<TickKey> keys(static_cast<size_t>(count));
      for (int32_t i = 0; i < count; ++i) keys[i] = TickKey{ticks[i].t, static_cast<uint32_t>(i)};
      std::sort(keys.begin(), keys.end(), [](const TickKey& a, const TickKey& b) {
        return a.t != b.t ? a.t < b.t : a.index < b.index;
      });
      converted = Convert(host, true, count, *row, &bars, [&](int32_t i) -> const TickData& {
        return ticks[keys[static_cast<size_t>(i)].index];
      });
    }
    if (!converted || bars.empty()) {
      host.Message(msg::kTicksToBarsEmpty);
      return 0;
    }

    const size_t n = bars.size();
    KlineData* result = AllocateForHost<KlineData>(n);
    if (result == nullptr) {
      host.Message(msg::kDataTicksAllocFailed);
      return 0;
    }
    std::copy(bars.begin(), bars.end(), result);
    std::string success;
    try {
      success = std::string(msg::kDataTicksSuccessPrefix) + period +
                msg::kDataTicksSuccessCountSep + std::to_string(n) +
                msg::kDataTicksSuccessTickCountSep + std::to_string(count) +
                msg::kDataTicksSuccessSuffix;
    } catch (...) {
      ReleaseHostMemory(result);
      throw;
    }
    *out = result;
    host.Message(success);
    return static_cast<int32_t>(n);
  } catch (const std::exception& e) {
    host.Message(std::string(msg::kDataTicksExceptionPrefix) + e.what());
  } catch (...) {
    host.Message(msg::kDataTicksUnknownException);
  }
  return 0;
}

}  // namespace torva
