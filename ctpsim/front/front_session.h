// One client connection of the front simulator.
//
// Threads: everything runs on the front's network thread; the object is shared with its
// pending Asio handlers and lives until the last of them is gone. Close() may be called any
// number of times. Outgoing frames are appended to one buffer and written in batches; the
// session reports itself congested while the unwritten bytes exceed a high-water mark, and
// the host stops producing ticks until it has drained. Instruments are known by their
// index in the host's list (InstrumentIndex), so that a tick's subscribers are found
// without looking its code up again in every session.
#ifndef CTPSIM_FRONT_FRONT_SESSION_H_
#define CTPSIM_FRONT_FRONT_SESSION_H_

#include <asio.hpp>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ThostFtdcUserApiStruct.h"
#include "front_config.h"
#include "wire_messages.h"

namespace ctpsim {

// What a session needs from the front that owns it.
class SessionHost {
 public:
  virtual const FrontConfig& config() const = 0;
  // The instrument's index in the front's list, or -1 when it is not listed.
  virtual int InstrumentIndex(const std::string& instrument) const = 0;
  // The latest snapshot of a listed instrument, or null before its first tick.
  virtual const CThostFtdcDepthMarketDataField* Latest(int instrument) const = 0;
  // Trading day ("YYYYMMDD") and time ("HH:MM:SS") for a login answer.
  virtual std::string LoginTradingDay() const = 0;
  virtual std::string LoginTime() const = 0;
  // Ticks appended since the last report (reported when the session flushes or closes).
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

  // Whether a tick of the instrument (its index) is to be sent here now.
  bool WantsTick(int instrument) const { return sending() && Subscribed(ticks_, instrument); }
  bool WantsQuote(int instrument) const { return sending() && Subscribed(quotes_, instrument); }
  bool subscribed_any() const { return logged_in_ && !silent_ && ticks_.count != 0; }
  // Appends a tick frame (whole frame bytes) and applies the per-tick faults.
  void SendTickFrame(const std::uint8_t* frame, std::size_t size);
  void SendQuote(const CThostFtdcForQuoteRspField& quote);
  // Starts writing what has been appended.
  void Flush();
  // Whether the unwritten bytes exceed the high-water mark; when they do, the host is told
  // (OnDrained) once they have fallen below it again.
  bool CheckCongested();

 private:
  using Clock = std::chrono::steady_clock;

  // Subscribed instruments by index.
  struct Subscriptions {
    std::vector<bool> by_index;
    std::size_t count = 0;
  };
  static bool Subscribed(const Subscriptions& subs, int instrument) {
    return instrument >= 0 && static_cast<std::size_t>(instrument) < subs.by_index.size() &&
           subs.by_index[static_cast<std::size_t>(instrument)];
  }
  bool sending() const {
    return logged_in_ && !silent_ && !broken_ && !closed_ && !close_after_flush_;
  }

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
  void ReportTicks();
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
  std::uint64_t ticks_unreported_ = 0;  // not yet told to the host
  Clock::time_point last_receive_;
  Subscriptions ticks_;
  Subscriptions quotes_;
};

}  // namespace ctpsim

#endif  // CTPSIM_FRONT_FRONT_SESSION_H_
