// Contract terms of the simulated products, looked up by instrument code.
//
// The product is the instrument code's leading letters ("rb" of "rb2510", "IF" of "IF2501").
// Unknown products get generic terms, so any code can be simulated. Thread-safe.
#ifndef CTPSIM_FRONT_PRODUCT_TABLE_H_
#define CTPSIM_FRONT_PRODUCT_TABLE_H_

#include <string>
#include <string_view>

#include "trading_calendar.h"

namespace ctpsim {

// The contract terms of a product as the simulator quotes it.
struct ProductTerms {
  std::string product;
  std::string exchange;    // "SHFE", "DCE", "CZCE", "CFFEX", "INE", ...
  double price_tick = 1;
  double base_price = 1000;  // typical price level the random walk starts near
  int multiplier = 10;       // contract size
  double limit_ratio = 0.1;  // daily price limit as a fraction of the previous settlement
  TradingHours hours;
};

ProductTerms LookupProduct(std::string_view instrument);

}  // namespace ctpsim

#endif  // CTPSIM_FRONT_PRODUCT_TABLE_H_
