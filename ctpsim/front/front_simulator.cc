/*
 * Drives a simulated market on one network thread: a chain of timer-driven pump rounds takes the
 * market events that have fallen due on the simulated clock and hands each to the sessions that
 * want it. Start checks the configuration, builds the event source, binds the socket and queues
 * the first accept and the first round before the thread exists. From then on the sessions, source
 * and clock belong to that thread; callers outside it read atomics or post work to it. A congested
 * session halts the rounds until its OnDrained call starts them again. Stop joins the thread
 * before it touches the sessions.
 */
#include "front_simulator.h"

#include <asio.hpp>
#include <atomic>
#include <list>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

#include "front_session.h"
#include "sim_clock.h"
#include "synthetic_market.h"
#include "tick_replay.h"
#include "trading_calendar.h"

namespace ctpsim {
namespace {

using Clock = std::chrono::steady_clock;

// Market events handled per pump round before other work gets a turn.
constexpr int kEventsPerRound = 2048;
// A gap in the market longer than this is skipped when skip_closed is set.
constexpr SimTime kSkippableGap = 60 * kMsPerSecond;
// Longest real wait between pump rounds (the clock and disconnect_at are checked as often).
constexpr auto kMaxPumpWait = std::chrono::milliseconds(50);

// SO_REUSEADDR lets a restarted front bind at once on POSIX; on Windows it would let two
// sockets share a port, so the build turns it off there.
constexpr bool kReuseAddress = CTPSIM_REUSE_ADDRESS != 0;

std::vector<std::string> DefaultInstruments() { return {"rb2510", "IF2501"}; }

}  // namespace

class FrontSimulator::Impl final : public SessionHost {
 public:
  // The default list applies only without a replay file; with one, an empty list means that every
  // instrument in the file is kept.
  explicit Impl(FrontConfig config) : config_(std::move(config)) {
    if (config_.instruments.empty() && config_.replay_file.empty()) {
      config_.instruments = DefaultInstruments();
    }
  }

  ~Impl() { Stop(); }

  bool Start(std::string* error);
  void Stop();
  void DisconnectAll() {
    // Posted because sessions_ belongs to the network thread. Closed sessions stay in the list
    // until the next accept removes them.
    asio::post(io_, [this] {
      for (auto& s : sessions_) s->Close();
    });
  }

  // SessionHost.
  const FrontConfig& config() const override { return config_; }
  int InstrumentIndex(const std::string& instrument) const override {
    auto it = listed_.find(instrument);
    return it == listed_.end() ? -1 : it->second;
  }
  // The index must be one that InstrumentIndex returned other than -1. The pointer leads into
  // latest_, so the instrument's next tick overwrites what it shows.
  const CThostFtdcDepthMarketDataField* Latest(int instrument) const override {
    const LatestTick& latest = latest_[static_cast<std::size_t>(instrument)];
    return latest.valid ? &latest.tick : nullptr;
  }
  std::string LoginTradingDay() const override {
    if (!config_.login_trading_day.empty()) return config_.login_trading_day;
    return FormatDate(TradingDayOf(sim_now_.load()));
  }
  std::string LoginTime() const override { return FormatTimeOfDay(sim_now_.load()); }
  void OnTicksSent(std::uint64_t count) override { ticks_sent_ += count; }
  void OnLogin() override { ++logins_; }
  // Goes through the timer instead of calling Pump, so a session that reports from inside a round
  // cannot re-enter it.
  void OnDrained() override { SchedulePump(Clock::duration::zero()); }
  void OnSessionClosed() override { --active_sessions_; }

  std::uint16_t port_ = 0;
  std::atomic<std::uint64_t> ticks_sent_{0};
  std::atomic<std::uint64_t> ticks_generated_{0};
  std::atomic<std::uint64_t> sessions_accepted_{0};
  std::atomic<std::uint64_t> logins_{0};
  std::atomic<int> active_sessions_{0};
  // Written by the pump and read by simulated_time() on other threads, hence atomic.
  std::atomic<SimTime> sim_now_{0};
  std::atomic<bool> finished_{false};

 private:
  bool PrepareSource(std::string* error);
  void Accept();
  void Pump();
  // The next event, if there is one before `end`.
  bool PeekBeforeEnd(SimTime* next);
  void SchedulePump(Clock::duration delay);
  void Deliver(const MarketEvent& event);

  struct LatestTick {
    bool valid = false;
    CThostFtdcDepthMarketDataField tick;
  };

