// The field lists of the CTP records, in declaration order, for the wire encoding.
//
// VisitFields(visitor, record) calls visitor(field) for every field of the record in order;
// the same list drives encoding (const record) and decoding (mutable record), so the two
// cannot drift apart. A visitor overloads: char arrays (texts), int, double and a single char.
//
// The lists are always inlined into their caller: there the writer's or reader's position is
// a local the compiler keeps in a register. Called out of line, every byte stored could
// alias the position, which would then go through memory once per field.
#ifndef CTPSIM_PROTOCOL_RECORD_FIELDS_H_
#define CTPSIM_PROTOCOL_RECORD_FIELDS_H_

#include <type_traits>

#include "ThostFtdcUserApiStruct.h"

#if defined(__GNUC__)
#define CTPSIM_FIELDS_INLINE [[gnu::always_inline]] inline
#else
#define CTPSIM_FIELDS_INLINE inline
#endif

namespace ctpsim::wire {

template <class R, class T>
concept RecordOf = std::is_same_v<std::remove_const_t<R>, T>;

template <class V, RecordOf<CThostFtdcRspInfoField> R>
CTPSIM_FIELDS_INLINE void VisitFields(V& v, R& r) {
  v(r.ErrorID);
  v(r.ErrorMsg);
}

template <class V, RecordOf<CThostFtdcReqUserLoginField> R>
CTPSIM_FIELDS_INLINE void VisitFields(V& v, R& r) {
  v(r.TradingDay);
  v(r.BrokerID);
  v(r.UserID);
  v(r.Password);
  v(r.UserProductInfo);
  v(r.InterfaceProductInfo);
  v(r.ProtocolInfo);
  v(r.MacAddress);
  v(r.OneTimePassword);
  v(r.reserve1);
  v(r.LoginRemark);
  v(r.ClientIPPort);
  v(r.ClientIPAddress);
}

template <class V, RecordOf<CThostFtdcRspUserLoginField> R>
CTPSIM_FIELDS_INLINE void VisitFields(V& v, R& r) {
  v(r.TradingDay);
  v(r.LoginTime);
  v(r.BrokerID);
  v(r.UserID);
  v(r.SystemName);
  v(r.FrontID);
  v(r.SessionID);
  v(r.MaxOrderRef);
  v(r.SHFETime);
  v(r.DCETime);
  v(r.CZCETime);
  v(r.FFEXTime);
  v(r.INETime);
  v(r.SysVersion);
  v(r.GFEXTime);
  v(r.LoginDRIdentityID);
  v(r.UserDRIdentityID);
  v(r.LastLoginTime);
  v(r.ReserveInfo);
}

template <class V, RecordOf<CThostFtdcUserLogoutField> R>
CTPSIM_FIELDS_INLINE void VisitFields(V& v, R& r) {
  v(r.BrokerID);
  v(r.UserID);
}

template <class V, RecordOf<CThostFtdcSpecificInstrumentField> R>
CTPSIM_FIELDS_INLINE void VisitFields(V& v, R& r) {
  v(r.reserve1);
  v(r.InstrumentID);
}

template <class V, RecordOf<CThostFtdcDepthMarketDataField> R>
CTPSIM_FIELDS_INLINE void VisitFields(V& v, R& r) {
  v(r.TradingDay);
  v(r.reserve1);
  v(r.ExchangeID);
  v(r.reserve2);
  v(r.LastPrice);
  v(r.PreSettlementPrice);
  v(r.PreClosePrice);
  v(r.PreOpenInterest);
  v(r.OpenPrice);
  v(r.HighestPrice);
  v(r.LowestPrice);
  v(r.Volume);
  v(r.Turnover);
  v(r.OpenInterest);
  v(r.ClosePrice);
  v(r.SettlementPrice);
  v(r.UpperLimitPrice);
  v(r.LowerLimitPrice);
  v(r.PreDelta);
  v(r.CurrDelta);
  v(r.UpdateTime);
  v(r.UpdateMillisec);
  v(r.BidPrice1);
  v(r.BidVolume1);
  v(r.AskPrice1);
  v(r.AskVolume1);
  v(r.BidPrice2);
  v(r.BidVolume2);
  v(r.AskPrice2);
  v(r.AskVolume2);
  v(r.BidPrice3);
  v(r.BidVolume3);
  v(r.AskPrice3);
  v(r.AskVolume3);
  v(r.BidPrice4);
  v(r.BidVolume4);
  v(r.AskPrice4);
  v(r.AskVolume4);
  v(r.BidPrice5);
  v(r.BidVolume5);
  v(r.AskPrice5);
  v(r.AskVolume5);
  v(r.AveragePrice);
  v(r.ActionDay);
  v(r.InstrumentID);
  v(r.ExchangeInstID);
  v(r.BandingUpperPrice);
  v(r.BandingLowerPrice);
}

template <class V, RecordOf<CThostFtdcForQuoteRspField> R>
CTPSIM_FIELDS_INLINE void VisitFields(V& v, R& r) {
  v(r.TradingDay);
  v(r.reserve1);
  v(r.ForQuoteSysID);
  v(r.ForQuoteTime);
  v(r.ActionDay);
  v(r.ExchangeID);
  v(r.InstrumentID);
}

template <class V, RecordOf<CThostFtdcQryMulticastInstrumentField> R>
CTPSIM_FIELDS_INLINE void VisitFields(V& v, R& r) {
  v(r.TopicID);
  v(r.reserve1);
  v(r.InstrumentID);
}

template <class V, RecordOf<CThostFtdcMulticastInstrumentField> R>
CTPSIM_FIELDS_INLINE void VisitFields(V& v, R& r) {
  v(r.TopicID);
  v(r.reserve1);
  v(r.InstrumentNo);
  v(r.CodePrice);
  v(r.VolumeMultiple);
  v(r.PriceTick);
  v(r.InstrumentID);
}

}  // namespace ctpsim::wire

#endif  // CTPSIM_PROTOCOL_RECORD_FIELDS_H_
