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
#include <random>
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
  struct Instrument {
    std::string code;
    ProductTerms terms;
    std::int64_t tick_milli = 1000;  // price tick in thousandths
    std::mt19937_64 rng;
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
  void StartDay(Instrument* s, std::int64_t trading_day);
  void Fill(Instrument* s, SimTime t, MarketEvent* event);
  double Price(const Instrument& s, std::int64_t ticks) const;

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
  FormattedText trading_day_text_, action_day_text_, time_text_;
};

}  // namespace ctpsim

#endif  // CTPSIM_FRONT_SYNTHETIC_MARKET_H_
