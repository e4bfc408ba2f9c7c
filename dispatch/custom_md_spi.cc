#include "dispatch/custom_md_spi.h"

#include "core/event_text.h"
#include "core/messages.h"
#include "core/vendor_text.h"
#include "dispatch/tick_format.h"
#include "platform/platform.h"

namespace torva {
namespace {

// Error texts: the whole field, in a buffer of 256 bytes.
using ErrorArg = EventText<256>;

ErrorArg ErrorText(const CThostFtdcRspInfoField& info) {
  return ErrorArg(VendorText(info.ErrorMsg, FieldEnd::kWhole));
}

bool IsErrorResponse(const CThostFtdcRspInfoField* info) {
  return info != nullptr && info->ErrorID != 0;
}

uint32_t LastFlag(bool is_last) { return is_last ? 1u : 0u; }

TorvaArg RecordArg(const void* record) { return reinterpret_cast<TorvaArg>(record); }

// Runs a callback body; nothing it throws may reach the vendor's thread.
template <typename Body>
void NoThrow(Body&& body) noexcept {
  try {
    body();
  } catch (...) {
  }
}

}  // namespace

CustomMdSpi::CustomMdSpi(SessionState& session)
    : session_(session),
      tick_store_(session.settings, host_),
      kline_store_(session.settings, host_) {}

CustomMdSpi::~CustomMdSpi() {
  // A disconnect callback that released its API object from inside may still be running
  // on the API's thread; taking the lock waits until it is out of the handler.
  MutexLock lock(&session_.handler_mutex);
  NoThrow([&] {
    tick_store_.FinishAllTickFiles();
    kline_store_.FlushKlines();
  });
}

bool CustomMdSpi::SetHostCallback(HostCallback callback, int32_t format) {
  if (callback == nullptr) {
    platform::ShowNotice(msg::kNullCallbackBoxText, msg::kNullCallbackBoxCaption);
    return false;
  }
  MutexLock lock(&session_.handler_mutex);
  host_.set_callback(callback);
  tick_format_.store(format >= 1 && format <= 5 ? format : 1);
  return true;
}

void CustomMdSpi::OnFrontConnected() {
  MutexLock lock(&session_.handler_mutex);
  NoThrow([&] {
    host_.Send(kEventFrontConnected, 1, 0, 1);
    session_.front_connected.store(true);
  });
}

void CustomMdSpi::OnFrontDisconnected(int nReason) {
  MutexLock lock(&session_.handler_mutex);
  NoThrow([&] {
    session_.ClearFlags();
    if (host_.has_callback()) {
      tick_store_.FinishAllTickFiles();
      kline_store_.FlushKlines();
      host_.Send(kEventDisconnected, 1, 0, static_cast<TorvaArg>(nReason));
      host_.Message(msg::kFrontDisconnected);
    }
  });
  // Only the taker releases the object, so a racing Release, Init or ReConnect on a host
  // thread and this handler release it once. Released from inside its own callback, the
  // object goes away after this callback returns.
  if (CThostFtdcMdApi* api = session_.TakeApi()) NoThrow([&] { api->Release(); });
}

void CustomMdSpi::OnHeartBeatWarning(int nTimeLapse) {
  MutexLock lock(&session_.handler_mutex);
  NoThrow([&] { host_.Send(kEventHeartBeatWarning, 1, 0, static_cast<TorvaArg>(nTimeLapse)); });
}

void CustomMdSpi::OnRspUserLogin(CThostFtdcRspUserLoginField* pRspUserLogin,
                                 CThostFtdcRspInfoField* pRspInfo, int /*nRequestID*/,
                                 bool bIsLast) {
  MutexLock lock(&session_.handler_mutex);
  NoThrow([&] {
    if (IsErrorResponse(pRspInfo)) {
      session_.logged_in.store(false);
      host_.Send(kEventLogin, LastFlag(bIsLast), 0, RecordArg(pRspInfo));
      return;
    }
    session_.logged_in.store(true);
    if (host_.Send(kEventLogin, LastFlag(bIsLast), 1, RecordArg(pRspUserLogin))) {
      host_.Message(msg::kLoginSucceeded);
    }
  });
}

void CustomMdSpi::OnRspUserLogout(CThostFtdcUserLogoutField* pUserLogout,
                                  CThostFtdcRspInfoField* pRspInfo, int /*nRequestID*/,
                                  bool bIsLast) {
  // No handler_mutex here; every callback runs on the API's one thread, so the stores are
  // still touched by one thread at a time.
  NoThrow([&] {
    if (!host_.has_callback()) return;
    if (IsErrorResponse(pRspInfo)) {
      host_.Send(kEventLogout, LastFlag(bIsLast), 0, RecordArg(pRspInfo));
      return;
    }
    HandleLogout(pUserLogout, bIsLast);
  });
}

void CustomMdSpi::HandleLogout(CThostFtdcUserLogoutField* logout, bool is_last) {
  session_.ClearFlags();  // the API object stays
  tick_store_.FinishAllTickFiles();
  host_.Send(kEventLogout, LastFlag(is_last), 1, RecordArg(logout));
  host_.Message(msg::kLogoutSucceeded);
}

void CustomMdSpi::OnRspQryMulticastInstrument(CThostFtdcMulticastInstrumentField*,
                                              CThostFtdcRspInfoField*, int, bool) {}

void CustomMdSpi::OnRspError(CThostFtdcRspInfoField* pRspInfo, int /*nRequestID*/,
                             bool bIsLast) {
  MutexLock lock(&session_.handler_mutex);
  NoThrow([&] {
    if (!host_.has_callback() || pRspInfo == nullptr) return;
    const ErrorArg error = ErrorText(*pRspInfo);
    host_.Message(error.c_str());
    if (IsErrorResponse(pRspInfo)) {
      host_.Send(kEventErrorResponse, LastFlag(bIsLast), error.arg(),
                 static_cast<TorvaArg>(pRspInfo->ErrorID));
    }
  });
}

void CustomMdSpi::SendInstrumentResponse(int32_t code, bool quote,
                                         CThostFtdcSpecificInstrumentField* record,
                                         CThostFtdcRspInfoField* info, bool is_last) const {
  if (!host_.has_callback() || record == nullptr) return;
  if (IsErrorResponse(info)) {
    const ErrorArg error = ErrorText(*info);
    host_.Send(code, LastFlag(is_last), error.arg(), static_cast<TorvaArg>(info->ErrorID));
    return;
  }
  if (quote) {
    host_.Send(code, LastFlag(is_last), 1, RecordArg(record));
    return;
  }
  const InstrumentArg instrument(VendorText(record->InstrumentID, FieldEnd::kLastButOne));
  host_.Send(code, LastFlag(is_last), instrument.arg(), RecordArg(record));
}

void CustomMdSpi::OnRspSubMarketData(CThostFtdcSpecificInstrumentField* pSpecificInstrument,
                                     CThostFtdcRspInfoField* pRspInfo, int /*nRequestID*/,
                                     bool bIsLast) {
  MutexLock lock(&session_.handler_mutex);
  NoThrow([&] {
    SendInstrumentResponse(kEventSubscribed, false, pSpecificInstrument, pRspInfo, bIsLast);
  });
}

void CustomMdSpi::OnRspUnSubMarketData(CThostFtdcSpecificInstrumentField* pSpecificInstrument,
                                       CThostFtdcRspInfoField* pRspInfo, int /*nRequestID*/,
                                       bool bIsLast) {
  MutexLock lock(&session_.handler_mutex);
  NoThrow([&] {
    SendInstrumentResponse(kEventUnsubscribed, false, pSpecificInstrument, pRspInfo, bIsLast);
  });
}

void CustomMdSpi::OnRspSubForQuoteRsp(CThostFtdcSpecificInstrumentField* pSpecificInstrument,
                                      CThostFtdcRspInfoField* pRspInfo, int /*nRequestID*/,
                                      bool bIsLast) {
  MutexLock lock(&session_.handler_mutex);
  NoThrow([&] {
    SendInstrumentResponse(kEventQuoteSubscribed, true, pSpecificInstrument, pRspInfo, bIsLast);
  });
}

void CustomMdSpi::OnRspUnSubForQuoteRsp(CThostFtdcSpecificInstrumentField* pSpecificInstrument,
                                        CThostFtdcRspInfoField* pRspInfo, int /*nRequestID*/,
                                        bool bIsLast) {
  MutexLock lock(&session_.handler_mutex);
  NoThrow([&] {
    SendInstrumentResponse(kEventUnsubscribed, true, pSpecificInstrument, pRspInfo, bIsLast);
  });
}

void CustomMdSpi::OnRtnDepthMarketData(CThostFtdcDepthMarketDataField* pDepthMarketData) {
  MutexLock lock(&session_.handler_mutex);
  if (!host_.has_callback() || pDepthMarketData == nullptr) return;
  // The host sees the tick first; the recorder's and the bar engine's events follow
  // within this call. Each step is guarded on its own so that one failing step does not
  // cost the tick its other hand-offs.
  NoThrow([&] { SendTickEvent(host_, tick_format_.load(), *pDepthMarketData); });
  if (session_.settings.tick_save_mode.load() > 0) {
    NoThrow([&] { tick_store_.RecordTick(pDepthMarketData); });
  }
  if (session_.settings.bar_save_mode.load() > 0) {
    NoThrow([&] { kline_store_.UpdateKlines(pDepthMarketData); });
  }
}

void CustomMdSpi::OnRtnForQuoteRsp(CThostFtdcForQuoteRspField* pForQuoteRsp) {
  MutexLock lock(&session_.handler_mutex);
  NoThrow([&] {
    if (!host_.has_callback() || pForQuoteRsp == nullptr) return;
    // `a` carries a copy of the instrument code, as with the other instrument events.
    const InstrumentArg instrument(VendorText(pForQuoteRsp->InstrumentID, FieldEnd::kLastButOne));
    host_.Send(kEventQuoteRequest, 1, instrument.arg(), RecordArg(pForQuoteRsp));
  });
}

}  // namespace torva
