// MdApiImpl: decoding of the front's frames into Spi callbacks (network thread only).
#include <chrono>

#include "md_api_impl.h"

namespace ctpsim {

// The form without a hook: passes an empty one, so both forms share one decoding path.
template <class Record, class Call>
bool MdApiImpl::OnResponse(wire::Payload payload, Call call) {
  return OnResponse<Record>(payload, call, [](Record*, CThostFtdcRspInfoField*) {});
}

// Decodes a response, then updates the limiter, runs the hook and calls the Spi, in that order.
// The record and info live on this stack frame, so the pointers given to the Spi are good only
// during the callback.
template <class Record, class Call, class Hook>
bool MdApiImpl::OnResponse(wire::Payload payload, Call call, Hook before_callback) {
  wire::ResponseHeader header;
  CThostFtdcRspInfoField info;
  Record record;
  bool has_info = false;
  bool has_record = false;
  if (!wire::DecodeResponse(payload, &header, &info, &has_info, &record, &has_record)) {
    return false;
  }
  // A response may come in several frames; only its last one frees the request's place in the
  // limiter. This happens before the callback, so a request sent from inside it already finds the
  // place free.
  if (header.is_last) limiter_.Answered();
  // A part absent from the frame is passed as null, never as an unfilled struct.
  before_callback(has_record ? &record : nullptr, has_info ? &info : nullptr);
  Notify([&](CThostFtdcMdSpi* spi) {
    call(spi, has_record ? &record : nullptr, has_info ? &info : nullptr, header.request_id,
         header.is_last);
  });
  return true;
}

// Handles one complete frame in the current state. False means the frame is not acceptable here,
// and OnRead then drops the link with kReasonBadMessage.
bool MdApiImpl::HandleFrame(const wire::Frame& frame) {
  using wire::Kind;
  const auto kind = static_cast<Kind>(frame.kind);
  // Until the Hello arrives only heartbeats are tolerated; a response or a tick at this point is
  // refused.
  if (state_ == State::kHandshake) {
    if (kind == Kind::kHeartbeat) return true;
    if (kind != Kind::kHello || !wire::DecodeHello(frame.payload, &hello_)) return false;
    handshake_timer_.cancel();
    // The Hello sets the pace of the whole session: the delay of later retries, the request
    // limits, and the heartbeat and watchdog periods armed below.
    retry_delay_ = std::chrono::milliseconds(hello_.reconnect_delay_ms);
    limiter_.SetLimits(hello_.max_requests_per_second, hello_.max_pending_requests);
    // Both flags must be set before OnFrontConnected: a login sent from that callback tests
    // connected_ in ReqUserLogin and state_ in Enqueue.
    state_ = State::kConnected;
    connected_.store(true);
    ArmHeartbeat();
    ArmWatchdog();
    Notify([](CThostFtdcMdSpi* spi) { spi->OnFrontConnected(); });
    return true;
  }
  switch (kind) {
    case Kind::kHello:
      return false;  // only once per connection
    case Kind::kHeartbeat:
      return frame.payload.empty();
    case Kind::kRtnDepthMarketData:
      // depth_ is a member reused for each tick, so the Spi must copy what it wants to keep; the
      // next tick overwrites it.
      if (!wire::DecodeRecordFrame(frame.payload, &depth_)) return false;
      Notify([this](CThostFtdcMdSpi* spi) { spi->OnRtnDepthMarketData(&depth_); });
      return true;
    case Kind::kRtnForQuoteRsp: {
      CThostFtdcForQuoteRspField quote;
      if (!wire::DecodeRecordFrame(frame.payload, &quote)) return false;
      Notify([&quote](CThostFtdcMdSpi* spi) { spi->OnRtnForQuoteRsp(&quote); });
      return true;
    }
    case Kind::kRspUserLogin:
      return OnResponse<CThostFtdcRspUserLoginField>(
          frame.payload,
          [](CThostFtdcMdSpi* spi, auto* r, auto* info, int id, bool last) {
            spi->OnRspUserLogin(r, info, id, last);
          },
          [this](CThostFtdcRspUserLoginField* r, CThostFtdcRspInfoField* info) {
            // The day is stored before the callback, so GetTradingDay there is current.
            if (r != nullptr && (info == nullptr || info->ErrorID == 0)) {
              // GetTradingDay reads the day under the same mutex from other threads. The lock ends
              // with the hook, before the callback, because GetTradingDay called there on this
              // thread would otherwise block on a mutex it already holds.
              std::lock_guard<std::mutex> lock(day_mu_);
              flow_.SaveTradingDay(r->TradingDay);
            }
          });
    case Kind::kRspUserLogout:
      return OnResponse<CThostFtdcUserLogoutField>(
          frame.payload, [](CThostFtdcMdSpi* spi, auto* r, auto* info, int id, bool last) {
            spi->OnRspUserLogout(r, info, id, last);
          });
    case Kind::kRspSubMarketData:
      return OnResponse<CThostFtdcSpecificInstrumentField>(
          frame.payload, [](CThostFtdcMdSpi* spi, auto* r, auto* info, int id, bool last) {
            spi->OnRspSubMarketData(r, info, id, last);
          });
    case Kind::kRspUnSubMarketData:
      return OnResponse<CThostFtdcSpecificInstrumentField>(
          frame.payload, [](CThostFtdcMdSpi* spi, auto* r, auto* info, int id, bool last) {
            spi->OnRspUnSubMarketData(r, info, id, last);
          });
    case Kind::kRspSubForQuoteRsp:
      return OnResponse<CThostFtdcSpecificInstrumentField>(
          frame.payload, [](CThostFtdcMdSpi* spi, auto* r, auto* info, int id, bool last) {
            spi->OnRspSubForQuoteRsp(r, info, id, last);
          });
    case Kind::kRspUnSubForQuoteRsp:
      return OnResponse<CThostFtdcSpecificInstrumentField>(
          frame.payload, [](CThostFtdcMdSpi* spi, auto* r, auto* info, int id, bool last) {
            spi->OnRspUnSubForQuoteRsp(r, info, id, last);
          });
    case Kind::kRspQryMulticastInstrument:
      return OnResponse<CThostFtdcMulticastInstrumentField>(
          frame.payload, [](CThostFtdcMdSpi* spi, auto* r, auto* info, int id, bool last) {
            spi->OnRspQryMulticastInstrument(r, info, id, last);
          });
    // An error response carries no record, so it has its own decoder instead of going through
    // OnResponse.
    case Kind::kRspError: {
      wire::ResponseHeader header;
      CThostFtdcRspInfoField info;
      bool has_info = false;
      if (!wire::DecodeErrorResponse(frame.payload, &header, &info, &has_info)) return false;
      if (header.is_last) limiter_.Answered();
      Notify([&](CThostFtdcMdSpi* spi) {
        spi->OnRspError(has_info ? &info : nullptr, header.request_id, header.is_last);
      });
      return true;
    }
    // Kinds that only a client sends, such as kReqUserLogin, have no case above and are refused
    // here.
    default:
      return false;
  }
}

}  // namespace ctpsim
