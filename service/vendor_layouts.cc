// The vendor records the library reads and writes, checked when the library is compiled:
// against ctpsim's headers in every build, and against a vendor SDK's headers when
// TORVA_CTP_SDK_DIR names one (and in the SDK header checks of the build). A release
// whose records differ does not compile here, as it is refused at run time
// (vendor_version.h).
//
// Both targets lay doubles out on 8-byte boundaries (x86-64, 32-bit Windows), so one set
// of offsets holds for both.
#include <cstddef>

#include "ThostFtdcUserApiStruct.h"
#include "service/vendor_records.h"

namespace torva {
namespace {

using Depth = CThostFtdcDepthMarketDataField;

static_assert(sizeof(Depth) == 584, "market-data record of 6.6.9 to 6.7.x");
static_assert(offsetof(Depth, TradingDay) == 0);
static_assert(offsetof(Depth, LastPrice) == 80);
static_assert(offsetof(Depth, Volume) == 136);
static_assert(offsetof(Depth, Turnover) == 144);
static_assert(offsetof(Depth, OpenInterest) == 152);
static_assert(offsetof(Depth, UpdateTime) == 208);
static_assert(offsetof(Depth, UpdateMillisec) == 220);
static_assert(offsetof(Depth, BidPrice1) == 224);
static_assert(offsetof(Depth, AskVolume5) == 376);
static_assert(offsetof(Depth, AveragePrice) == 384);
static_assert(offsetof(Depth, ActionDay) == 392);
static_assert(offsetof(Depth, InstrumentID) == 401);
static_assert(offsetof(Depth, ExchangeInstID) == 482);
static_assert(offsetof(Depth, BandingUpperPrice) == 568);
static_assert(offsetof(Depth, BandingLowerPrice) == 576);
static_assert(sizeof(Depth::InstrumentID) == 81);

static_assert(sizeof(CThostFtdcRspInfoField) == 88);
static_assert(offsetof(CThostFtdcRspInfoField, ErrorID) == 0);
static_assert(offsetof(CThostFtdcRspInfoField, ErrorMsg) == 4);
static_assert(sizeof(CThostFtdcSpecificInstrumentField) == 112);
static_assert(offsetof(CThostFtdcSpecificInstrumentField, InstrumentID) == 31);
static_assert(sizeof(CThostFtdcForQuoteRspField) == 169);
static_assert(offsetof(CThostFtdcForQuoteRspField, InstrumentID) == 88);

// Requests: the memory handed over covers the record of these headers too.
static_assert(sizeof(CThostFtdcReqUserLoginField) <=
              VendorRecordBuffer<CThostFtdcReqUserLoginField, kLongestLoginRequest>::kSize);

}  // namespace
}  // namespace torva
