/*
 * Serves one client connection: bytes read are cut into frames, HandleFrame acts on them, and
 * answers, ticks and heartbeats are all appended to pending_. Flush moves pending_ into writing_
 * and keeps one write in flight; OnWritten flushes again until nothing is left. SendTickFrame and
 * SendQuote only queue, so their caller must call Flush afterwards. Each asynchronous handler
 * holds a shared pointer to the session, keeping it alive until its last callback. Nothing here
 * locks, so calls and handlers must not overlap.
 */
#include "front_session.h"

#include <algorithm>
#include <cstring>

#include "front_errors.h"

namespace ctpsim {
namespace {

constexpr std::size_t kReadBufferSize = 64 * 1024;
// Unwritten bytes above which a session counts as congested.
constexpr std::size_t kHighWater = 4 * 1024 * 1024;

template <std::size_t N>
void CopyText(char (&field)[N], const std::string& text) {
  std::memset(field, 0, N);
  // Longer text is cut at N - 1 bytes, so the field always ends with a NUL; the memset keeps the
  // unused tail zero.
  std::memcpy(field, text.data(), std::min(text.size(), N - 1));
}

}  // namespace

// The timers take their executor from socket_, since the parameter has been moved from, so socket_
// must be declared before them. The host is held as a plain pointer and is still called from
// Close, so it must outlive the session.
FrontSession::FrontSession(SessionHost* host, asio::ip::tcp::socket socket, int session_id)
    : host_(host),
      socket_(std::move(socket)),
      session_id_(session_id),
      hello_timer_(socket_.get_executor()),
      heartbeat_timer_(socket_.get_executor()),
      watchdog_timer_(socket_.get_executor()),
      silence_timer_(socket_.get_executor()),
      read_buffer_(kReadBufferSize) {}

// Needs a session already owned by a shared_ptr, because shared_from_this is used; the constructor
// could not do this work.
void FrontSession::Start() {
  std::error_code ignored;
  // Small frames go out at once instead of waiting to be merged. A failure costs only latency and
  // is ignored.
  socket_.set_option(asio::ip::tcp::no_delay(true), ignored);
  // Must precede ArmWatchdog, which measures the client's silence from this time.
  last_receive_ = Clock::now();
  const FrontFaults& faults = host_->config().faults;
  auto self = shared_from_this();
  // With never_connect the session still reads and runs its watchdog, but no hello goes out and,
  // since SendHello starts them, no heartbeats either.
  if (!faults.never_connect) {
    if (faults.connect_delay_ms == 0) {
      SendHello();
    } else {
      hello_timer_.expires_after(std::chrono::milliseconds(faults.connect_delay_ms));
      hello_timer_.async_wait([self](std::error_code ec) {
        if (!ec && !self->closed_) self->SendHello();
      });
    }
  }
  if (faults.stop_heartbeats_after_ms >= 0) {
    silence_timer_.expires_after(std::chrono::milliseconds(faults.stop_heartbeats_after_ms));
    silence_timer_.async_wait([self](std::error_code ec) {
      if (!ec) self->silent_ = true;
    });
  }
  ArmWatchdog();
  StartRead();
}

void FrontSession::SendHello() {
  const FrontConfig& c = host_->config();
  wire::Hello hello;
  hello.front_heartbeat_ms = c.heartbeat.front_interval_ms;
  hello.client_heartbeat_ms = c.heartbeat.client_interval_ms;
  hello.receive_timeout_ms = c.heartbeat.receive_timeout_ms;
  hello.warning_ms = c.heartbeat.warning_ms;
  hello.reconnect_delay_ms = c.heartbeat.reconnect_delay_ms;
  hello.max_requests_per_second = c.limits.max_requests_per_second;
  hello.max_pending_requests = c.limits.max_pending_requests;
  wire::AppendHello(&pending_, hello);
  hello_sent_ = true;
  Flush();
  ArmHeartbeat();
}

// Ends the session once, whoever asks first. closed_ is set before anything else, so a host
// callback that leads back here returns immediately and late handlers see the flag.
void FrontSession::Close() {
  if (closed_) return;
  closed_ = true;
  std::error_code ignored;
  socket_.shutdown(asio::socket_base::shutdown_both, ignored);
  socket_.close(ignored);
  // Cancelling lets the waiting handlers finish and release their references; otherwise the
  // session would live until its longest timer expired.
  hello_timer_.cancel();
  heartbeat_timer_.cancel();
  watchdog_timer_.cancel();
  silence_timer_.cancel();
  // writing_ is left alone, because an aborted write may refer to it until OnWritten has run.
  pending_.clear();
  ReportTicks();
  host_->OnSessionClosed();
  // A host waiting for this session to drain must not wait for ever.
  if (drain_wanted_) {
    drain_wanted_ = false;
    host_->OnDrained();
  }
}

bool FrontSession::congested() const { return pending_.size() + writing_.size() > kHighWater; }

// Unlike congested(), a true result also books a call to OnDrained once the backlog has fallen to
// the mark or the session closes. A closed session answers false, so that nobody waits for it.
bool FrontSession::CheckCongested() {
  if (closed_ || !congested()) return false;
  drain_wanted_ = true;
  return true;
}

// Takes a frame already encoded, so the same bytes can be queued on several sessions.
void FrontSession::SendTickFrame(const std::uint8_t* frame, std::size_t size) {
  pending_.insert(pending_.end(), frame, frame + size);
  CountTick();
}

// Passes ticks on in batches, at each Flush and at Close, instead of one host call per tick. They
// are counted when queued, not when written.
void FrontSession::ReportTicks() {
  if (ticks_unreported_ == 0) return;
  host_->OnTicksSent(ticks_unreported_);
  ticks_unreported_ = 0;
}

void FrontSession::CountTick() {
  ++ticks_sent_;
  ++ticks_unreported_;
  const FrontFaults& faults = host_->config().faults;
  // The count grows by one at a time, so equality hits exactly once: with a setting of 3, the bad
  // frame directly follows the third tick.
  if (faults.malformed_after_ticks != 0 && ticks_sent_ == faults.malformed_after_ticks) {
    // A header with a wrong magic number and an absurd length.
    const std::uint8_t bad[wire::kHeaderSize] = {0xde, 0xad, 0x01, 0x03, 0xff, 0xff, 0xff, 0x7f};
    pending_.insert(pending_.end(), bad, bad + sizeof(bad));
    broken_ = true;
  }
  if (faults.disconnect_after_ticks != 0 && ticks_sent_ == faults.disconnect_after_ticks) {
    // Closing here would lose the tick just queued. Flush closes the link once everything queued
    // has been written.
    close_after_flush_ = true;
  }
}

void FrontSession::SendQuote(const CThostFtdcForQuoteRspField& quote) {
  wire::AppendRecordFrame(&pending_, wire::Kind::kRtnForQuoteRsp, quote);
}

void FrontSession::Flush() {
  ReportTicks();
  // Overlapping async_write calls on one socket could mix their bytes, so frames queued meanwhile
  // wait for OnWritten.
  if (closed_ || write_active_) return;
  if (pending_.empty()) {
    if (close_after_flush_) Close();
    return;
  }
  // A silent session throws away whatever was queued, answers included, while the link stays open
  // and is still read.
  if (silent_) {
    pending_.clear();
    return;
  }
  // The buffer of a running write must not change, so new frames go to the other vector. Swapping
  // also reuses the memory of both.
  writing_.swap(pending_);
  pending_.clear();
  write_active_ = true;
  auto self = shared_from_this();
  asio::async_write(socket_, asio::buffer(writing_),
                    [self](std::error_code ec, std::size_t) { self->OnWritten(ec); });
}

void FrontSession::OnWritten(const std::error_code& ec) {
  write_active_ = false;
  writing_.clear();
  if (closed_) return;
  if (ec) {
    Close();
    return;
  }
  // Flush may close the session, which notifies a waiting host and clears drain_wanted_; testing
  // the flag afterwards avoids a second OnDrained. Moving bytes to writing_ does not hide them,
  // since congested() counts both buffers.
  Flush();
  if (drain_wanted_ && !congested()) {
    drain_wanted_ = false;
    host_->OnDrained();
  }
}

void FrontSession::StartRead() {
  auto self = shared_from_this();
  socket_.async_read_some(asio::buffer(read_buffer_), [self](std::error_code ec, std::size_t n) {
    self->OnRead(ec, n);
  });
}

void FrontSession::OnRead(const std::error_code& ec, std::size_t n) {
  if (closed_) return;
  if (ec) {
    Close();
    return;
  }
  // Any bytes count as a sign of life, not only heartbeat frames.
  last_receive_ = Clock::now();
  decoder_.Feed(read_buffer_.data(), n);
  wire::Frame frame;
  for (;;) {
    // One read may hold several frames or only part of one, so frames are taken until the decoder
    // needs more bytes.
    const auto result = decoder_.Next(&frame);
    if (result == wire::FrameDecoder::Result::kNeedMore) break;
    if (result == wire::FrameDecoder::Result::kMalformed || !HandleFrame(frame)) {
      Close();
      return;
    }
    if (closed_) return;
  }
  // Flushing after the loop sends the answers to all frames of this read in one write. The next
  // read is started only now, so one read is outstanding at a time.
  Flush();
  StartRead();
}

// Returns false for an undecodable payload or an unexpected kind, on which OnRead closes the link.
// Requests that are merely refused get an error answer and return true.
bool FrontSession::HandleFrame(const wire::Frame& frame) {
  using wire::Kind;
  const auto kind = static_cast<Kind>(frame.kind);
  bool ok = true;
  switch (kind) {
    case Kind::kHeartbeat:
      return frame.payload.empty();
    case Kind::kReqUserLogin:
      HandleLogin(frame.payload, &ok);
      return ok;
    case Kind::kReqUserLogout: {
      std::int32_t request_id = 0;
      CThostFtdcUserLogoutField logout;
      if (!wire::DecodeRecordRequest(frame.payload, &request_id, &logout)) return false;
      // Logging out drops both subscription tables but keeps the link, so the client can log in
      // again on it.
      logged_in_ = false;
      ticks_ = Subscriptions();
      quotes_ = Subscriptions();
      const CThostFtdcRspInfoField info = MakeRspInfo(kErrorNone);
      wire::AppendResponse(&pending_, Kind::kRspUserLogout, {request_id, true}, &info, &logout);
      return true;
    }
    case Kind::kReqQryMulticastInstrument: {
      std::int32_t request_id = 0;
      CThostFtdcQryMulticastInstrumentField query;
      if (!wire::DecodeRecordRequest(frame.payload, &request_id, &query)) return false;
      const CThostFtdcRspInfoField info = MakeRspInfo(kErrorUnsupported);
      // The record type is spelled out because it cannot be deduced from nullptr.
      wire::AppendResponse<CThostFtdcMulticastInstrumentField>(
          &pending_, Kind::kRspQryMulticastInstrument, {request_id, true}, &info, nullptr);
      return true;
    }
    case Kind::kReqSubMarketData:
    case Kind::kReqUnSubMarketData:
    case Kind::kReqSubForQuoteRsp:
    case Kind::kReqUnSubForQuoteRsp:
      HandleInstrumentRequest(kind, frame.payload, &ok);
      return ok;
    default:
      return false;
  }
}

// Clears ok only when the payload cannot be decoded. A refused login is still answered in full,
// with error 3, and leaves the link open.
void FrontSession::HandleLogin(wire::Payload payload, bool* ok) {
  std::int32_t request_id = 0;
  CThostFtdcReqUserLoginField request;
  if (!wire::DecodeRecordRequest(payload, &request_id, &request)) {
    *ok = false;
    return;
  }
  const bool refused = host_->config().faults.refuse_login;
  CThostFtdcRspUserLoginField answer{};
  CopyText(answer.TradingDay, host_->LoginTradingDay());
  const std::string now = host_->LoginTime();
  CopyText(answer.LoginTime, now);
  std::memcpy(answer.BrokerID, request.BrokerID, sizeof(answer.BrokerID));
  std::memcpy(answer.UserID, request.UserID, sizeof(answer.UserID));
  CopyText(answer.SystemName, "ctpsim");
  answer.FrontID = 1;
  answer.SessionID = session_id_;
  CopyText(answer.MaxOrderRef, "1");
  for (char* t : {answer.SHFETime, answer.DCETime, answer.CZCETime, answer.FFEXTime,
                  answer.INETime, answer.GFEXTime}) {
    std::memcpy(t, answer.LoginTime, sizeof(answer.LoginTime));
  }
  const CThostFtdcRspInfoField info = MakeRspInfo(refused ? kErrorInvalidLogin : kErrorNone);
  // Queued before OnLogin, so anything the host sends in that call follows the login answer.
  wire::AppendResponse(&pending_, wire::Kind::kRspUserLogin, {request_id, true}, &info, &answer);
  if (!refused) {
    logged_in_ = true;
    host_->OnLogin();
  }
}

// Handles one chunk of a subscribe or unsubscribe request for ticks or quotes, giving each
// instrument its own answer. One instrument's error does not stop the others.
void FrontSession::HandleInstrumentRequest(wire::Kind kind, wire::Payload payload, bool* ok) {
  using wire::Kind;
  wire::InstrumentListRequest request;
  if (!wire::DecodeInstrumentRequest(payload, &request)) {
    *ok = false;
    return;
  }
  const bool market = kind == Kind::kReqSubMarketData || kind == Kind::kReqUnSubMarketData;
  const bool subscribe = kind == Kind::kReqSubMarketData || kind == Kind::kReqSubForQuoteRsp;
  Subscriptions& subs = market ? ticks_ : quotes_;
  Kind answer_kind = Kind::kRspSubMarketData;
  if (kind == Kind::kReqUnSubMarketData) answer_kind = Kind::kRspUnSubMarketData;
  if (kind == Kind::kReqSubForQuoteRsp) answer_kind = Kind::kRspSubForQuoteRsp;
  if (kind == Kind::kReqUnSubForQuoteRsp) answer_kind = Kind::kRspUnSubForQuoteRsp;
  const std::uint32_t cap = host_->config().limits.max_subscriptions;

  // An empty list still needs one answer marked last, or the client would never see the request
  // completed. An empty chunk that is not the last gets none.
  if (request.instruments.empty()) {
    if (request.last_chunk) {
      const CThostFtdcRspInfoField info = MakeRspInfo(kErrorNone);
      wire::AppendResponse<CThostFtdcSpecificInstrumentField>(
          &pending_, answer_kind, {request.request_id, true}, &info, nullptr);
    }
    return;
  }
  std::vector<int> snapshots;
  for (std::size_t i = 0; i < request.instruments.size(); ++i) {
    const std::string& code = request.instruments[i];
    const int index = logged_in_ ? host_->InstrumentIndex(code) : -1;
    int error = kErrorNone;
    if (!logged_in_) {
      error = kErrorNotLoggedIn;
    } else if (index < 0) {
      error = kErrorInstrumentNotFound;
    } else if (subscribe && cap != 0 && !Subscribed(subs, index) && subs.count >= cap) {
      error = kErrorTooManySubscriptions;
    } else if (Subscribed(subs, index) != subscribe) {
      const auto at = static_cast<std::size_t>(index);
      if (subs.by_index.size() <= at) subs.by_index.resize(at + 1);
      subs.by_index[at] = subscribe;
      if (subscribe) {
        ++subs.count;
        if (market && host_->Latest(index) != nullptr) snapshots.push_back(index);
      } else {
        --subs.count;
      }
    }
    CThostFtdcSpecificInstrumentField instrument{};
    CopyText(instrument.InstrumentID, code);
    const CThostFtdcRspInfoField info = MakeRspInfo(error);
    // Three codes sent as chunks of two and one give the flags false, false, true: only the final
    // answer of the whole request is marked last.
    const bool last = request.last_chunk && i + 1 == request.instruments.size();
    wire::AppendResponse(&pending_, answer_kind, {request.request_id, last}, &info, &instrument);
  }
  // The latest snapshot follows a new subscription at once, as on the vendor's front.
  for (const int index : snapshots) {
    // Asked before each snapshot because CountTick can trip a fault in the middle of the list.
    if (!WantsTick(index)) break;
    wire::AppendRecordFrame(&pending_, Kind::kRtnDepthMarketData, *host_->Latest(index));
    CountTick();
  }
}

// Sends at a fixed interval regardless of other traffic; an interval of 0 turns heartbeats off. A
// silent or broken session skips the frame but keeps the timer going.
void FrontSession::ArmHeartbeat() {
  const std::uint32_t interval = host_->config().heartbeat.front_interval_ms;
  if (interval == 0) return;
  auto self = shared_from_this();
  heartbeat_timer_.expires_after(std::chrono::milliseconds(interval));
  heartbeat_timer_.async_wait([self](std::error_code ec) {
    if (ec || self->closed_) return;
    if (!self->silent_ && !self->broken_) {
      wire::AppendHeartbeat(&self->pending_);
      self->Flush();
    }
    self->ArmHeartbeat();
  });
}

void FrontSession::ArmWatchdog() {
  const std::uint32_t timeout = host_->config().heartbeat.receive_timeout_ms;
  if (timeout == 0) return;
  auto self = shared_from_this();
  // Checking at intervals saves resetting a timer on each read. The default timeout of 120000 ms
  // gives 30000, clamped to 1000, so a quiet link is closed about a second late at most; a timeout
  // of 100 ms is checked every 25 ms.
  const auto period = std::chrono::milliseconds(std::clamp<std::uint32_t>(timeout / 4, 5, 1000));
  watchdog_timer_.expires_after(period);
  watchdog_timer_.async_wait([self, timeout](std::error_code ec) {
    if (ec || self->closed_) return;
    if (Clock::now() - self->last_receive_ >= std::chrono::milliseconds(timeout)) {
      self->Close();  // the client has gone quiet
      return;
    }
    self->ArmWatchdog();
  });
}

}  // namespace ctpsim
