/*
 * Produces market events in time order, one instrument at a time within each 500 ms slot. Settle
 * moves the pair (slot_, index_) to the next instrument that is in session; Peek reports that
 * slot, and Next has Fill build the event and then steps past it. Fill advances the instrument's
 * own walk, calling StartDay first when the trading day has changed. Prices are held as whole
 * ticks and become doubles only through Price, so the walk itself gathers no rounding error.
 */
#include "synthetic_market.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "byte_codec.h"
#include "trading_calendar.h"

namespace ctpsim {
namespace {

// Longest stretch searched for the next trading minute (a long weekend and more).
constexpr SimTime kSearchLimit = 10 * kMsPerDay;

std::uint64_t HashCode(const std::string& code) {
  std::uint64_t h = 1469598103934665603ull;  // FNV-1a
  for (unsigned char c : code) h = (h ^ c) * 1099511628211ull;
  return h;
}

template <std::size_t N>
void CopyText(char (&field)[N], const std::string& text) {
  // At most N - 1 bytes are copied, so longer text is cut and the field stays zero-terminated.
  std::memset(field, 0, N);
  std::memcpy(field, text.data(), std::min(text.size(), N - 1));
}

// CopyText into a field already all zero.
template <std::size_t N>
void PutText(char (&field)[N], const std::string& text) {
  std::memcpy(field, text.data(), std::min(text.size(), N - 1));
}

}  // namespace

SyntheticMarket::SyntheticMarket(std::vector<std::string> instruments, std::uint64_t seed,
                                 SimTime start)
    : codes_(std::move(instruments)) {
  for (const std::string& code : codes_) {
    Instrument s;
    s.code = code;
    s.terms = LookupProduct(code);
    // A tick of 0.02 becomes 20 thousandths. The minimum of 1 keeps later divisions by tick_milli
    // away from zero.
    s.tick_milli = std::max<std::int64_t>(1, std::llround(s.terms.price_tick * 1000));
    s.tick_units = s.tick_milli % 1000 == 0 ? s.tick_milli / 1000 : 0;
    // CZCE quotes the average per unit, the other exchanges per contract value.
    s.average_divisor = s.terms.exchange == "CZCE" ? s.terms.multiplier : 1;
    // The seed depends on the code and not on its place in the list, so adding other instruments
    // leaves this one's random sequence unchanged.
    s.rng.Seed(seed ^ HashCode(code));
    states_.push_back(std::move(s));
  }
  // Rounds start up to a multiple of 500: 1 becomes 500, and 500 stays 500.
  slot_ = (start + kTickCadenceMs - 1) / kTickCadenceMs * kTickCadenceMs;
}

std::int64_t SyntheticMarket::SlotTradingDay(SimTime t) {
  if (t != trading_day_slot_) {
    slot_trading_day_ = TradingDayOf(t);
    trading_day_slot_ = t;
  }
  return slot_trading_day_;
}

// Returns false when there are no instruments or none trades within the search limit. Once
// settled_ is set, repeated calls return at once until Next clears it.
bool SyntheticMarket::Settle() {
  if (states_.empty()) return false;
  if (settled_) return true;
  const SimTime limit = slot_ + kSearchLimit;
  while (slot_ < limit) {
    for (; index_ < states_.size(); ++index_) {
      if (IsTradingTime(states_[index_].terms.hours, slot_)) {
        settled_ = true;
        return true;
      }
    }
    index_ = 0;
    slot_ += kTickCadenceMs;
    // Closed for everyone at this slot: jump minute by minute to the next open one.
    bool any = false;
    for (const Instrument& s : states_) any = any || IsTradingTime(s.terms.hours, slot_);
    while (!any && slot_ < limit) {
      // Goes to the start of the next whole minute. The product table gives session times in whole
      // minutes, so no opening is jumped over.
      slot_ = (slot_ / kMsPerMinute + 1) * kMsPerMinute;
      for (const Instrument& s : states_) any = any || IsTradingTime(s.terms.hours, slot_);
    }
  }
  return false;
}

bool SyntheticMarket::Peek(SimTime* time) {
  if (!Settle()) return false;
  *time = slot_;
  return true;
}

bool SyntheticMarket::Next(MarketEvent* event) {
  if (!Settle()) return false;
  Fill(&states_[index_], slot_, event);
  event->instrument = static_cast<int>(index_);
  ++index_;
  // index_ has moved on, so the new pair must be tested before it is used.
  settled_ = false;
  return true;
}

void SyntheticMarket::StartDay(Instrument* s, std::int64_t trading_day) {
  if (s->day < 0) {
    // First day: settle near the product's usual level.
    const std::int64_t base = std::llround(s->terms.base_price * 1000) / s->tick_milli;
    // The first price lies within about 5% of the base. For rb, base is 3500 ticks and spread 175,
    // so last falls in 3325..3675.
    const std::int64_t spread = std::max<std::int64_t>(1, base / 20);
    s->last = base - spread + Draw(s->rng, 2 * spread + 1);
    s->pre_settlement = Price(*s, s->last);
    s->pre_close = s->pre_settlement;
    s->pre_open_interest = static_cast<double>(100000 + Draw(s->rng, 200000));
  } else {
    // Turnover includes the multiplier, so dividing by volume and multiplier gives the average
    // price. With no volume the last price stands in, which avoids dividing by zero.
    const double average = s->volume > 0 ? s->turnover / s->volume / s->terms.multiplier
                                         : Price(*s, s->last);
    const std::int64_t settle =
        std::llround(average * 1000 / static_cast<double>(s->tick_milli));
    s->pre_settlement = Price(*s, settle);
    s->pre_close = Price(*s, s->last);
    s->pre_open_interest = s->open_interest;
  }
  const double settle_ticks = s->pre_settlement * 1000 / static_cast<double>(s->tick_milli);
  // Both limits round inward to whole ticks: a settlement of 3333 ticks at 0.07 gives 3566.31 and
  // 3099.69, hence 3566 and 3100.
  s->upper = static_cast<std::int64_t>(std::floor(settle_ticks * (1 + s->terms.limit_ratio)));
  s->lower = static_cast<std::int64_t>(std::ceil(settle_ticks * (1 - s->terms.limit_ratio)));
  // The limits centre on the settlement and not on the last price, so the old close may lie
  // outside them.
  s->last = std::clamp(s->last, s->lower, s->upper);
  s->day = trading_day;
  s->volume = 0;
  s->turnover = 0;
  s->open_interest = s->pre_open_interest;
  s->traded_today = false;
}

// Returns a reference into the cache, which the next call with another value overwrites; callers
// copy the text right away.
const std::string& SyntheticMarket::Formatted(FormattedText* cache, std::int64_t value,
                                              std::string (*format)(std::int64_t)) {
  if (!cache->valid || cache->value != value) {
    cache->text = format(value);
    cache->value = value;
    cache->valid = true;
  }
  return cache->text;
}

// The order and number of draws fix the sequence for a seed. Adding, removing or moving a Draw
// changes the prices that follow.
void SyntheticMarket::Fill(Instrument* s, SimTime t, MarketEvent* event) {
  const std::int64_t trading_day = SlotTradingDay(t);
  // Must come before the walk step, which needs the new day's limits and cleared totals.
  if (trading_day != s->day) StartDay(s, trading_day);

  // One step of the walk: down, unchanged or up by one tick, within the limits.
  const std::int64_t r = Draw(s->rng, 100);
  const int move = r < 30 ? -1 : (r < 70 ? 0 : 1);
  s->last = std::clamp(s->last + move, s->lower, s->upper);
  const int traded = static_cast<int>(Draw(s->rng, 21));
  s->volume += traded;
  s->turnover += traded * Price(*s, s->last) * s->terms.multiplier;
  // Draw gives 0..2 * traded, so the change lies in -traded..traded. The + 1 also keeps the range
  // above zero when nothing traded.
  const double oi_change = static_cast<double>(Draw(s->rng, 2 * traded + 1) - traded);
  s->open_interest = std::max(0.0, s->open_interest + oi_change);
  if (!s->traded_today) {
    // The day's first tick sets open, high and low even if its traded volume is 0.
    s->open = s->high = s->low = s->last;
    s->traded_today = true;
  }
  s->high = std::max(s->high, s->last);
  s->low = std::min(s->low, s->last);

  CThostFtdcDepthMarketDataField& d = event->tick;
  // PutText writes no terminator of its own and relies on this clearing.
  wire::ClearBytes(&d, sizeof(d));
  event->time = t;
  PutText(d.TradingDay, Formatted(&trading_day_text_, trading_day, &FormatDate));
  PutText(d.ActionDay, Formatted(&action_day_text_, DayOf(t), &FormatDate));
  PutText(d.ExchangeID, s->terms.exchange);
  PutText(d.InstrumentID, s->code);
  PutText(d.ExchangeInstID, s->code);
  PutText(d.UpdateTime, Formatted(&time_text_, t, &FormatTimeOfDay));
  d.UpdateMillisec = static_cast<int>(TimeOfDay(t) % kMsPerSecond);
  d.LastPrice = Price(*s, s->last);
  d.PreSettlementPrice = s->pre_settlement;
  d.PreClosePrice = s->pre_close;
  d.PreOpenInterest = s->pre_open_interest;
  d.OpenPrice = Price(*s, s->open);
  d.HighestPrice = Price(*s, s->high);
  d.LowestPrice = Price(*s, s->low);
  d.Volume = s->volume;
  d.Turnover = s->turnover;
  d.OpenInterest = s->open_interest;
  d.ClosePrice = DBL_MAX;
  d.SettlementPrice = DBL_MAX;
  d.UpperLimitPrice = Price(*s, s->upper);
  d.LowerLimitPrice = Price(*s, s->lower);
  d.PreDelta = 0;
  d.CurrDelta = DBL_MAX;
  // With all trades at 3500, rb shows 35000, price times multiplier. A CZCE product is divided by
  // the multiplier as well and shows the plain price.
  d.AveragePrice = s->volume > 0 ? s->turnover / s->volume / s->average_divisor : 0;

  // Book: an up-tick traded at the ask, anything else at the bid.
  const std::int64_t bid1 = move > 0 ? s->last - 1 : s->last;
  double* bid_prices[] = {&d.BidPrice1, &d.BidPrice2, &d.BidPrice3, &d.BidPrice4, &d.BidPrice5};
  int* bid_volumes[] = {&d.BidVolume1, &d.BidVolume2, &d.BidVolume3, &d.BidVolume4,
                        &d.BidVolume5};
  double* ask_prices[] = {&d.AskPrice1, &d.AskPrice2, &d.AskPrice3, &d.AskPrice4, &d.AskPrice5};
  int* ask_volumes[] = {&d.AskVolume1, &d.AskVolume2, &d.AskVolume3, &d.AskVolume4,
                        &d.AskVolume5};
  for (int level = 0; level < 5; ++level) {
    const std::int64_t bid = bid1 - level;
    const std::int64_t ask = bid1 + 1 + level;
    // With last at the upper limit and no up move, the whole ask side is absent; missing levels
    // draw no random volume.
    const bool bid_exists = bid >= s->lower;
    const bool ask_exists = ask <= s->upper;
    *bid_prices[level] = bid_exists ? Price(*s, bid) : DBL_MAX;
    *bid_volumes[level] = bid_exists ? static_cast<int>(1 + Draw(s->rng, 200)) : 0;
    *ask_prices[level] = ask_exists ? Price(*s, ask) : DBL_MAX;
    *ask_volumes[level] = ask_exists ? static_cast<int>(1 + Draw(s->rng, 200)) : 0;
  }

  event->has_quote_request = Draw(s->rng, 200) == 0;
  // The quote is written only in this branch, so a reused event keeps its old quote and readers
  // must check the flag first.
  if (event->has_quote_request) {
    CThostFtdcForQuoteRspField& q = event->quote;
    std::memset(&q, 0, sizeof(q));
    CopyText(q.TradingDay, FormatDate(trading_day));
    CopyText(q.ActionDay, FormatDate(DayOf(t)));
    CopyText(q.ExchangeID, s->terms.exchange);
    CopyText(q.InstrumentID, s->code);
    CopyText(q.ForQuoteTime, FormatTimeOfDay(t));
    CopyText(q.ForQuoteSysID, std::to_string(++s->quote_serial));
  }
}

}  // namespace ctpsim
