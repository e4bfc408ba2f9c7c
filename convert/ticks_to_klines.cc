#include "convert/ticks_to_klines.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "convert/batch_operations.h"
#include "convert/tick_order.h"
#include "core/host_memory.h"
#include "core/messages.h"

namespace torva {
namespace {

// The bar being built; the first tick's cumulative values are kept to form differences.
class BarBuilder {
 public:
  BarBuilder(const HostLink& host, int64_t period_seconds, std::vector<KlineData>* out)
      : host_(host), period_(static_cast<uint64_t>(period_seconds)), out_(out) {
    prefix_length_ = std::strlen(msg::kConvertTicksOutOfOrderPrefix);
    std::memcpy(text_, msg::kConvertTicksOutOfOrderPrefix, prefix_length_);
  }

  // `t` is the tick's time; the record is read only when the tick is accepted.
  void Add(int64_t t, const TickData& tick) {
    if (t <= last_time_) {
      ReportSkipped(t);
      return;
    }
    last_time_ = t;
    const double price = tick.lp;
    const uint64_t volume = tick.tv;
    const double turnover = tick.tt;
    const uint32_t interest = static_cast<uint32_t>(tick.oi);
    // Accepted times only grow and the open bar holds the previous one, so a time before
    // the open bar's end lies in its bucket; only a new bucket needs the division.
    const uint64_t time = static_cast<uint64_t>(t);  // t >= 0 here
    if (open_ && time < bar_.t) {
      bar_.c = price;
      if (price > bar_.h) bar_.h = price;
      if (price < bar_.l) bar_.l = price;
      ++bar_.tc;
      bar_.v = volume - first_volume_;
      bar_.to = turnover - first_turnover_;
      bar_.pc = static_cast<int32_t>(interest - first_interest_);
      return;
    }
    // The unsigned sum cannot overflow.
    const uint64_t shifted = time + period_;
    const uint64_t bucket_end = shifted - shifted % period_;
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
  // Recorded ticks come two a second, so every other tick is reported: the text is
  // formed in place behind its prefix, and the digits of a time a little after the
  // previous report's are that number's digits plus the difference.
  void ReportSkipped(int64_t t) {
    if (!host_.has_callback()) return;
    if (!StepDigits(t)) {
      digits_end_ = std::to_chars(text_ + prefix_length_, text_ + sizeof(text_) - 1, t).ptr;
      *digits_end_ = '\0';
    }
    shown_time_ = t;
    host_.Message(text_);
  }

  bool StepDigits(int64_t t) {
    if (digits_end_ == nullptr || shown_time_ < 0 || t < shown_time_ ||
        t - shown_time_ > 1'000'000) {
      return false;
    }
    int64_t add = t - shown_time_;
    char* digit = digits_end_;
    while (add > 0) {
      if (digit == text_ + prefix_length_) return false;  // one digit more: format anew
      --digit;
      const int64_t sum = (*digit - '0') + add % 10;
      *digit = static_cast<char>('0' + sum % 10);
      add = add / 10 + sum / 10;
    }
    return true;
  }

  const HostLink& host_;
  const uint64_t period_;
  std::vector<KlineData>* out_;
  int64_t last_time_ = -1;
  bool open_ = false;
  KlineData bar_{};  // t holds the bucket end
  uint64_t first_volume_ = 0;
  double first_turnover_ = 0.0;
  uint32_t first_interest_ = 0;
  size_t prefix_length_ = 0;
  char text_[128];  // the prefix, a signed 64-bit number and the terminator
  char* digits_end_ = nullptr;  // behind the digits in text_, once a report was made
  int64_t shown_time_ = -1;     // the time those digits show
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
  for (int32_t i = 0; i < count; ++i) {
    const TickData& tick = tick_at(i);
    builder.Add(tick.t, tick);
  }
  builder.Finish();
  return !out->empty();
}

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

    std::vector<KlineData> bars;
    bool converted;
    const TickOrder order = OrderTicksByTime(ticks, static_cast<uint32_t>(count));
    if (order.kind == TickOrder::Kind::kInArrayOrder) {
      converted = convertTicksToKline(host, ticks, count, *row, &bars);
    } else {
      BarBuilder builder(host, row->seconds, &bars);
      VisitTicksInOrder(ticks, static_cast<uint32_t>(count), order,
                        [&builder](int64_t t, const TickData& tick) { builder.Add(t, tick); });
      builder.Finish();
      converted = !bars.empty();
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
