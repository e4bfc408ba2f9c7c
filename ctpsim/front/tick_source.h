// A source of market events for the front: the synthetic market or a replayed file.
//
// Events come in time order. Not thread-safe; the front's network thread owns the source.
#ifndef CTPSIM_FRONT_TICK_SOURCE_H_
#define CTPSIM_FRONT_TICK_SOURCE_H_

#include <string>
#include <vector>

#include "ThostFtdcUserApiStruct.h"
#include "civil_time.h"

namespace ctpsim {

struct MarketEvent {
  SimTime time = 0;
  // The tick's instrument as its index in the source's instruments(), or -1 when the
  // source does not say (then only tick.InstrumentID tells).
  int instrument = -1;
  CThostFtdcDepthMarketDataField tick{};
  bool has_quote_request = false;  // a quote-request notice goes with the tick
  CThostFtdcForQuoteRspField quote{};
};

class TickSource {
 public:
  virtual ~TickSource() = default;
  // The time of the next event; false when the source is exhausted.
  virtual bool Peek(SimTime* time) = 0;
  // Takes the next event; false when exhausted.
  virtual bool Next(MarketEvent* event) = 0;
  // The instruments this source can deliver.
  virtual const std::vector<std::string>& instruments() const = 0;
};

}  // namespace ctpsim

#endif  // CTPSIM_FRONT_TICK_SOURCE_H_
