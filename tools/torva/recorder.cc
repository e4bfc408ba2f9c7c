/*
 * Drives a recording from the calling thread by polling: the signal handler sets a flag, the
 * market-data events update the EventSink, and the loop here looks at both every 100 ms.
 * RunRecording goes through setup, login and subscription, then the loop, then the shutdown.
 * Losing the connection makes the loop repeat login and subscription with the same two helpers.
 * The session is released before the companion is finished, on every path that finishes it.
 * InstallInterruptHandler must have run for Ctrl-C to end a recording this way.
 */
#include "tools/torva/recorder.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <thread>

#include "tools/torva/event_sink.h"
#include "tools/torva/host_os.h"
#include "tools/torva/status_line.h"

namespace torva::tool {
namespace {

using Clock = std::chrono::steady_clock;

// Written by the signal handler and polled by the recording, hence atomic. It stays set until
// InstallInterruptHandler clears it, so each later check sees the same interrupt.
std::atomic<bool> interrupt_requested{false};

// Does nothing but store the flag, because a signal handler may interrupt any code, including an
// allocation or a print.
extern "C" void OnInterrupt(int) { interrupt_requested.store(true); }

constexpr auto kPollInterval = std::chrono::milliseconds(100);
constexpr auto kStatusInterval = std::chrono::milliseconds(500);
constexpr auto kLoginWait = std::chrono::seconds(10);
constexpr auto kReconnectPause = std::chrono::seconds(3);

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Waits until logged in, the time is up or Ctrl-C; prints messages meanwhile.
bool WaitForLogin(HostSession& session, StatusLine& line) {
  const auto deadline = Clock::now() + kLoginWait;
  EventSink& sink = EventSink::Instance();
  while (!sink.logged_in.load() && Clock::now() < deadline && !InterruptRequested()) {
    // Sleeping in short steps lets a login or Ctrl-C end the wait within about 100 ms instead of
    // after the full ten seconds.
    std::this_thread::sleep_for(kPollInterval);
    // The status line is cleared through the callback just before a message is printed, so the two
    // do not mix on one terminal line.
    session.PrintMessages([&line] { line.Clear(); });
  }
  // Read afresh, so a login that arrives during the last sleep still counts although the deadline
  // has passed.
  return sink.logged_in.load();
}

bool Subscribe(HostSession& session, const RecordOptions& options) {
  CodeList codes(options.instruments);
  // Announced before the request is sent, because the answers arrive on the market-data thread and
  // may come before the call returns.
  EventSink::Instance().ExpectSubscriptions(options.instruments);
  const int32_t result = session.service().SubscribeMarketData(codes.data(), codes.count());
  session.PrintMessages();
  if (result != 0) {
    std::cerr << "torva: SubscribeMarketData failed with " << result << "\n";
    return false;
  }
  return true;
}

std::string StateText(const EventSink& sink) {
  // Checked from the most advanced state down, since a logged-in session is also a connected one.
  // A past disconnect is what tells "disconnected" from a first attempt.
  if (sink.logged_in.load()) return "logged in";
  if (sink.front_connected.load()) return "connected";
  return sink.disconnects.load() > 0 ? "disconnected" : "connecting";
}

}  // namespace

void InstallInterruptHandler() {
  // Cleared before the handlers are installed, so that an interrupt arriving right after the
  // installation is not wiped out.
  interrupt_requested.store(false);
  std::signal(SIGINT, OnInterrupt);
  std::signal(SIGTERM, OnInterrupt);
}

bool InterruptRequested() { return interrupt_requested.load(); }

RecordOutcome RunRecording(HostSession& session, const RecordOptions& options,
                           const std::function<bool()>& stop) {
  RecordOutcome outcome;
  const auto started = Clock::now();
  EventSink& sink = EventSink::Instance();
  StatusLine line(options.status_line && StandardErrorIsTerminal());
  MarketServiceClass& service = session.service();

  service.SetSaveMode(options.tick_mode, options.bar_mode);
  service.SetTickFlushInterval(options.flush_seconds);
  if (!session.Init(options.data)) {
    outcome.exit_code = 1;
    return outcome;
  }
  std::string companion_error;
  // A companion that fails to start is not finished: the session is released, and the outcome
  // keeps its empty report.
  if (options.companion != nullptr && !options.companion->Start(options.data, &companion_error)) {
    std::cerr << "torva: " << companion_error << "\n";
    session.Release();
    outcome.exit_code = 1;
    return outcome;
  }
  // Called after Release on each path once the companion has started, since the last files are
  // written by Release. Does nothing without a companion.
  auto finish_companion = [&outcome, &options] {
    if (options.companion != nullptr) {
      outcome.companion_ok = options.companion->Finish(&outcome.companion_report);
    }
  };
  const int32_t connected = service.Connect(options.front.c_str());
  session.PrintMessages();
  if (connected != 0) {
    std::cerr << "torva: Connect to " << options.front << " failed with " << connected << "\n";
    session.Release();
    finish_companion();
    outcome.exit_code = 1;
    return outcome;
  }
  if (!WaitForLogin(session, line) || !Subscribe(session, options)) {
    if (!InterruptRequested()) std::cerr << "torva: no login at " << options.front << "\n";
    session.Release();
    finish_companion();
    // Ctrl-C while waiting for the login is a normal end with exit code 0; a timeout or a refused
    // subscription gives 1.
    outcome.exit_code = InterruptRequested() ? 0 : 1;
    outcome.interrupted = InterruptRequested();
    return outcome;
  }

  // The count after the first login is the baseline: disconnects from before it do not set off a
  // reconnect.
  uint32_t disconnects_seen = sink.disconnects.load();
  auto next_status = Clock::now();
  // Set back by one full pause, so the first lost connection is rebuilt without waiting.
  auto last_reconnect = Clock::now() - kReconnectPause;
  uint64_t ticks_at_status = 0;
  auto status_time = Clock::now();
  while (true) {
    if (InterruptRequested()) {
      outcome.interrupted = true;
      break;
    }
    // Counted from the start of this function, so the login is included: with 60 seconds and a
    // login that took 8, about 52 are left for recording.
    if (options.seconds > 0 && SecondsSince(started) >= options.seconds) break;
    if (stop && stop()) break;
    std::this_thread::sleep_for(kPollInterval);

    session.PrintMessages([&line] { line.Clear(); });

    // A lost connection: rebuild it, log in and subscribe again.
    if (sink.disconnects.load() != disconnects_seen && !sink.logged_in.load() &&
        Clock::now() - last_reconnect >= kReconnectPause) {
      // The pause runs from the start of an attempt. One that waited ten seconds for a login in
      // vain has used it up, and the next may follow in the next pass.
      last_reconnect = Clock::now();
      line.Clear();
      std::cerr << "torva: connection lost, reconnecting to " << options.front << "\n";
      if (service.ReConnect(options.front.c_str()) == 0 && WaitForLogin(session, line) &&
          Subscribe(session, options)) {
        // Updated only after reconnect, login and subscription have all succeeded. After a failed
        // login the counts still differ, which is what makes the loop try again.
        disconnects_seen = sink.disconnects.load();
      }
      session.PrintMessages();
    }

    // Asked in every pass, not at the slower pace of the status line, so a change of state is
    // printed promptly.
    if (options.companion != nullptr) {
      const std::string notice = options.companion->TakeNotice();
      if (!notice.empty()) {
        line.Clear();
        std::cerr << "torva: " << notice << "\n";
      }
    }

    if (Clock::now() >= next_status) {
      next_status = Clock::now() + kStatusInterval;
      const InstrumentCounts totals = sink.totals();
      const double span = std::chrono::duration<double>(Clock::now() - status_time).count();
      // The rate covers the time really passed since the last status, not the nominal interval:
      // 250 new ticks in 0.5 s show as 500 ticks/s.
      const double rate = span > 0 ? static_cast<double>(totals.ticks - ticks_at_status) / span
                                   : 0;
      ticks_at_status = totals.ticks;
      status_time = Clock::now();
      std::ostringstream text;
      text << "[" << StateText(sink) << "] " << static_cast<uint64_t>(rate) << " ticks/s | "
           << sink.instruments().size() << "/" << options.instruments.size()
           << " instruments | " << totals.ticks << " ticks | "
           << totals.bars_5s + totals.bars_60s + totals.bars_300s << " bars | "
           << sink.last_message();
      if (options.companion != nullptr) text << " | " << options.companion->StatusText();
      line.Show(text.str());
    }
  }
  line.Clear();
  // Release writes what is still cached and may itself produce messages, so they are collected
  // once more afterwards. The companion comes last and finds complete files.
  session.Release();
  session.PrintMessages();
  finish_companion();
  // Includes the time taken by Release and by the companion's finish. The early returns above
  // leave it at 0.
  outcome.elapsed_seconds = SecondsSince(started);
  return outcome;
}

}  // namespace torva::tool