  FrontConfig config_;
  asio::io_context io_;  // first of the Asio members: destroyed after them
  asio::ip::tcp::acceptor acceptor_{io_};
  asio::steady_timer pump_timer_{io_};
  std::thread thread_;
  bool started_ = false;
  bool stopped_ = false;

  // Network thread only (after Start).
  std::unique_ptr<TickSource> source_;
  std::optional<SimClock> clock_;
  std::optional<SimTime> disconnect_at_;
  std::optional<SimTime> end_;
  bool clock_running_ = false;  // with wait_for_subscriber: a session has subscribed
  std::unordered_map<std::string, int> listed_;  // instrument code: its index
  std::vector<LatestTick> latest_;                // by instrument index
  // Both index spaces differ when the source lists a code twice: {A, B, A} gives {0, 1, 0} here,
  // and the next new code gets 2.
  std::vector<int> index_of_source_;  // the source's instrument index: the index here
  std::list<std::shared_ptr<FrontSession>> sessions_;
  // One tick's frame, encoded once for all the sessions that want it.
  std::uint8_t frame_[wire::kMaxRecordFrameSize<CThostFtdcDepthMarketDataField>];
  int next_session_id_ = 1;
};

bool FrontSimulator::Impl::PrepareSource(std::string* error) {
  SimTime start = 0;
  if (config_.start.empty()) {
    start = LocalNow();
  } else if (auto parsed = ParseSimTime(config_.start)) {
    start = *parsed;
  } else {
    *error = "invalid start time '" + config_.start + "' (expected YYYYMMDD-HH:MM:SS)";
    return false;
  }
  if (!config_.faults.disconnect_at.empty()) {
    disconnect_at_ = ParseSimTime(config_.faults.disconnect_at);
    if (!disconnect_at_) {
      *error = "invalid disconnect time '" + config_.faults.disconnect_at + "'";
      return false;
    }
  }
  if (!config_.end.empty()) {
    end_ = ParseSimTime(config_.end);
    if (!end_) {
      *error = "invalid end time '" + config_.end + "'";
      return false;
    }
  }
  if (!config_.login_trading_day.empty() && !ParseDate(config_.login_trading_day)) {
    *error = "invalid login trading day '" + config_.login_trading_day + "'";
    return false;
  }
  // Written as a negation so that NaN is rejected along with zero and negative values.
  if (!(config_.speed > 0)) {
    *error = "speed must be positive";
    return false;
  }
  if (config_.replay_file.empty()) {
    source_ = std::make_unique<SyntheticMarket>(config_.instruments, config_.seed, start);
  } else {
    std::unique_ptr<TickReplay> replay = TickReplay::Open(config_.replay_file, error);
    if (!replay) return false;
    // The first tick is read before KeepOnly, so it may belong to an instrument that is filtered
    // out afterwards. For a file without ticks the start stays at the local time.
    if (config_.start.empty()) {
      SimTime first = 0;
      if (replay->Peek(&first)) start = first;  // replay from the file's own beginning
    }
    replay->SkipBefore(start);
    if (!config_.instruments.empty()) replay->KeepOnly(config_.instruments);
    source_ = std::move(replay);
  }
  for (const std::string& code : source_->instruments()) {
    const int index = static_cast<int>(listed_.size());
    // emplace leaves an existing entry alone and returns it, so a repeated code keeps its first
    // index.
    index_of_source_.push_back(listed_.emplace(code, index).first->second);
  }
  // Sized once, for the indexes handed out above; Deliver and Latest index it without a bounds
  // check.
  latest_.resize(listed_.size());
  clock_.emplace(start, config_.speed, Clock::now());
  sim_now_ = start;
  return true;
}

bool FrontSimulator::Impl::Start(std::string* error) {
  std::string ignored;
  if (error == nullptr) error = &ignored;
  if (started_) {
    *error = "already started";
    return false;
  }
  try {
    if (!PrepareSource(error)) return false;
    asio::ip::tcp::resolver resolver(io_);
    auto endpoints = resolver.resolve(config_.listen_host, std::to_string(config_.port),
                                      asio::ip::resolver_base::passive);
    const asio::ip::tcp::endpoint endpoint = *endpoints.begin();
    acceptor_.open(endpoint.protocol());
    if (kReuseAddress) acceptor_.set_option(asio::socket_base::reuse_address(true));
    acceptor_.bind(endpoint);
    acceptor_.listen();
    // Read back from the socket because a configured port of 0 lets the system choose one.
    port_ = acceptor_.local_endpoint().port();
  } catch (const std::exception& e) {
    *error = "cannot listen on " + config_.listen_host + ":" + std::to_string(config_.port) +
             ": " + e.what();
    std::error_code ec;
    acceptor_.close(ec);
    return false;
  }
  started_ = true;
  // Queued before the thread starts, so nothing races with it, and run() finds work to do; without
  // any it would return at once.
  Accept();
  SchedulePump(Clock::duration::zero());
  thread_ = std::thread([this] {
    // An exception from a handler leaves run(), and Asio allows calling it again without a
    // restart. A normal return means that the context was stopped or has run out of work.
    for (;;) {
      try {
        io_.run();
        return;
      } catch (...) {
        // A handler failed (allocation); the front carries on.
      }
    }
  });
  return true;
}

// Must not be called from the network thread, which would then be joining itself. A second call,
// or one without a successful Start, does nothing.
void FrontSimulator::Impl::Stop() {
  if (!started_ || stopped_) return;
  stopped_ = true;
  io_.stop();
  if (thread_.joinable()) thread_.join();
  // The network thread is gone: close everything from here.
  std::error_code ec;
  acceptor_.close(ec);
  pump_timer_.cancel();
  // Closing lets each session report its last ticks and its end to this host, which must therefore
  // still be alive.
  for (auto& s : sessions_) s->Close();
  sessions_.clear();
}

void FrontSimulator::Impl::Accept() {
  acceptor_.async_accept([this](std::error_code ec, asio::ip::tcp::socket socket) {
    if (ec) {
      // An aborted accept means the acceptor was closed; after any other error the front goes on
      // listening.
      if (ec != asio::error::operation_aborted && acceptor_.is_open()) Accept();
      return;
    }
    // Forget sessions that have ended.
    sessions_.remove_if([](const std::shared_ptr<FrontSession>& s) { return s->closed(); });
    auto session = std::make_shared<FrontSession>(this, std::move(socket), next_session_id_++);
    sessions_.push_back(session);
    ++sessions_accepted_;
    // Counted before Start, so a session that closes during it cannot take the count below zero.
    ++active_sessions_;
    session->Start();
    Accept();
  });
}

void FrontSimulator::Impl::SchedulePump(Clock::duration delay) {
  // Setting a new expiry cancels a wait still pending, whose handler then gets an error and does
  // not pump. A drained session can thus bring the next round forward without adding a second
  // chain.
  pump_timer_.expires_after(delay);
  pump_timer_.async_wait([this](std::error_code ec) {
    if (!ec) Pump();
  });
}

void FrontSimulator::Impl::Deliver(const MarketEvent& event) {
  // Sources deliver only the instruments they list; anything else has no subscriber.
  const int index = event.instrument >= 0
                        ? index_of_source_[static_cast<std::size_t>(event.instrument)]
                        : InstrumentIndex(event.tick.InstrumentID);
  if (index < 0) return;
  LatestTick& latest = latest_[static_cast<std::size_t>(index)];
  // Stored even when nobody subscribes, so that Latest has a snapshot for a session that comes
  // later.
  latest.tick = event.tick;
  latest.valid = true;
  std::size_t frame_size = 0;
  for (auto& s : sessions_) {
    if (s->WantsTick(index)) {
      // A size of 0 means not encoded yet: the first interested session pays for the encoding, the
      // others reuse the bytes, and a tick nobody wants costs none.
      if (frame_size == 0) {
        frame_size = wire::WriteRecordFrame(frame_, wire::Kind::kRtnDepthMarketData, event.tick);
      }
      s->SendTickFrame(frame_, frame_size);
    }
    if (event.has_quote_request && s->WantsQuote(index)) s->SendQuote(event.quote);
  }
}

// The end is exclusive: with an end of 15:00:00 the tick at 14:59:59.500 still counts and one at
// 15:00:00.000 does not. False also means that the source is exhausted.
bool FrontSimulator::Impl::PeekBeforeEnd(SimTime* next) {
  if (!source_->Peek(next)) return false;
  return !end_ || *next < *end_;
}

void FrontSimulator::Impl::Pump() {
  const bool flood = config_.faults.flood;
  const Clock::time_point now = Clock::now();
  bool anyone = false;
  for (auto& s : sessions_) anyone = anyone || s->subscribed_any();
  if (config_.wait_for_subscriber && !clock_running_) {
    // Simulated time stands still until a session subscribes, then runs from there; the
    // clock-driven faults wait with it.
    clock_.emplace(sim_now_.load(), config_.speed, now);
    if (!anyone) {
      SchedulePump(std::chrono::milliseconds(5));
      return;
    }
    clock_running_ = true;
  }
  SimTime target = clock_->Now(now);
  if (flood && !anyone) {
    SchedulePump(std::chrono::milliseconds(10));  // nobody to flood
    return;
  }
  // Tested against the clock even in flood mode, where the ticks run ahead of it. The reset makes
  // the fault fire once.
  if (disconnect_at_ && target >= *disconnect_at_) {
    disconnect_at_.reset();
    for (auto& s : sessions_) s->Close();
  }
  SimTime next = 0;
  bool more = PeekBeforeEnd(&next);
  // Moving the clock makes the next event due in this very round. From Saturday 10:00 to a Monday
  // 09:00 tick it advances 47 hours. A disconnect_at inside the gap is noticed in the following
  // round.
  if (more && config_.skip_closed && !flood && next - target > kSkippableGap) {
    clock_->Advance(next - target);
    target = next;
  }
  int handled = 0;
  bool blocked = false;
  MarketEvent event;
  while (more && handled < kEventsPerRound && (flood || next <= target)) {
    // Asked before Next, so a blocked event stays in the source for a later round. The first
    // congested session ends the asking; the others get their turn when the pump resumes.
    for (auto& s : sessions_) blocked = blocked || s->CheckCongested();
    if (blocked) break;
    source_->Next(&event);
    Deliver(event);
    ++handled;
    more = PeekBeforeEnd(&next);
  }
  ticks_generated_ += static_cast<std::uint64_t>(handled);
  // Flooding ignores the clock, so the market's time is that of the last event; without one,
  // event.time holds nothing usable.
  if (flood && handled > 0) sim_now_ = event.time;
  if (!flood) sim_now_ = target;
  // Has to come before the blocked return: a congested session drains only if its bytes are being
  // written.
  for (auto& s : sessions_) s->Flush();

  if (blocked) return;  // OnDrained schedules the next round
  if (!more && end_) {
    // Nothing is left before the end: there is nothing to wait for when closed hours are
    // skipped (or the clock is ignored).
    if (target < *end_ && (flood || config_.skip_closed)) {
      // The clock itself is moved, not just target, or the next round would compute a time before
      // the end again.
      clock_->Advance(*end_ - target);
      target = *end_;
      sim_now_ = target;
    }
    if (target >= *end_) finished_ = true;
  }
  if (!more) {
    SchedulePump(kMaxPumpWait);  // exhausted replay: keep checking the clock-driven faults
    return;
  }
  // The round hit its event limit with more already due. A zero wait still lets pending reads and
  // writes run in between.
  if (flood || next <= target) {
    SchedulePump(Clock::duration::zero());
    return;
  }
  // At speed 50 an event 500 simulated ms away is 10 real ms away. Longer waits are cut to 50 ms
  // and the next round looks again.
  SchedulePump(std::min<Clock::duration>(clock_->Until(next, Clock::now()), kMaxPumpWait));
}

FrontSimulator::FrontSimulator(FrontConfig config)
    : impl_(std::make_unique<Impl>(std::move(config))) {}

// Defaulted here, where Impl is a complete type, as unique_ptr needs to delete it.
FrontSimulator::~FrontSimulator() = default;

bool FrontSimulator::Start(std::string* error) { return impl_->Start(error); }
void FrontSimulator::Stop() { impl_->Stop(); }
std::uint16_t FrontSimulator::port() const { return impl_->port_; }
std::string FrontSimulator::address() const {
  const std::string& host = config().listen_host;
  // A wildcard listen address is no destination to connect to, so clients are given loopback.
  return "tcp://" + (host == "0.0.0.0" || host.empty() ? std::string("127.0.0.1") : host) + ":" +
         std::to_string(port());
}
const FrontConfig& FrontSimulator::config() const { return impl_->config(); }
std::uint64_t FrontSimulator::ticks_sent() const { return impl_->ticks_sent_.load(); }
std::uint64_t FrontSimulator::ticks_generated() const { return impl_->ticks_generated_.load(); }
std::uint64_t FrontSimulator::sessions_accepted() const {
  return impl_->sessions_accepted_.load();
}
std::uint64_t FrontSimulator::logins() const { return impl_->logins_.load(); }
int FrontSimulator::active_sessions() const { return impl_->active_sessions_.load(); }
bool FrontSimulator::finished() const { return impl_->finished_.load(); }
std::string FrontSimulator::simulated_time() const {
  return FormatSimTime(impl_->sim_now_.load());
}
void FrontSimulator::DisconnectAll() { impl_->DisconnectAll(); }

}  // namespace ctpsim
