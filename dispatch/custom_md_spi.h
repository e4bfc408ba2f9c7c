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
// Attachment: the handler serves the API object it was registered with (set_api) only
// while that object is the session's. Once the object has left the session (released, or
// handed over for release by a callback), its callbacks report nothing, record nothing and
// change no flag, even though the object may go on calling until it is released. A
// callback already past that test finishes the event it is working on, flags excepted.
//
// Ownership: the session owns the handler; the handler owns its two stores, which report
// through the handler's own copy of the host callback. The destructor must run only once
// no API object can call the handler any more; the session therefore never destroys it
// on the vendor's callback thread (see core/vendor_callback.h).
//
// Failure: no exception leaves a callback; the stores report their own failures.
#ifndef TORVA_DISPATCH_CUSTOM_MD_SPI_H_
#define TORVA_DISPATCH_CUSTOM_MD_SPI_H_

#include <atomic>
#include <cstdint>

#include "ThostFtdcMdApi.h"
#include "bars/kline_store.h"
#include "core/file_io.h"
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
  // Every tick and bar file access of its stores goes through `files`, which must
  // outlive the handler (tests hand in a fault-injecting one).
  explicit CustomMdSpi(SessionState& session, FileSystem& files = DefaultFileSystem());
  // Finishes the tick files (pending ticks in their mode, documents closed) and writes the
  // open bars, unless the stores were written out already (at a disconnect, or when the
  // handler was retired inside a callback), then destroys both stores. Takes handler_mutex
  // first; never call it holding handler_mutex or on the vendor's callback thread.
  ~CustomMdSpi();
  CustomMdSpi(const CustomMdSpi&) = delete;
  CustomMdSpi& operator=(const CustomMdSpi&) = delete;

  // Installs the host callback and the tick format (1 to 5; any other value is stored as
  // 1). A null callback shows the modal notice, changes nothing and answers false.
  bool SetHostCallback(HostCallback callback, int32_t format);

  // The API object this handler serves; set once, before it is registered with it.
  void set_api(CThostFtdcMdApi* api) { api_ = api; }
  // Called by the session when it has taken the handler out inside a callback (Release
  // made by the host from the callback): if that callback is one of this handler's, the
  // stores are written out and closed when it returns, on its thread; otherwise at
  // destruction.
  void Retire();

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
  class Scope;

  // Whether the API object this handler serves is still the session's (a handler never
  // given one, as in tests of the handler alone, serves whoever calls it).
  bool Attached() const { return api_ == nullptr || session_.api.load() == api_; }
  // Takes the API object this handler serves out of the session; null when it has left.
  CThostFtdcMdApi* TakeOwnApi();
  // Finishes the tick files and writes the open bars, once; later calls do nothing.
  void WriteOutStores();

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
  CThostFtdcMdApi* api_ = nullptr;
  // Set by Retire from inside one of this handler's callbacks: write the stores out as it
  // returns. Callback thread only.
  bool write_out_on_return_ = false;
  // The stores have been written out and nothing can reach them any more. Written on the
  // callback thread (or by the destructor), under handler_mutex except for the logout path.
  bool stores_written_out_ = false;
};

}  // namespace torva

#endif  // TORVA_DISPATCH_CUSTOM_MD_SPI_H_
