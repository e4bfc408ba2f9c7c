#include "dispatch/custom_md_spi.h"

#include "core/event_text.h"
#include "core/messages.h"
#include "core/vendor_text.h"
#include "dispatch/tick_format.h"
#include "platform/platform.h"
#include "core/vendor_callback.h"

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

// The handler whose callback the calling thread runs, if any.
thread_local CustomMdSpi* t_running_handler = nullptr;

}  // namespace

// Marks one callback of `handler` on this thread. When the callback returns from a handler
// retired inside it, the stores are written out (still under the callback's lock).
class CustomMdSpi::Scope {
 public:
  explicit Scope(CustomMdSpi& handler) : handler_(handler), previous_(t_running_handler) {
    t_running_handler = &handler;
  }
  ~Scope() {
    t_running_handler = previous_;
    if (previous_ != &handler_ && handler_.write_out_on_return_) {
      handler_.write_out_on_return_ = false;
      NoThrow([&] { handler_.WriteOutStores(); });
    }
  }
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;

 private:
  VendorCallbackScope marker_;
  CustomMdSpi& handler_;
  CustomMdSpi* const previous_;
};

CustomMdSpi::CustomMdSpi(SessionState& session, FileSystem& files)
    : session_(session),
      tick_store_(session.settings, host_, files),
      kline_store_(session.settings, host_, files) {}

CustomMdSpi::~CustomMdSpi() {
  MutexLock lock(&session_.handler_mutex);
  NoThrow([&] { WriteOutStores(); });
}

void CustomMdSpi::Retire() {
  if (t_running_handler == this) write_out_on_return_ = true;
}

CThostFtdcMdApi* CustomMdSpi::TakeOwnApi() {
  if (api_ == nullptr) return session_.TakeApiNow();
  CThostFtdcMdApi* expected = api_;
  return session_.api.compare_exchange_strong(expected, nullptr) ? api_ : nullptr;
}

void CustomMdSpi::WriteOutStores() {
  if (stores_written_out_) return;
  stores_written_out_ = true;
  tick_store_.FinishAllTickFiles();
  kline_store_.FlushKlines();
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
  Scope scope(*this);
  if (!Attached()) return;
  NoThrow([&] {
    host_.Send(kEventFrontConnected, 1, 0, 1);
    // The host may have released the session from inside the event.
    if (Attached()) session_.front_connected.store(true);
  });
}

void CustomMdSpi::OnFrontDisconnected(int nReason) {
  MutexLock lock(&session_.handler_mutex);
  Scope scope(*this);
  if (!Attached()) return;
  NoThrow([&] {
    session_.ClearFlags();
    if (host_.has_callback()) {
      WriteOutStores();
      host_.Send(kEventDisconnected, 1, 0, static_cast<TorvaArg>(nReason));
      host_.Message(msg::kFrontDisconnected);
    }
  });
  // The object leaves the session here; only the taker releases it, so a racing Release,
  // Init or ReConnect on a host thread and this handler release it once. Its Release is
  // not called on its own callback thread (the vendor's may join that thread): the host's
  // next session operation makes it.
  CThostFtdcMdApi* api = TakeOwnApi();
  if (api != nullptr && !session_.HandOver(api, nullptr)) {
    NoThrow([&] { api->Release(); });  // nothing could be recorded: the old way
  }
}

void CustomMdSpi::OnHeartBeatWarning(int nTimeLapse) {
  MutexLock lock(&session_.handler_mutex);
  Scope scope(*this);
  if (!Attached()) return;
  NoThrow([&] { host_.Send(kEventHeartBeatWarning, 1, 0, static_cast<TorvaArg>(nTimeLapse)); });
}

void CustomMdSpi::OnRspUserLogin(CThostFtdcRspUserLoginField* pRspUserLogin,
                                 CThostFtdcRspInfoField* pRspInfo, int /*nRequestID*/,
                                 bool bIsLast) {
  MutexLock lock(&session_.handler_mutex);
  Scope scope(*this);
  if (!Attached()) return;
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
  Scope scope(*this);
  if (!Attached()) return;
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
  Scope scope(*this);
  if (!Attached()) return;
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
  Scope scope(*this);
  if (!Attached()) return;
  NoThrow([&] {
    SendInstrumentResponse(kEventSubscribed, false, pSpecificInstrument, pRspInfo, bIsLast);
  });
}

void CustomMdSpi::OnRspUnSubMarketData(CThostFtdcSpecificInstrumentField* pSpecificInstrument,
                                       CThostFtdcRspInfoField* pRspInfo, int /*nRequestID*/,
                                       bool bIsLast) {
  MutexLock lock(&session_.handler_mutex);
  Scope scope(*this);
  if (!Attached()) return;
  NoThrow([&] {
    SendInstrumentResponse(kEventUnsubscribed, false, pSpecificInstrument, pRspInfo, bIsLast);
  });
}

void CustomMdSpi::OnRspSubForQuoteRsp(CThostFtdcSpecificInstrumentField* pSpecificInstrument,
                                      CThostFtdcRspInfoField* pRspInfo, int /*nRequestID*/,
                                      bool bIsLast) {
  MutexLock lock(&session_.handler_mutex);
  Scope scope(*this);
  if (!Attached()) return;
  NoThrow([&] {
    SendInstrumentResponse(kEventQuoteSubscribed, true, pSpecificInstrument, pRspInfo, bIsLast);
  });
}

void CustomMdSpi::OnRspUnSubForQuoteRsp(CThostFtdcSpecificInstrumentField* pSpecificInstrument,
                                        CThostFtdcRspInfoField* pRspInfo, int /*nRequestID*/,
                                        bool bIsLast) {
  MutexLock lock(&session_.handler_mutex);
  Scope scope(*this);
  if (!Attached()) return;
  NoThrow([&] {
    SendInstrumentResponse(kEventUnsubscribed, true, pSpecificInstrument, pRspInfo, bIsLast);
  });
}

void CustomMdSpi::OnRtnDepthMarketData(CThostFtdcDepthMarketDataField* pDepthMarketData) {
  MutexLock lock(&session_.handler_mutex);
  Scope scope(*this);
  if (!Attached() || !host_.has_callback() || pDepthMarketData == nullptr) return;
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
  Scope scope(*this);
  if (!Attached()) return;
  NoThrow([&] {
    if (!host_.has_callback() || pForQuoteRsp == nullptr) return;
    // `a` carries a copy of the instrument code, as with the other instrument events.
    const InstrumentArg instrument(VendorText(pForQuoteRsp->InstrumentID, FieldEnd::kLastButOne));
    host_.Send(kEventQuoteRequest, 1, instrument.arg(), RecordArg(pForQuoteRsp));
  });
}

}  // namespace torva
