// Configuration of the front simulator: market, clock, heartbeats, limits and faults.
//
// Plain data; copied into FrontSimulator at construction. Times named *_ms are milliseconds of
// real time; simulated times are texts "YYYYMMDD-HH:MM:SS" of the exchange's wall clock.
#ifndef CTPSIM_FRONT_FRONT_CONFIG_H_
#define CTPSIM_FRONT_FRONT_CONFIG_H_

#include <cstdint>
#include <string>
#include <vector>

namespace ctpsim {

inline constexpr std::uint16_t kDefaultFrontPort = 41213;

// Announced to every client in the first frame; the client obeys them. The defaults are the
// vendor's; tests shorten them.
struct HeartbeatConfig {
  std::uint32_t front_interval_ms = 53000;   // the front sends a heartbeat this often
  std::uint32_t client_interval_ms = 15000;  // the client sends one this often
  std::uint32_t receive_timeout_ms = 120000; // either side drops a link silent this long (0x2001)
  std::uint32_t warning_ms = 60000;          // the client calls OnHeartBeatWarning after this
  std::uint32_t reconnect_delay_ms = 1000;   // the client waits this long before reconnecting
};

struct FrontLimits {
  std::uint32_t max_requests_per_second = 0;  // client returns -3 beyond this; 0: none
  std::uint32_t max_pending_requests = 0;     // client returns -2 beyond this; 0: none
  std::uint32_t max_subscriptions = 0;        // per session; error 6000 beyond it; 0: none
};

// Faults, each off by default. "Per session" faults apply to every session anew.
struct FrontFaults {
  bool refuse_login = false;               // every login answered with error 3
  std::uint32_t connect_delay_ms = 0;      // hold back the first frame this long (the client
                                           // gives up after 5 s and tries again)
  bool never_connect = false;              // accept TCP but never send the first frame
  std::uint64_t disconnect_after_ticks = 0;  // per session: close after this many ticks
  std::string disconnect_at;               // simulated time: close every session, once
  std::int64_t stop_heartbeats_after_ms = -1;  // per session: from then on send nothing at all
                                               // (no heartbeats, no pushes), link kept open
  bool flood = false;                      // ticks as fast as the links take them (no clock)
  std::uint64_t malformed_after_ticks = 0;   // per session: a malformed frame after N ticks
};

struct FrontConfig {
  std::string listen_host = "127.0.0.1";
  std::uint16_t port = 0;                 // 0: any free port
  std::vector<std::string> instruments;   // empty: rb2510 and IF2501
  std::uint64_t seed = 1;
  double speed = 1.0;                     // simulated seconds per real second
  std::string start;                      // "YYYYMMDD-HH:MM:SS" simulated start; empty = now
  std::string replay_file;                // binary tick file or CSV; empty = synthetic market
  bool skip_closed = true;                // jump the clock over closed hours (no idle waits)
  bool wait_for_subscriber = false;       // the clock stands still until a session subscribes
  std::string login_trading_day;          // "YYYYMMDD" answered at login; empty: the clock's
  std::string end;                        // "YYYYMMDD-HH:MM:SS": no tick from then on; empty = never
  HeartbeatConfig heartbeat;
  FrontLimits limits;
  FrontFaults faults;
};

}  // namespace ctpsim

#endif  // CTPSIM_FRONT_FRONT_CONFIG_H_
