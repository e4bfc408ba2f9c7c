// Synthetic depth-market-data updates for the crash-consistency test: every field is a
// function of a sequence number, which the update carries as its cumulative volume, so
// a stored record can be checked against the update it came from.
#ifndef TORVA_TESTS_CRASH_SYNTHETIC_TICKS_H_
#define TORVA_TESTS_CRASH_SYNTHETIC_TICKS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "ThostFtdcUserApiStruct.h"
#include "torva_ctp/records.h"

namespace torva::crash {

inline constexpr const char* kTradingDay = "20251222";

// The instruments recorded, in turn: sequence number s goes to Instruments()[s % size].
// One of them holds an underscore.
const std::vector<std::string>& Instruments();
const std::string& InstrumentOf(int64_t seq);

CThostFtdcDepthMarketDataField MakeSyntheticUpdate(int64_t seq);

// The record the tick store makes from MakeSyntheticUpdate(seq), with `v` as given (it
// depends on the ticks recorded before in the same process: 0 or the instrument count).
TickData ExpectedRecord(int64_t seq, uint32_t v);

// True when `v` is a volume difference a recorder process can produce.
bool IsPossibleVolumeDifference(uint32_t v);

}  // namespace torva::crash

#endif  // TORVA_TESTS_CRASH_SYNTHETIC_TICKS_H_
