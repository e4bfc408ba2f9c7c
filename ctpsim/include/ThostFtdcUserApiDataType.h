// Data types of the CTP market-data API records.
//
// Our own substitute for the vendor's data-type header: the same type names and widths, so
// that code written against it builds unchanged against the vendor's SDK. Only the types used
// by the market-data records are declared. Character types hold zero-terminated strings
// (GBK where text is Chinese); fixed-point values are plain doubles.
#if !defined(THOST_FTDCDATATYPE_H)
#define THOST_FTDCDATATYPE_H

#if _MSC_VER > 1000
#pragma once
#endif

// Text and identifier types; the array length includes the terminator.
typedef char TThostFtdcBrokerIDType[11];
typedef char TThostFtdcDateTimeType[17];
typedef char TThostFtdcDateType[9];
typedef char TThostFtdcErrorMsgType[81];
typedef char TThostFtdcExchangeIDType[9];
typedef char TThostFtdcExchangeInstIDType[81];
typedef char TThostFtdcIPAddressType[33];
typedef char TThostFtdcInstrumentIDType[81];
typedef char TThostFtdcLoginRemarkType[36];
typedef char TThostFtdcMacAddressType[21];
typedef char TThostFtdcOldExchangeInstIDType[31];
typedef char TThostFtdcOldIPAddressType[16];
typedef char TThostFtdcOldInstrumentIDType[31];
typedef char TThostFtdcOrderRefType[13];
typedef char TThostFtdcOrderSysIDType[21];
typedef char TThostFtdcPasswordType[41];
typedef char TThostFtdcProductInfoType[11];
typedef char TThostFtdcProtocolInfoType[11];
typedef char TThostFtdcReserveInfoType[65];
typedef char TThostFtdcSysVersionType[41];
typedef char TThostFtdcSystemNameType[41];
typedef char TThostFtdcTimeType[9];
typedef char TThostFtdcUserIDType[16];

// Single-character codes.
typedef char TThostFtdcLoginModeType;
#define THOST_FTDC_LM_Trade '0'
#define THOST_FTDC_LM_Transfer '1'

// Integer types.
typedef int TThostFtdcDRIdentityIDType;
typedef int TThostFtdcErrorIDType;
typedef int TThostFtdcFrontIDType;
typedef int TThostFtdcIPPortType;
typedef int TThostFtdcInstallIDType;
typedef int TThostFtdcMillisecType;
typedef int TThostFtdcSessionIDType;
typedef int TThostFtdcVolumeMultipleType;
typedef int TThostFtdcVolumeType;

// Floating-point types. A price holding the largest double means "no value".
typedef double TThostFtdcLargeVolumeType;
typedef double TThostFtdcMoneyType;
typedef double TThostFtdcPriceType;
typedef double TThostFtdcRatioType;

#endif  // THOST_FTDCDATATYPE_H
