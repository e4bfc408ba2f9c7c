/*
 * Turns an instrument code into contract terms by matching its leading letters against a fixed
 * table. The table holds session ends in minutes since midnight, and the matched row is expanded
 * into full trading hours on each lookup. Nothing is written to shared state, and a code without a
 * row still gets usable terms.
 */
#include "product_table.h"

#include <cctype>

namespace ctpsim {
namespace {

// Minutes since midnight. Hours may pass 24 for a night session that ends the next morning: M(26,
// 30) is 1590, meaning 02:30.
constexpr int M(int h, int m) { return h * 60 + m; }

TradingHours CommodityHours(std::optional<int> night_end) {
  TradingHours h;
  h.day = {{M(9, 0), M(10, 15)}, {M(10, 30), M(11, 30)}, {M(13, 30), M(15, 0)}};
  // Without a night end, h.night is left as TradingHours initialises it.
  if (night_end) h.night = SessionSpan{M(21, 0), *night_end};
  return h;
}

TradingHours IndexFutureHours() {
  TradingHours h;
  h.day = {{M(9, 30), M(11, 30)}, {M(13, 0), M(15, 0)}};
  return h;
}

struct Row {
  const char* product;
  const char* exchange;
  double tick;
  double price;
  int multiplier;
  double limit;
  int night_end;  // 0: no night session; 1440+ : past midnight
  bool index_hours;
};

constexpr Row kRows[] = {
    {"rb", "SHFE", 1, 3500, 10, 0.07, M(23, 0), false},
    {"hc", "SHFE", 1, 3600, 10, 0.07, M(23, 0), false},
    {"cu", "SHFE", 10, 72000, 5, 0.08, M(25, 0), false},
    {"al", "SHFE", 5, 19000, 5, 0.07, M(25, 0), false},
    {"au", "SHFE", 0.02, 460, 1000, 0.08, M(26, 30), false},
    {"ag", "SHFE", 1, 5800, 15, 0.09, M(26, 30), false},
    {"sc", "INE", 0.1, 560, 1000, 0.1, M(26, 30), false},
    {"i", "DCE", 0.5, 800, 100, 0.11, M(23, 0), false},
    {"m", "DCE", 1, 3000, 10, 0.07, M(23, 0), false},
    {"c", "DCE", 1, 2300, 10, 0.06, M(23, 0), false},
    {"jd", "DCE", 1, 4000, 10, 0.07, 0, false},
    {"SR", "CZCE", 1, 6000, 10, 0.06, M(23, 0), false},
    {"TA", "CZCE", 2, 5800, 5, 0.06, M(23, 0), false},
    {"MA", "CZCE", 1, 2500, 10, 0.07, M(23, 0), false},
    {"AP", "CZCE", 1, 7500, 10, 0.08, 0, false},
    {"IF", "CFFEX", 0.2, 3800, 300, 0.1, 0, true},
    {"IH", "CFFEX", 0.2, 2600, 300, 0.1, 0, true},
    {"IC", "CFFEX", 0.2, 5600, 200, 0.1, 0, true},
    {"IM", "CFFEX", 0.2, 6000, 200, 0.1, 0, true},
    {"si", "GFEX", 5, 12000, 5, 0.09, 0, false},
};

}  // namespace

ProductTerms LookupProduct(std::string_view instrument) {
  // isalpha needs a value in unsigned char range, hence the cast. "rb2510" stops at n = 2; a code
  // starting with a digit gives an empty product.
  std::size_t n = 0;
  while (n < instrument.size() && std::isalpha(static_cast<unsigned char>(instrument[n]))) ++n;
  const std::string_view product = instrument.substr(0, n);
  for (const Row& row : kRows) {
    // The whole prefix must match, including case, so "cu2501" does not hit the row for "c".
    if (product == row.product) {
      ProductTerms terms{row.product, row.exchange, row.tick, row.price,
                         row.multiplier, row.limit, {}};
      // index_hours is tested first, so night_end has no effect on such a row.
      terms.hours = row.index_hours
                        ? IndexFutureHours()
                        : CommodityHours(row.night_end ? std::optional<int>(row.night_end)
                                                       : std::nullopt);
      return terms;
    }
  }
  // Tick, price, multiplier and limit keep the defaults of ProductTerms; the night session runs
  // from 21:00 to 23:00.
  ProductTerms terms;
  terms.product = std::string(product);
  terms.exchange = "SHFE";
  terms.hours = CommodityHours(M(23, 0));
  return terms;
}

}  // namespace ctpsim
