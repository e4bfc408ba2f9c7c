// CustomMdSpi: the library's vendor callback handler. It keeps the session flags up to
// date, turns every vendor event into a host event, delivers every tick in the tick
// format chosen at Init and hands it to the live tick recorder and bar engine.
//
// Threads and locks: the API object calls the thirteen callbacks on its own thread.
// Every callback but OnRspUserLogout and the empty OnRspQryMulticastInstrument holds the
// session's handler_mutex from start to end, host callback and store hand-offs included,
// so the host callback never runs twice at once. SetHostCallback takes handler_mutex
// too (Init and ReConnect call it holding session_mutex: order session, then handler).
// The flags, the save modes and the format are atomics read without a lock.
//
// Ownership: the session owns the handler; the handler owns its two stores, which report
// through the handler's own copy of the host callback. The destructor must run only once
// no API object can call the handler any more.
//
// Failure: no exception leaves a callback; the stores report their own failures.
#ifndef TORVA_DISPATCH_CUSTOM_MD_SPI_H_
#define TORVA_DISPATCH_CUSTOM_MD_SPI_H_

#include <atomic>
#include <cstdint>

#include "ThostFtdcMdApi.h"
#include "bars/kline_store.h"
#include "core/host_link.h"
// Upward include: the handler keeps the session flags in the process-wide session record,
// which the host interface places with the session in service/.
#include "service/session_state.h"
#include "ticks/tick_store.h"
#include "torva_ctp/host_callback.h"

namespace torva {

class CustomMdSpi final : public CThostFtdcMdSpi {
 public:
  // `session` must outlive the handler. No callback is installed yet.
  explicit CustomMdSpi(SessionState& session);
  // Finishes the tick files (pending ticks in their mode, documents closed), writes the
  // open bars, then destroys both stores. Takes handler_mutex first, so it waits for a callback still in
  // progress (the disconnect callback releases its API object from inside); never call it
  // holding handler_mutex.
  ~CustomMdSpi();
  CustomMdSpi(const CustomMdSpi&) = delete;
  CustomMdSpi& operator=(const CustomMdSpi&) = delete;

  // Installs the host callback and the tick format (1 to 5; any other value is stored as
  // 1). A null callback shows the modal notice, changes nothing and answers false.
  bool SetHostCallback(HostCallback callback, int32_t format);

  void OnFrontConnected() override;
  void OnFrontDisconnected(int nReason) override;
  void OnHeartBeatWarning(int nTimeLapse) override;
  void OnRspUserLogin(CThostFtdcRspUserLoginField* pRspUserLogin,
                      CThostFtdcRspInfoField* pRspInfo, int nRequestID, bool bIsLast) override;
  void OnRspUserLogout(CThostFtdcUserLogoutField* pUserLogout, CThostFtdcRspInfoField* pRspInfo,
                       int nRequestID, bool bIsLast) override;
  void OnRspQryMulticastInstrument(CThostFtdcMulticastInstrumentField* pMulticastInstrument,
                                   CThostFtdcRspInfoField* pRspInfo, int nRequestID,
                                   bool bIsLast) override;
  void OnRspError(CThostFtdcRspInfoField* pRspInfo, int nRequestID, bool bIsLast) override;
  void OnRspSubMarketData(CThostFtdcSpecificInstrumentField* pSpecificInstrument,
                          CThostFtdcRspInfoField* pRspInfo, int nRequestID,
                          bool bIsLast) override;
  void OnRspUnSubMarketData(CThostFtdcSpecificInstrumentField* pSpecificInstrument,
                            CThostFtdcRspInfoField* pRspInfo, int nRequestID,
                            bool bIsLast) override;
  void OnRspSubForQuoteRsp(CThostFtdcSpecificInstrumentField* pSpecificInstrument,
                           CThostFtdcRspInfoField* pRspInfo, int nRequestID,
                           bool bIsLast) override;
  void OnRspUnSubForQuoteRsp(CThostFtdcSpecificInstrumentField* pSpecificInstrument,
                             CThostFtdcRspInfoField* pRspInfo, int nRequestID,
                             bool bIsLast) override;
  void OnRtnDepthMarketData(CThostFtdcDepthMarketDataField* pDepthMarketData) override;
  void OnRtnForQuoteRsp(CThostFtdcForQuoteRspField* pForQuoteRsp) override;

  int32_t tick_format() const { return tick_format_.load(); }
  const HostLink& host() const { return host_; }

 private:
  // The subscription responses: code 74407 or 74408 for market data; 74410 or 74408 for
  // quote requests, where success carries value 1 instead of the instrument code.
  void SendInstrumentResponse(int32_t code, bool quote, CThostFtdcSpecificInstrumentField* record,
                              CThostFtdcRspInfoField* info, bool is_last) const;
  // Clears the flags, finishes the tick files and reports a successful logout.
  void HandleLogout(CThostFtdcUserLogoutField* logout, bool is_last);

  SessionState& session_;
  HostLink host_;  // the handler's copy of the host callback
  TickStore tick_store_;
  KlineStore kline_store_;
  std::atomic<int32_t> tick_format_{1};
};

}  // namespace torva

#endif  // TORVA_DISPATCH_CUSTOM_MD_SPI_H_
