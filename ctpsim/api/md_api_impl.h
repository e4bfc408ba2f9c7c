// MdApiImpl: our implementation of CThostFtdcMdApi over the ctpsim wire protocol.
//
// Threads: Init starts one network thread running an Asio io_context; connecting, reading,
// writing, timers and every Spi callback happen there. Request methods may be called from any
// thread (including callbacks): they check the limits, encode the frame on the caller's thread
// and hand it to the network thread. Release from another thread stops the io_context, joins
// the thread and deletes the object; Release from a callback stops the io_context and the
// network thread deletes the object once the callback has returned. Exceptions thrown by Spi
// callbacks are caught and dropped; none leaves a public method.
#ifndef CTPSIM_API_MD_API_IMPL_H_
#define CTPSIM_API_MD_API_IMPL_H_

#include <asio.hpp>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ThostFtdcMdApi.h"
#include "flow_store.h"
#include "frame.h"
#include "front_address.h"
#include "request_limiter.h"
#include "wire_messages.h"

namespace ctpsim {

// Reason codes of OnFrontDisconnected.
inline constexpr int kReasonReadFailed = 0x1001;
inline constexpr int kReasonWriteFailed = 0x1002;
inline constexpr int kReasonHeartbeatTimeout = 0x2001;
inline constexpr int kReasonBadMessage = 0x2003;

// How long the client waits for the front's first frame after the TCP connection is made.
inline constexpr std::chrono::milliseconds kHandshakeTimeout{5000};
// Retry interval before any front has announced its own.
inline constexpr std::chrono::milliseconds kDefaultRetryDelay{1000};

// Test habits, read when an object is created, that make the object behave as the
// vendor's library may (for tests of the code that drives it):
//  - CTPSIM_RELEASE_DELAY_MS=N: Release takes N ms before it stops the object; callbacks
//    go on arriving meanwhile (the vendor's takes about 5 s).
//  - CTPSIM_STRICT_THREADS=1: Release on the object's own callback thread aborts the
//    process with a message (the vendor's joins that thread: a deadlock or a crash), and a
//    request, RegisterFront or GetTradingDay made on another thread waits until the
//    network thread is free, that is for as long as a callback runs there (aborting after
//    30 s: a deadlock).
inline constexpr const char* kReleaseDelayVariable = "CTPSIM_RELEASE_DELAY_MS";
inline constexpr const char* kStrictThreadsVariable = "CTPSIM_STRICT_THREADS";

class MdApiImpl final : public CThostFtdcMdApi {
 public:
  // Null when the flow directory cannot be used.
  static MdApiImpl* Create(const char* flow_path);

  void Release() override;
  void Init() override;
  int Join() override;
  const char* GetTradingDay() override;
  void RegisterFront(char* pszFrontAddress) override;
  void RegisterNameServer(char* pszNsAddress) override;
  void RegisterFensUserInfo(CThostFtdcFensUserInfoField* pFensUserInfo) override;
  void RegisterSpi(CThostFtdcMdSpi* pSpi) override;
  int SubscribeMarketData(char* ppInstrumentID[], int nCount) override;
  int UnSubscribeMarketData(char* ppInstrumentID[], int nCount) override;
  int SubscribeForQuoteRsp(char* ppInstrumentID[], int nCount) override;
  int UnSubscribeForQuoteRsp(char* ppInstrumentID[], int nCount) override;
  int ReqUserLogin(CThostFtdcReqUserLoginField* pReqUserLoginField, int nRequestID) override;
  int ReqUserLogout(CThostFtdcUserLogoutField* pUserLogout, int nRequestID) override;
  int ReqQryMulticastInstrument(CThostFtdcQryMulticastInstrumentField* pQryMulticastInstrument,
                                int nRequestID) override;

 private:
  enum class State { kIdle, kConnecting, kHandshake, kConnected, kWaiting };
  using Clock = std::chrono::steady_clock;
  using Socket = asio::ip::tcp::socket;

  // Outlives the object so that Join can wait across a Release made from a callback.
  struct JoinState {
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
  };

  MdApiImpl() = default;
  ~MdApiImpl();

