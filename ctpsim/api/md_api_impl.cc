/*
 * Runs the client's connection to a front on one network thread, which connects, waits for the
 * Hello, reads, writes and calls the Spi. Init starts the thread; request methods build frames on
 * the caller's thread and post them to it. StartConnect races all the fronts, OnAttempt keeps the
 * winner, OnRead passes frames to HandleFrame, and Drop closes the link and schedules the next
 * round. Handlers of a closed link or a lost race may still run, so they carry a generation or
 * attempt number and do nothing once it is out of date.
 */
#include "md_api_impl.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <utility>

namespace ctpsim {
namespace {

// Frames handed to one async_write; they stay alive (with their buffer list) until the write
// completes, even when the link is closed meanwhile.
struct WriteBatch {
  // The buffers point into these frames, so the list must not change once they are built.
  std::vector<wire::Bytes> frames;
  std::vector<asio::const_buffer> buffers;
};

// Limits one gathered write; what is left in the queue goes out when OnWritten starts the next
// batch.
constexpr std::size_t kMaxFramesPerWrite = 256;
// Size of one read, not a limit on frames: the decoder puts together a frame that spans several
// reads.
constexpr std::size_t kReadBufferSize = 256 * 1024;
// In the strict habit a request that waits this long for the network thread is taken as a
// deadlock of the caller.
constexpr std::chrono::seconds kStrictRequestWaitLimit{30};

// An unset variable or text without a leading number gives 0, which leaves the habit it controls
// switched off.
int EnvironmentNumber(const char* name) {
  const char* text = std::getenv(name);
  return text != nullptr ? std::atoi(text) : 0;
}

[[noreturn]] void HabitViolated(const char* what) {
  std::fprintf(stderr, "ctpsim: %s\n", what);
  std::fflush(stderr);
  std::abort();
}

}  // namespace

// The caller owns the result and ends it with Release, not delete. Null means the flow directory
// could not be opened.
MdApiImpl* MdApiImpl::Create(const char* flow_path) {
  auto* api = new MdApiImpl();
  api->release_delay_ = std::chrono::milliseconds(EnvironmentNumber(kReleaseDelayVariable));
  api->strict_threads_ = EnvironmentNumber(kStrictThreadsVariable) != 0;
  if (!api->flow_.Open(flow_path)) {
    delete api;
    return nullptr;
  }
  return api;
}

// Closes the link without OnFrontDisconnected. It touches state of the network thread, so it may
// run only on that thread or after it has ended; Release sees to both.
MdApiImpl::~MdApiImpl() { CloseLink(); }

// Deletes the object in one of three ways: at once if Init was never called, after joining the
// network thread when called from another thread, or from Run when called inside a callback. The
// pointer must not be used afterwards.
void MdApiImpl::Release() {
  const bool on_own_thread = started_.load() && std::this_thread::get_id() == thread_id_.load();
  if (strict_threads_ && on_own_thread) {
    HabitViolated("Release called on the API's own callback thread (the vendor's joins it)");
  }
  // Callbacks go on arriving while the release takes its time, as with the vendor's.
  if (release_delay_.count() > 0) std::this_thread::sleep_for(release_delay_);
  // Set before the loop is stopped, so OnRead gives no further frames to the Spi and callers in
  // WaitForNetworkThread stop waiting.
  released_.store(true);
  if (!started_.load()) {
    delete this;
    return;
  }
  if (std::this_thread::get_id() == thread_id_.load()) {
    // Inside a callback: the network thread deletes the object when the callback returns.
    self_delete_ = true;
    io_.stop();
    return;
  }
  io_.stop();
  std::thread thread;
  {
    // Init assigns thread_ under the same lock. The join itself happens outside it.
    std::lock_guard<std::mutex> lock(thread_mu_);
    thread = std::move(thread_);
  }
  if (thread.joinable()) thread.join();
  delete this;
}

void MdApiImpl::Init() {
  bool expected = false;
  if (!started_.compare_exchange_strong(expected, true)) return;  // a second Init: no effect
  // Without the guard io_.run() would return and stop the loop as soon as no handler was pending.
  work_ = std::make_unique<asio::executor_work_guard<asio::io_context::executor_type>>(
      io_.get_executor());
  // Posted before the thread exists, so connecting is the first thing it does.
  asio::post(io_, [this] { StartConnect(); });
  // Held until thread_ is assigned: a callback may call Release straight away, and Run then needs
  // the lock to detach the finished thread_ value.
  std::lock_guard<std::mutex> lock(thread_mu_);
  thread_ = std::thread([this] { Run(); });
}

// Body of the network thread. It runs handlers until Release stops the loop, then deletes the
// object if asked to, and last wakes the callers of Join.
void MdApiImpl::Run() {
  // Stored by the thread itself before any handler runs, so a callback is always recognised as
  // being on this thread.
  thread_id_.store(std::this_thread::get_id());
  while (!io_.stopped()) {
    try {
      io_.run();
    } catch (...) {
      // Handlers catch what they call; anything else is dropped and the loop goes on.
    }
  }
  // A copy of its own, because the members are gone after the delete below while Join callers may
  // still be waiting.
  std::shared_ptr<JoinState> join_state = join_state_;
  if (self_delete_) {
    {
      // Destroying a std::thread that is still joinable ends the process, so it is detached before
      // the delete.
      std::lock_guard<std::mutex> lock(thread_mu_);
      thread_.detach();
    }
    delete this;
  }
  {
    std::lock_guard<std::mutex> lock(join_state->mu);
    join_state->done = true;
  }
  join_state->cv.notify_all();
}

// Waits until Run has finished; returns 0 at once if Init was never called. The shared state keeps
// the wait valid even when Release deletes the object meanwhile.
int MdApiImpl::Join() {
  if (!started_.load()) return 0;
  if (std::this_thread::get_id() == thread_id_.load()) return -1;  // would wait for itself
  std::shared_ptr<JoinState> state = join_state_;
  std::unique_lock<std::mutex> lock(state->mu);
  state->cv.wait(lock, [&] { return state->done; });
  return 0;
}

// Returns a pointer into the object: the next call overwrites the text and Release ends it.
const char* MdApiImpl::GetTradingDay() {
  WaitForNetworkThread();
  std::lock_guard<std::mutex> lock(day_mu_);
  const std::string& day = flow_.trading_day();
  // The buffer is cleared and at most its size minus one is copied, so the text is always
  // terminated.
  std::memset(trading_day_out_, 0, sizeof(trading_day_out_));
  std::memcpy(trading_day_out_, day.data(), std::min(day.size(), sizeof(trading_day_out_) - 1));
  return trading_day_out_;
}

// An address that does not parse is ignored without notice. One added after Init is used from the
// next connection round, since StartConnect copies the list each time.
void MdApiImpl::RegisterFront(char* pszFrontAddress) {
  WaitForNetworkThread();
  std::optional<FrontAddress> front = ParseFrontAddress(pszFrontAddress);
  if (!front) return;
  std::lock_guard<std::mutex> lock(fronts_mu_);
  fronts_.push_back(std::move(*front));
}

// Name servers are not supported by this client; the address is ignored.
void MdApiImpl::RegisterNameServer(char* pszNsAddress) {}

void MdApiImpl::RegisterFensUserInfo(CThostFtdcFensUserInfoField* pFensUserInfo) {}

void MdApiImpl::RegisterSpi(CThostFtdcMdSpi* pSpi) { spi_.store(pSpi); }

int MdApiImpl::SubscribeMarketData(char* ppInstrumentID[], int nCount) {
  return SendInstrumentRequest(wire::Kind::kReqSubMarketData, ppInstrumentID, nCount);
}

int MdApiImpl::UnSubscribeMarketData(char* ppInstrumentID[], int nCount) {
  return SendInstrumentRequest(wire::Kind::kReqUnSubMarketData, ppInstrumentID, nCount);
}

int MdApiImpl::SubscribeForQuoteRsp(char* ppInstrumentID[], int nCount) {
  return SendInstrumentRequest(wire::Kind::kReqSubForQuoteRsp, ppInstrumentID, nCount);
}

int MdApiImpl::UnSubscribeForQuoteRsp(char* ppInstrumentID[], int nCount) {
  return SendInstrumentRequest(wire::Kind::kReqUnSubForQuoteRsp, ppInstrumentID, nCount);
}

// Returns -1 without a connection, the limiter's code when it refuses, else 0 once the frame is
// queued. A null field is sent as a zeroed record.
int MdApiImpl::ReqUserLogin(CThostFtdcReqUserLoginField* pReqUserLoginField, int nRequestID) {
  // Tested before the limiter, so a call made while disconnected does not use up a request.
  // connected_ is the atomic flag for other threads; state_ belongs to the network thread.
  if (!connected_.load()) return -1;
  if (const int rc = limiter_.Admit(Clock::now()); rc != 0) return rc;
  CThostFtdcReqUserLoginField empty{};
  wire::Bytes frame;
  wire::AppendRecordRequest(&frame, wire::Kind::kReqUserLogin, nRequestID,
                            pReqUserLoginField != nullptr ? *pReqUserLoginField : empty);
  return Send(std::move(frame));
}

// Same gates and return values as ReqUserLogin.
int MdApiImpl::ReqUserLogout(CThostFtdcUserLogoutField* pUserLogout, int nRequestID) {
  if (!connected_.load()) return -1;
  if (const int rc = limiter_.Admit(Clock::now()); rc != 0) return rc;
  CThostFtdcUserLogoutField empty{};
  wire::Bytes frame;
  wire::AppendRecordRequest(&frame, wire::Kind::kReqUserLogout, nRequestID,
                            pUserLogout != nullptr ? *pUserLogout : empty);
  return Send(std::move(frame));
}

int MdApiImpl::ReqQryMulticastInstrument(
    CThostFtdcQryMulticastInstrumentField* pQryMulticastInstrument, int nRequestID) {
  if (!connected_.load()) return -1;
  if (const int rc = limiter_.Admit(Clock::now()); rc != 0) return rc;
  CThostFtdcQryMulticastInstrumentField empty{};
  wire::Bytes frame;
  wire::AppendRecordRequest(&frame, wire::Kind::kReqQryMulticastInstrument, nRequestID,
                            pQryMulticastInstrument != nullptr ? *pQryMulticastInstrument
                                                               : empty);
  return Send(std::move(frame));
}

// Splits a long list over several frames but counts as one request for the limiter. If the limit
// per frame were 100, 250 ids would go as 100, 100 and 50, with only the third marked last. All
// frames travel in one byte string, so no other request gets between them.
int MdApiImpl::SendInstrumentRequest(wire::Kind kind, char* ids[], int count) {
  if (!connected_.load()) return -1;
  // An empty list succeeds without using up a request, but only while connected.
  if (ids == nullptr || count <= 0) return 0;  // nothing to ask for
  if (const int rc = limiter_.Admit(Clock::now()); rc != 0) return rc;
  wire::Bytes frames;
  for (int first = 0; first < count; first += wire::kMaxInstrumentsPerFrame) {
    const int n = std::min(wire::kMaxInstrumentsPerFrame, count - first);
    wire::AppendInstrumentRequest(&frames, kind, 0, first + n == count, ids + first, n);
  }
  return Send(std::move(frames));
}

// A return of 0 means queued, not sent: Enqueue discards the frame if the link has gone by the
// time it runs.
int MdApiImpl::Send(wire::Bytes frame) {
  asio::post(io_, [this, f = std::move(frame)]() mutable { Enqueue(std::move(f)); });
  WaitForNetworkThread();
  return 0;
}

// Returns at once outside the strict habit, before Init, after Release, and on the network thread,
// which would otherwise wait for itself.
void MdApiImpl::WaitForNetworkThread() {
  if (!strict_threads_ || !started_.load() || released_.load() ||
      std::this_thread::get_id() == thread_id_.load()) {
    return;
  }
  // The strict habit: the caller waits until the network thread has run what is queued,
  // so it waits as long as a callback is running there.
  auto reached = std::make_shared<std::promise<void>>();
  std::future<void> done = reached->get_future();
  asio::post(io_, [reached] { reached->set_value(); });
  const auto limit = std::chrono::steady_clock::now() + kStrictRequestWaitLimit;
  // Waits in slices of 10 ms to notice a stopped loop, on which the posted handler would never
  // run.
  while (done.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
    if (io_.stopped() || released_.load()) return;  // nobody will run it
    if (std::chrono::steady_clock::now() > limit) {
      HabitViolated("a call waited 30 s for the network thread: deadlock");
    }
  }
}

// Starts a connection round on all fronts at once; the first to connect wins. Raising attempt_
// makes results from earlier rounds stale.
void MdApiImpl::StartConnect() {
  std::vector<FrontAddress> fronts;
  {
    std::lock_guard<std::mutex> lock(fronts_mu_);
    fronts = fronts_;
  }
  ++attempt_;
  // No front registered yet: look again after the delay, so a RegisterFront after Init still takes
  // effect.
  if (fronts.empty()) {
    ScheduleRetry(retry_delay_);
    return;
  }
  state_ = State::kConnecting;
  attempts_left_ = fronts.size();
  for (const FrontAddress& front : fronts) StartAttempt(front, attempt_);
}

// A literal address such as "::1" is connected directly; any other host is resolved first and its
// results tried in turn. The handlers share the socket and so keep it alive.
void MdApiImpl::StartAttempt(const FrontAddress& front, std::uint64_t attempt) {
  auto socket = std::make_shared<Socket>(io_);
  std::error_code ec;
  const asio::ip::address address = asio::ip::make_address(front.host, ec);
  if (!ec) {
    socket->async_connect({address, front.port}, [this, attempt, socket](std::error_code e) {
      OnAttempt(attempt, socket, e);
    });
    return;
  }
  auto resolver = std::make_shared<asio::ip::tcp::resolver>(io_);
  resolver->async_resolve(
      front.host, std::to_string(front.port),
      [this, attempt, socket, resolver](std::error_code e,
                                        asio::ip::tcp::resolver::results_type results) {
        if (e) {
          OnAttempt(attempt, socket, e);
          return;
        }
        asio::async_connect(*socket, results,
                            [this, attempt, socket](std::error_code e2,
                                                    const asio::ip::tcp::endpoint&) {
                              OnAttempt(attempt, socket, e2);
                            });
      });
}

// Called once per front with the outcome. Of three fronts, two may fail and bring attempts_left_
// from 3 to 1 without effect; the round fails only if the third does too.
void MdApiImpl::OnAttempt(std::uint64_t attempt, std::shared_ptr<Socket> socket,
                          const std::error_code& ec) {
  if (attempt != attempt_ || state_ != State::kConnecting) {
    std::error_code ignored;
    socket->close(ignored);  // lost the race or no longer wanted
    return;
  }
  if (ec) {
    if (--attempts_left_ == 0) {
      state_ = State::kWaiting;
      ScheduleRetry(retry_delay_);
    }
    return;
  }
  // From here on the number differs from that held by the other attempts, so the check above
  // closes their sockets.
  ++attempt_;  // the remaining attempts lose
  socket_ = std::make_unique<Socket>(std::move(*socket));
  std::error_code ignored;
  socket_->set_option(asio::ip::tcp::no_delay(true), ignored);
  state_ = State::kHandshake;
  ++generation_;
  // A partial frame left from the previous link must not be joined to the bytes of this one.
  decoder_.Reset();
  last_receive_ = Clock::now();
  const std::uint64_t generation = generation_;
  handshake_timer_.expires_after(kHandshakeTimeout);
  handshake_timer_.async_wait([this, generation](std::error_code e) {
    // Cancelling does not recall a handler that is already queued as expired, so the generation
    // and state are tested as well.
    if (e || generation != generation_ || state_ != State::kHandshake) return;
    CloseLink();
    state_ = State::kWaiting;
    ScheduleRetry(retry_delay_);
  });
  StartRead();
}

// Setting a new expiry cancels the wait before it, so at most one retry is pending.
void MdApiImpl::ScheduleRetry(std::chrono::milliseconds delay) {
  state_ = State::kWaiting;
  retry_timer_.expires_after(delay);
  retry_timer_.async_wait([this](std::error_code e) {
    if (!e && state_ == State::kWaiting) StartConnect();
  });
}

void MdApiImpl::StartRead() {
  // One buffer per link, shared with the pending read: a read still in flight on a closed
  // link never writes into the buffer of its successor.
  if (!read_buffer_) read_buffer_ = std::make_shared<std::vector<std::uint8_t>>(kReadBufferSize);
  std::shared_ptr<std::vector<std::uint8_t>> buffer = read_buffer_;
  const std::uint64_t generation = generation_;
  socket_->async_read_some(asio::buffer(*buffer),
                           [this, generation, buffer](std::error_code ec, std::size_t n) {
                             OnRead(generation, buffer->data(), ec, n);
                           });
}

// Feeds one read to the decoder and handles every complete frame in it; a partial frame stays in
// the decoder for the next read.
void MdApiImpl::OnRead(std::uint64_t generation, const std::uint8_t* data,
                       const std::error_code& ec, std::size_t n) {
  if (generation != generation_) return;
  if (ec) {
    Drop(kReasonReadFailed);
    return;
  }
  // Any received bytes end the silence, not just heartbeats, and allow a new warning in the next
  // one.
  last_receive_ = Clock::now();
  warned_ = false;
  decoder_.Feed(data, n);
  wire::Frame frame;
  for (;;) {
    const wire::FrameDecoder::Result result = decoder_.Next(&frame);
    if (result == wire::FrameDecoder::Result::kNeedMore) break;
    const bool good = result == wire::FrameDecoder::Result::kFrame && HandleFrame(frame);
    // A callback may have called Release. The object still exists until Run sees the stopped loop,
    // but no more frames may be handled.
    if (released_.load()) return;
    if (!good) {
      Drop(kReasonBadMessage);
      return;
    }
    if (generation != generation_) return;
  }
  // The next read starts only after all frames are handled, so a slow callback holds back reading
  // and there is never a second read on the link.
  StartRead();
}

// Runs on the network thread. Frames that arrive outside the connected state are discarded, not
// kept for the next link.
void MdApiImpl::Enqueue(wire::Bytes frame) {
  if (state_ != State::kConnected || !socket_) return;  // the link went away meanwhile
  write_queue_.push_back(std::move(frame));
  // Writes must not overlap on one socket, as their bytes could mix; while one runs, frames just
  // wait in the queue.
  if (!writing_) StartWrite();
}

// Needs a queued frame and no write in progress. With 300 frames queued it sends 256, and
// OnWritten starts the next write for the other 44.
void MdApiImpl::StartWrite() {
  auto batch = std::make_shared<WriteBatch>();
  while (!write_queue_.empty() && batch->frames.size() < kMaxFramesPerWrite) {
    batch->frames.push_back(std::move(write_queue_.front()));
    write_queue_.pop_front();
  }
  for (const wire::Bytes& f : batch->frames) batch->buffers.push_back(asio::buffer(f));
  writing_ = true;
  const std::uint64_t generation = generation_;
  asio::async_write(*socket_, batch->buffers,
                    [this, generation, batch](std::error_code ec, std::size_t) {
                      OnWritten(generation, ec);
                    });
}

void MdApiImpl::OnWritten(std::uint64_t generation, const std::error_code& ec) {
  // After a reconnect writing_ describes the new link, so a late completion of the old one must
  // not clear it.
  if (generation != generation_) return;
  writing_ = false;
  if (ec) {
    Drop(kReasonWriteFailed);
    return;
  }
  if (!write_queue_.empty()) StartWrite();
}

// Sends a heartbeat each period, whatever other traffic there is, and arms itself again until the
// generation changes. A period of 0 turns it off.
void MdApiImpl::ArmHeartbeat() {
  if (hello_.client_heartbeat_ms == 0) return;
  const std::uint64_t generation = generation_;
  heartbeat_timer_.expires_after(std::chrono::milliseconds(hello_.client_heartbeat_ms));
  heartbeat_timer_.async_wait([this, generation](std::error_code e) {
    if (e || generation != generation_) return;
    wire::Bytes frame;
    wire::AppendHeartbeat(&frame);
    Enqueue(std::move(frame));
    ArmHeartbeat();
  });
}

// Checks the silence at an eighth of the shorter limit, kept within 5 to 1000 ms: limits of 10000
// and 4000 ms give 500 ms, a limit of 16 ms gives 5. A limit of 0 is off and does not count; with
// both off there is no watchdog.
void MdApiImpl::ArmWatchdog() {
  std::uint32_t shortest = 0;
  for (std::uint32_t ms : {hello_.receive_timeout_ms, hello_.warning_ms}) {
    if (ms != 0 && (shortest == 0 || ms < shortest)) shortest = ms;
  }
  if (shortest == 0) return;
  const auto period = std::chrono::milliseconds(std::clamp<std::uint32_t>(shortest / 8, 5, 1000));
  const std::uint64_t generation = generation_;
  watchdog_timer_.expires_after(period);
  watchdog_timer_.async_wait([this, generation](std::error_code e) {
    if (e || generation != generation_) return;
    OnWatchdog();
  });
}

// The timeout is tested first, so a silence past both limits drops the link without a warning.
// Otherwise one warning is given per silence, in whole seconds: 4200 ms is reported as 4.
void MdApiImpl::OnWatchdog() {
  const auto silence =
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - last_receive_);
  if (hello_.receive_timeout_ms != 0 && silence.count() >= hello_.receive_timeout_ms) {
    Drop(kReasonHeartbeatTimeout);
    return;
  }
  if (hello_.warning_ms != 0 && silence.count() >= hello_.warning_ms && !warned_) {
    warned_ = true;
    const int seconds = static_cast<int>(silence.count() / 1000);
    if (!Notify([seconds](CThostFtdcMdSpi* spi) { spi->OnHeartBeatWarning(seconds); })) return;
  }
  ArmWatchdog();
}

