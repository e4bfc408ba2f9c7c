// One client connection of the front simulator.
//
// Threads: everything runs on the front's network thread; the object is shared with its
// pending Asio handlers and lives until the last of them is gone. Close() may be called any
// number of times. Outgoing frames are appended to one buffer and written in batches; the
// session reports itself congested while the unwritten bytes exceed a high-water mark, and
// the host stops producing ticks until it has drained.
#ifndef CTPSIM_FRONT_FRONT_SESSION_H_
#define CTPSIM_FRONT_FRONT_SESSION_H_

#include <asio.hpp>
#include <chrono>
#include <cstdint>
#include <memory>
#include <unordered_set>
#include <string>

#include "ThostFtdcUserApiStruct.h"
#include "front_config.h"
#include "wire_messages.h"

namespace ctpsim {

// What a session needs from the front that owns it.
class SessionHost {
 public:
  virtual const FrontConfig& config() const = 0;
  virtual bool IsListed(const std::string& instrument) const = 0;
  // The latest snapshot of an instrument, or null before its first tick.
  virtual const CThostFtdcDepthMarketDataField* Latest(const std::string& instrument) const = 0;
  // Trading day ("YYYYMMDD") and time ("HH:MM:SS") for a login answer.
  virtual std::string LoginTradingDay() const = 0;
  virtual std::string LoginTime() const = 0;
  virtual void OnTicksSent(std::uint64_t count) = 0;
  virtual void OnLogin() = 0;
  // A congested session has drained.
  virtual void OnDrained() = 0;
  virtual void OnSessionClosed() = 0;

 protected:
  ~SessionHost() = default;
};

class FrontSession : public std::enable_shared_from_this<FrontSession> {
 public:
  FrontSession(SessionHost* host, asio::ip::tcp::socket socket, int session_id);

  // Sends the first frame (after the configured delay) and starts reading.
  void Start();
  void Close();
  bool closed() const { return closed_; }

  // Whether a tick of the instrument is to be sent here now.
  bool WantsTick(const std::string& instrument) const;
  bool WantsQuote(const std::string& instrument) const;
  bool subscribed_any() const { return logged_in_ && !silent_ && !subscriptions_.empty(); }
  // Appends a tick frame (whole frame bytes) and applies the per-tick faults.
  void SendTickFrame(const wire::Bytes& frame);
  void SendQuote(const CThostFtdcForQuoteRspField& quote);
  // Starts writing what has been appended.
  void Flush();
  // Whether the unwritten bytes exceed the high-water mark; when they do, the host is told
  // (OnDrained) once they have fallen below it again.
  bool CheckCongested();

 private:
  using Clock = std::chrono::steady_clock;

  void SendHello();
  void StartRead();
  void OnRead(const std::error_code& ec, std::size_t n);
  bool HandleFrame(const wire::Frame& frame);  // false: malformed
  void HandleLogin(wire::Payload payload, bool* ok);
  void HandleInstrumentRequest(wire::Kind kind, wire::Payload payload, bool* ok);
  void OnWritten(const std::error_code& ec);
  void ArmHeartbeat();
  void ArmWatchdog();
  void CountTick();
  bool congested() const;

  SessionHost* host_;
  asio::ip::tcp::socket socket_;
  int session_id_;
  asio::steady_timer hello_timer_;
  asio::steady_timer heartbeat_timer_;
  asio::steady_timer watchdog_timer_;
  asio::steady_timer silence_timer_;
  wire::FrameDecoder decoder_{&wire::IsClientKind};
  std::vector<std::uint8_t> read_buffer_;
  wire::Bytes pending_;
  wire::Bytes writing_;
  bool write_active_ = false;
  bool drain_wanted_ = false;  // the host waits for OnDrained
  bool closed_ = false;
  bool hello_sent_ = false;
  bool logged_in_ = false;
  bool silent_ = false;         // fault: send nothing any more
  bool broken_ = false;         // fault: a malformed frame went out; send nothing after it
  bool close_after_flush_ = false;
  std::uint64_t ticks_sent_ = 0;
  Clock::time_point last_receive_;
  std::unordered_set<std::string> subscriptions_;
  std::unordered_set<std::string> quote_subscriptions_;
};

}  // namespace ctpsim

#endif  // CTPSIM_FRONT_FRONT_SESSION_H_