  void Run();
  int SendInstrumentRequest(wire::Kind kind, char* ids[], int count);
  int Send(wire::Bytes frame);
  // Strict habit, callers other than the network thread: returns once the network thread
  // has run everything queued before.
  void WaitForNetworkThread();

  // Network thread only.
  void StartConnect();
  void StartAttempt(const FrontAddress& front, std::uint64_t attempt);
  void OnAttempt(std::uint64_t attempt, std::shared_ptr<Socket> socket,
                 const std::error_code& ec);
  void ScheduleRetry(std::chrono::milliseconds delay);
  void StartRead();
  void OnRead(std::uint64_t generation, const std::uint8_t* data, const std::error_code& ec,
              std::size_t n);
  bool HandleFrame(const wire::Frame& frame);  // false: malformed
  void Enqueue(wire::Bytes frame);
  void StartWrite();
  void OnWritten(std::uint64_t generation, const std::error_code& ec);
  template <class Record, class Call>
  bool OnResponse(wire::Payload payload, Call call);
  template <class Record, class Call, class Hook>
  bool OnResponse(wire::Payload payload, Call call, Hook before_callback);
  void ArmHeartbeat();
  void ArmWatchdog();
  void OnWatchdog();
  void Drop(int reason);
  void CloseLink();

  // Calls into the Spi on the network thread; false once the object has been released
  // from inside the callback (the caller must then return at once).
  template <class F>
  bool Notify(F&& call);

  asio::io_context io_;  // first member: destroyed after every socket and timer
  std::thread thread_;
  // Held while Init stores thread_, so that the network thread, which may already be
  // releasing itself from a callback, never detaches it before it is stored.
  std::mutex thread_mu_;
  std::atomic<std::thread::id> thread_id_{};  // the network thread, once it runs
  bool self_delete_ = false;  // network thread only: Release came from a callback
  std::shared_ptr<JoinState> join_state_ = std::make_shared<JoinState>();
  std::atomic<bool> started_{false};
  std::unique_ptr<asio::executor_work_guard<asio::io_context::executor_type>> work_;
  std::atomic<bool> released_{false};
  std::atomic<CThostFtdcMdSpi*> spi_{nullptr};
  std::chrono::milliseconds release_delay_{0};  // test habits, fixed at creation
  bool strict_threads_ = false;

  std::mutex fronts_mu_;
  std::vector<FrontAddress> fronts_;  // guarded by fronts_mu_

  std::mutex day_mu_;
  FlowStore flow_;          // guarded by day_mu_
  char trading_day_out_[9] = {};  // guarded by day_mu_; what GetTradingDay hands out

  RequestLimiter limiter_;
  std::atomic<bool> connected_{false};  // a session is established (OnFrontConnected given)

  // Network thread only.
  State state_ = State::kIdle;
  std::uint64_t generation_ = 0;  // bumped whenever the link is closed or replaced
  std::uint64_t attempt_ = 0;
  std::size_t attempts_left_ = 0;
  std::unique_ptr<Socket> socket_;
  asio::steady_timer retry_timer_{io_};
  asio::steady_timer handshake_timer_{io_};
  asio::steady_timer heartbeat_timer_{io_};
  asio::steady_timer watchdog_timer_{io_};
  wire::FrameDecoder decoder_{&wire::IsFrontKind};
  std::shared_ptr<std::vector<std::uint8_t>> read_buffer_;  // of the current link
  std::deque<wire::Bytes> write_queue_;  // frames not yet handed to the socket
  bool writing_ = false;
  std::chrono::milliseconds retry_delay_ = kDefaultRetryDelay;
  wire::Hello hello_;
  Clock::time_point last_receive_;
  bool warned_ = false;
  CThostFtdcDepthMarketDataField depth_{};
};

template <class F>
bool MdApiImpl::Notify(F&& call) {
  if (released_.load()) return false;
  if (CThostFtdcMdSpi* spi = spi_.load()) {
    try {
      call(spi);
    } catch (...) {
      // A callback's exception must not end the network thread; it is dropped.
    }
  }
  return !released_.load();
}

}  // namespace ctpsim

#endif  // CTPSIM_API_MD_API_IMPL_H_
