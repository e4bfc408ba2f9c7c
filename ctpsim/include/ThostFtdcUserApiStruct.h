// Records of the CTP market-data API (6.7.11 layouts).
//
// Our own substitute for the vendor's record header. Plain structs with natural alignment
// (no packing): sizes and field offsets equal the vendor's on every target, e.g.
// CThostFtdcDepthMarketDataField is 584 bytes on x86-64 and on 32-bit Windows. The
// "reserve" fields are legacy 31-byte identifier slots kept only for layout; current code
// reads InstrumentID / ExchangeInstID.
#if !defined(THOST_FTDCSTRUCT_H)
#define THOST_FTDCSTRUCT_H

#if _MSC_VER > 1000
#pragma once
#endif

#include "ThostFtdcUserApiDataType.h"

// Error answer attached to responses; ErrorID 0 means success.
struct CThostFtdcRspInfoField {
  TThostFtdcErrorIDType ErrorID;
  TThostFtdcErrorMsgType ErrorMsg;
};

// Login request.
struct CThostFtdcReqUserLoginField {
  TThostFtdcDateType TradingDay;
  TThostFtdcBrokerIDType BrokerID;
  TThostFtdcUserIDType UserID;
  TThostFtdcPasswordType Password;
  TThostFtdcProductInfoType UserProductInfo;
  TThostFtdcProductInfoType InterfaceProductInfo;
  TThostFtdcProtocolInfoType ProtocolInfo;
  TThostFtdcMacAddressType MacAddress;
  TThostFtdcPasswordType OneTimePassword;
  TThostFtdcOldIPAddressType reserve1;
  TThostFtdcLoginRemarkType LoginRemark;
  TThostFtdcIPPortType ClientIPPort;
  TThostFtdcIPAddressType ClientIPAddress;
};

// Login response.
struct CThostFtdcRspUserLoginField {
  TThostFtdcDateType TradingDay;
  TThostFtdcTimeType LoginTime;
  TThostFtdcBrokerIDType BrokerID;
  TThostFtdcUserIDType UserID;
  TThostFtdcSystemNameType SystemName;
  TThostFtdcFrontIDType FrontID;
  TThostFtdcSessionIDType SessionID;
  TThostFtdcOrderRefType MaxOrderRef;
  TThostFtdcTimeType SHFETime;
  TThostFtdcTimeType DCETime;
  TThostFtdcTimeType CZCETime;
  TThostFtdcTimeType FFEXTime;
  TThostFtdcTimeType INETime;
  TThostFtdcSysVersionType SysVersion;
  TThostFtdcTimeType GFEXTime;
  TThostFtdcDRIdentityIDType LoginDRIdentityID;
  TThostFtdcDRIdentityIDType UserDRIdentityID;
  TThostFtdcDateTimeType LastLoginTime;
  TThostFtdcReserveInfoType ReserveInfo;
};

// Logout request and response.
struct CThostFtdcUserLogoutField {
  TThostFtdcBrokerIDType BrokerID;
  TThostFtdcUserIDType UserID;
};

// FENS (name server) login information.
struct CThostFtdcFensUserInfoField {
  TThostFtdcBrokerIDType BrokerID;
  TThostFtdcUserIDType UserID;
  TThostFtdcLoginModeType LoginMode;
};

// One instrument named in a (un)subscription response.
struct CThostFtdcSpecificInstrumentField {
  TThostFtdcOldInstrumentIDType reserve1;
  TThostFtdcInstrumentIDType InstrumentID;
};

// Depth market data: one snapshot of an instrument.
struct CThostFtdcDepthMarketDataField {
  TThostFtdcDateType TradingDay;
  TThostFtdcOldInstrumentIDType reserve1;
  TThostFtdcExchangeIDType ExchangeID;
  TThostFtdcOldExchangeInstIDType reserve2;
  TThostFtdcPriceType LastPrice;
  TThostFtdcPriceType PreSettlementPrice;
  TThostFtdcPriceType PreClosePrice;
  TThostFtdcLargeVolumeType PreOpenInterest;
  TThostFtdcPriceType OpenPrice;
  TThostFtdcPriceType HighestPrice;
  TThostFtdcPriceType LowestPrice;
  TThostFtdcVolumeType Volume;
  TThostFtdcMoneyType Turnover;
  TThostFtdcLargeVolumeType OpenInterest;
  TThostFtdcPriceType ClosePrice;
  TThostFtdcPriceType SettlementPrice;
  TThostFtdcPriceType UpperLimitPrice;
  TThostFtdcPriceType LowerLimitPrice;
  TThostFtdcRatioType PreDelta;
  TThostFtdcRatioType CurrDelta;
  TThostFtdcTimeType UpdateTime;
  TThostFtdcMillisecType UpdateMillisec;
  TThostFtdcPriceType BidPrice1;
  TThostFtdcVolumeType BidVolume1;
  TThostFtdcPriceType AskPrice1;
  TThostFtdcVolumeType AskVolume1;
  TThostFtdcPriceType BidPrice2;
  TThostFtdcVolumeType BidVolume2;
  TThostFtdcPriceType AskPrice2;
  TThostFtdcVolumeType AskVolume2;
  TThostFtdcPriceType BidPrice3;
  TThostFtdcVolumeType BidVolume3;
  TThostFtdcPriceType AskPrice3;
  TThostFtdcVolumeType AskVolume3;
  TThostFtdcPriceType BidPrice4;
  TThostFtdcVolumeType BidVolume4;
  TThostFtdcPriceType AskPrice4;
  TThostFtdcVolumeType AskVolume4;
  TThostFtdcPriceType BidPrice5;
  TThostFtdcVolumeType BidVolume5;
  TThostFtdcPriceType AskPrice5;
  TThostFtdcVolumeType AskVolume5;
  TThostFtdcPriceType AveragePrice;
  TThostFtdcDateType ActionDay;
  TThostFtdcInstrumentIDType InstrumentID;
  TThostFtdcExchangeInstIDType ExchangeInstID;
  TThostFtdcPriceType BandingUpperPrice;
  TThostFtdcPriceType BandingLowerPrice;
};

// Quote-request notice.
struct CThostFtdcForQuoteRspField {
  TThostFtdcDateType TradingDay;
  TThostFtdcOldInstrumentIDType reserve1;
  TThostFtdcOrderSysIDType ForQuoteSysID;
  TThostFtdcTimeType ForQuoteTime;
  TThostFtdcDateType ActionDay;
  TThostFtdcExchangeIDType ExchangeID;
  TThostFtdcInstrumentIDType InstrumentID;
};

// Multicast instrument query.
struct CThostFtdcQryMulticastInstrumentField {
  TThostFtdcInstallIDType TopicID;
  TThostFtdcOldInstrumentIDType reserve1;
  TThostFtdcInstrumentIDType InstrumentID;
};

// Multicast instrument query answer.
struct CThostFtdcMulticastInstrumentField {
  TThostFtdcInstallIDType TopicID;
  TThostFtdcOldInstrumentIDType reserve1;
  TThostFtdcInstallIDType InstrumentNo;
  TThostFtdcPriceType CodePrice;
  TThostFtdcVolumeMultipleType VolumeMultiple;
  TThostFtdcPriceType PriceTick;
  TThostFtdcInstrumentIDType InstrumentID;
};

#endif  // THOST_FTDCSTRUCT_H