// Ends the link and starts the way back. The link is closed before the callback, so a request made
// in OnFrontDisconnected gets -1. A link that fails in the handshake gives no callback, because
// OnFrontConnected was never called for it.
void MdApiImpl::Drop(int reason) {
  const bool was_connected = state_ == State::kConnected;
  CloseLink();
  state_ = State::kWaiting;
  // When Notify returns false no retry is scheduled.
  if (was_connected &&
      !Notify([reason](CThostFtdcMdSpi* spi) { spi->OnFrontDisconnected(reason); })) {
    return;
  }
  ScheduleRetry(retry_delay_);
}

// Also works without a link, as the destructor needs. Raising the generation first turns the
// handlers still pending on this link into no-ops.
void MdApiImpl::CloseLink() {
  ++generation_;
  connected_.store(false);
  // Requests not yet answered get no answer on a closed link, so they must not count against the
  // next one.
  limiter_.Reset();
  if (socket_) {
    std::error_code ignored;
    socket_->shutdown(asio::socket_base::shutdown_both, ignored);
    socket_->close(ignored);
    socket_.reset();
  }
  read_buffer_.reset();
  handshake_timer_.cancel();
  heartbeat_timer_.cancel();
  watchdog_timer_.cancel();
  // Frames not yet written are dropped; the caller has to send such requests again after
  // reconnecting.
  write_queue_.clear();
  writing_ = false;
  decoder_.Reset();
}

}  // namespace ctpsim
