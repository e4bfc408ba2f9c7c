// CTP market-data API: request side (CThostFtdcMdApi) and callback side (CThostFtdcMdSpi).
//
// Our own substitute for the vendor's API header, with the same names, virtual-method order
// and parameter types, so that a consumer compiled against it runs unchanged with the vendor's
// library and vice versa. Adding, removing or reordering a virtual method, or giving either
// class a virtual destructor, would shift the vtable and break that.
//
// Contract of our implementation (thostmduserapi_se):
// * Threads: each API object owns one network thread, started by Init. Every Spi callback runs
//   on that thread. Pointers passed to callbacks are valid only during the call.
// * Requests (Subscribe..., ReqUserLogin, ...) may be called from any thread, including from
//   inside a callback. They return 0 when the request was sent, -1 when there is no
//   connection, -2 or -3 when the front's request limits are exceeded.
// * Reconnection: after a lost connection OnFrontDisconnected(reason) is called with 0x1001
//   (read failed), 0x1002 (write failed), 0x2001 (heartbeat timeout) or 0x2003 (bad message);
//   the object then reconnects by itself, calls OnFrontConnected again and expects a new login.
// * Release: stops the thread and frees the object; safe from inside a callback (the object is
//   then freed after that callback returns). After Release returns on another thread, no
//   callback runs any more. Never delete the object.
#if !defined(THOST_FTDCMDAPI_H)
#define THOST_FTDCMDAPI_H

#if _MSC_VER > 1000
#pragma once
#endif

#include "ThostFtdcUserApiStruct.h"

#if defined(ISLIB) && defined(WIN32)
#ifdef LIB_MD_API_EXPORT
#define MD_API_EXPORT __declspec(dllexport)
#else
#define MD_API_EXPORT __declspec(dllimport)
#endif
#else
#define MD_API_EXPORT
#endif

// Callbacks. Every callback has an empty default body; override what is needed.
class CThostFtdcMdSpi {
 public:
  // The TCP connection to a front is established; log in from here.
  virtual void OnFrontConnected() {}

  // The connection is lost; the API reconnects by itself. nReason: 0x1001 read failed,
  // 0x1002 write failed, 0x2001 heartbeat receive timeout, 0x2002 heartbeat send failure,
  // 0x2003 erroneous message received.
  virtual void OnFrontDisconnected(int nReason) {}

  // Nothing has been received for a while; nTimeLapse is the time since the last message.
  virtual void OnHeartBeatWarning(int nTimeLapse) {}

  virtual void OnRspUserLogin(CThostFtdcRspUserLoginField* pRspUserLogin,
                              CThostFtdcRspInfoField* pRspInfo, int nRequestID, bool bIsLast) {}

  virtual void OnRspUserLogout(CThostFtdcUserLogoutField* pUserLogout,
                               CThostFtdcRspInfoField* pRspInfo, int nRequestID, bool bIsLast) {}

  virtual void OnRspQryMulticastInstrument(CThostFtdcMulticastInstrumentField* pMulticastInstrument,
                                           CThostFtdcRspInfoField* pRspInfo, int nRequestID,
                                           bool bIsLast) {}

  virtual void OnRspError(CThostFtdcRspInfoField* pRspInfo, int nRequestID, bool bIsLast) {}

  virtual void OnRspSubMarketData(CThostFtdcSpecificInstrumentField* pSpecificInstrument,
                                  CThostFtdcRspInfoField* pRspInfo, int nRequestID, bool bIsLast) {}

  virtual void OnRspUnSubMarketData(CThostFtdcSpecificInstrumentField* pSpecificInstrument,
                                    CThostFtdcRspInfoField* pRspInfo, int nRequestID,
                                    bool bIsLast) {}

  virtual void OnRspSubForQuoteRsp(CThostFtdcSpecificInstrumentField* pSpecificInstrument,
                                   CThostFtdcRspInfoField* pRspInfo, int nRequestID, bool bIsLast) {}

  virtual void OnRspUnSubForQuoteRsp(CThostFtdcSpecificInstrumentField* pSpecificInstrument,
                                     CThostFtdcRspInfoField* pRspInfo, int nRequestID,
                                     bool bIsLast) {}

  // One depth-market-data snapshot of a subscribed instrument.
  virtual void OnRtnDepthMarketData(CThostFtdcDepthMarketDataField* pDepthMarketData) {}

  // A quote-request notice for an instrument subscribed with SubscribeForQuoteRsp.
  virtual void OnRtnForQuoteRsp(CThostFtdcForQuoteRspField* pForQuoteRsp) {}
};

// Requests. Abstract; obtain an object with CreateFtdcMdApi and end it with Release.
class MD_API_EXPORT CThostFtdcMdApi {
 public:
  // Creates an API object. pszFlowPath names the directory (or directory plus file-name
  // prefix) where the object keeps its state files; the directory must exist, otherwise the
  // result is null. The UDP, multicast and production-mode flags are accepted and ignored by
  // our implementation (TCP only).
  static CThostFtdcMdApi* CreateFtdcMdApi(const char* pszFlowPath = "",
                                          const bool bIsUsingUdp = false,
                                          const bool bIsMulticast = false,
                                          bool bIsProductionMode = true);

  // A static version string, valid for the life of the process.
  static const char* GetApiVersion();

  // Stops the network thread and frees the object (see the contract above).
  virtual void Release() = 0;

  // Starts connecting to the registered fronts; OnFrontConnected follows on success.
  virtual void Init() = 0;

  // Blocks until the network thread ends (after Release); returns its exit code.
  virtual int Join() = 0;

  // The trading day of the last successful login, kept across runs in the flow directory;
  // an empty string before any login.
  virtual const char* GetTradingDay() = 0;

  // Adds a front address "tcp://host:port"; may be called several times before Init.
  virtual void RegisterFront(char* pszFrontAddress) = 0;

  // Adds a name-server address; takes priority over RegisterFront.
  virtual void RegisterNameServer(char* pszNsAddress) = 0;

  // Login information for a name server; call before RegisterNameServer.
  virtual void RegisterFensUserInfo(CThostFtdcFensUserInfoField* pFensUserInfo) = 0;

  // Installs the callback object (not owned). Do not reset it to null before Release.
  virtual void RegisterSpi(CThostFtdcMdSpi* pSpi) = 0;

  virtual int SubscribeMarketData(char* ppInstrumentID[], int nCount) = 0;

  virtual int UnSubscribeMarketData(char* ppInstrumentID[], int nCount) = 0;

  virtual int SubscribeForQuoteRsp(char* ppInstrumentID[], int nCount) = 0;

  virtual int UnSubscribeForQuoteRsp(char* ppInstrumentID[], int nCount) = 0;

  virtual int ReqUserLogin(CThostFtdcReqUserLoginField* pReqUserLoginField, int nRequestID) = 0;

  virtual int ReqUserLogout(CThostFtdcUserLogoutField* pUserLogout, int nRequestID) = 0;

  virtual int ReqQryMulticastInstrument(CThostFtdcQryMulticastInstrumentField* pQryMulticastInstrument,
                                        int nRequestID) = 0;

 protected:
  ~CThostFtdcMdApi() {}
};

#endif  // THOST_FTDCMDAPI_H
