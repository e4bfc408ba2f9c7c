// FrontSimulator: a simulated CTP market-data front on loopback.
//
// Accepts any number of clients of the ctpsim wire protocol, answers anonymous logins with a
// trading day, subscriptions of listed instruments (others: error 16) and pushes the ticks of
// a synthetic market or a replayed file on a simulated clock; faults on request (see
// FrontFaults). Threads: Start runs one network thread that does all the work; the counters
// and DisconnectAll may be used from any thread. Stop (also run by the destructor) ends the
// thread and closes every connection; a stopped simulator cannot be started again.
#ifndef CTPSIM_FRONT_FRONT_SIMULATOR_H_
#define CTPSIM_FRONT_FRONT_SIMULATOR_H_

#include <cstdint>
#include <memory>
#include <string>

#include "front_config.h"

namespace ctpsim {

class FrontSimulator {
 public:
  explicit FrontSimulator(FrontConfig config);
  ~FrontSimulator();
  FrontSimulator(const FrontSimulator&) = delete;
  FrontSimulator& operator=(const FrontSimulator&) = delete;

  // Prepares the market (loads the replay file), binds and starts the network thread.
  // Returns false with a reason in *error (may be null) when the configuration is invalid,
  // the file cannot be read or the address cannot be bound.
  bool Start(std::string* error);
  void Stop();

  // The bound port (after Start) and "tcp://HOST:PORT" for RegisterFront.
  std::uint16_t port() const;
  std::string address() const;
  const FrontConfig& config() const;

  // Counters over the simulator's life; thread-safe.
  std::uint64_t ticks_sent() const;        // tick frames handed to sessions (all sessions)
  std::uint64_t ticks_generated() const;   // market events produced
  std::uint64_t sessions_accepted() const;
  std::uint64_t logins() const;            // successful logins
  int active_sessions() const;
  // True once the simulated clock has reached `end` and every tick before it has been
  // handed to the sessions (false while `end` is empty).
  bool finished() const;
  // The simulated time of the market, "YYYYMMDD-HH:MM:SS".
  std::string simulated_time() const;

  // Closes every connection now (clients see a read failure, 0x1001, and reconnect).
  void DisconnectAll();

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace ctpsim

#endif  // CTPSIM_FRONT_FRONT_SIMULATOR_H_
