// The synthetic market: per instrument a random walk on its price tick within the daily
// limits, deterministic from a seed.
//
// Every instrument that is in a trading session ticks on the 500 ms cadence (UpdateMillisec
// 0 or 500). Within a trading day Volume and Turnover accumulate and OpenInterest moves by at
// most the traded volume; a new trading day (night session from 21:00, Friday night belonging
// to Monday) starts from the previous day's close and average price. Five book levels one
// tick apart; a price that does not exist (beyond a limit, settlement during the day) is the
// largest double with volume 0. About one tick in 200 carries a quote-request notice.
// Not thread-safe.
#ifndef CTPSIM_FRONT_SYNTHETIC_MARKET_H_
#define CTPSIM_FRONT_SYNTHETIC_MARKET_H_

#include <cstdint>
#include <string>
#include <vector>

#include "product_table.h"
#include "tick_source.h"

namespace ctpsim {

inline constexpr SimTime kTickCadenceMs = 500;

class SyntheticMarket final : public TickSource {
 public:
  // The first event is at or after start.
  SyntheticMarket(std::vector<std::string> instruments, std::uint64_t seed, SimTime start);

  bool Peek(SimTime* time) override;
  bool Next(MarketEvent* event) override;
  const std::vector<std::string>& instruments() const override { return codes_; }

 private:
  // The walk's random numbers: splitmix64, a 64-bit state stepped by a constant and
  // mixed, the same sequence on every platform from the same seed. A market draws about
  // fifteen numbers a tick, so the generator has to cost only a few instructions.
  class Random {
   public:
    void Seed(std::uint64_t seed) { state_ = seed; }
    std::uint64_t Next() {
      std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ull);
      z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
      z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
      return z ^ (z >> 31);
    }

   private:
    std::uint64_t state_ = 0;
  };

  struct Instrument {
    std::string code;
    ProductTerms terms;
    std::int64_t tick_milli = 1000;  // price tick in thousandths
    std::int64_t tick_units = 1;     // the price tick when it is whole, else 0
    double average_divisor = 1;      // turnover per volume over this is AveragePrice
    Random rng;
    std::int64_t day = -1;           // trading day (days since 1970) of the state below
    std::int64_t last = 0;           // prices in ticks
    std::int64_t open = 0, high = 0, low = 0, upper = 0, lower = 0;
    double pre_settlement = 0, pre_close = 0, pre_open_interest = 0;
    int volume = 0;
    double turnover = 0;
    double open_interest = 0;
    bool traded_today = false;
    std::uint64_t quote_serial = 0;
  };

  // Moves (slot_, index_) to the next instrument that trades at its slot.
  bool Settle();
  // A value in [0, n) for 0 < n < 2^32 from the high 32 bits of one draw, by multiplying
  // and shifting rather than dividing (a division costs tens of cycles).
  static std::int64_t Draw(Random& rng, std::int64_t n) {
    const std::uint64_t high = rng.Next() >> 32;
    return static_cast<std::int64_t>((high * static_cast<std::uint64_t>(n)) >> 32);
  }
  void StartDay(Instrument* s, std::int64_t trading_day);
  void Fill(Instrument* s, SimTime t, MarketEvent* event);
  // A whole tick needs no division (the quotient would be the same exact integer).
  static double Price(const Instrument& s, std::int64_t ticks) {
    if (s.tick_units != 0) return static_cast<double>(ticks * s.tick_units);
    return static_cast<double>(ticks * s.tick_milli) / 1000.0;
  }
  // The trading day of the current slot (every instrument of a slot shares it).
  std::int64_t SlotTradingDay(SimTime t);

  // The text of the last value formatted: every instrument of a slot shares its day and
  // time texts, so each is formatted once per change.
  struct FormattedText {
    std::int64_t value = -1;
    bool valid = false;
    std::string text;
  };
  static const std::string& Formatted(FormattedText* cache, std::int64_t value,
                                      std::string (*format)(std::int64_t));

  std::vector<std::string> codes_;
  std::vector<Instrument> states_;
  SimTime slot_ = 0;
  std::size_t index_ = 0;
  bool settled_ = false;  // (slot_, index_) is known to trade: Peek then Next test it once
  FormattedText trading_day_text_, action_day_text_, time_text_;
  SimTime trading_day_slot_ = -1;  // the slot whose trading day is held below
  std::int64_t slot_trading_day_ = 0;
};

}  // namespace ctpsim

#endif  // CTPSIM_FRONT_SYNTHETIC_MARKET_H_
