// Client-side request limits announced by the front: the number of requests per second
// (-3 beyond it) and the number of requests sent but not yet fully answered (-2 beyond it).
// Thread-safe: requests come from any thread, answers from the network thread.
#ifndef CTPSIM_API_REQUEST_LIMITER_H_
#define CTPSIM_API_REQUEST_LIMITER_H_

#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>

namespace ctpsim {

class RequestLimiter {
 public:
  using Clock = std::chrono::steady_clock;

  // 0 means no limit.
  void SetLimits(std::uint32_t per_second, std::uint32_t pending);

  // Admits one request at time now: 0 when admitted (counted as pending), -2 or -3 when not.
  int Admit(Clock::time_point now);

  // A request has been answered completely (its last response arrived).
  void Answered();

  // The connection is gone: nothing is pending any more.
  void Reset();

 private:
  std::mutex mu_;
  std::uint32_t per_second_ = 0;
  std::uint32_t max_pending_ = 0;
  std::uint32_t pending_ = 0;
  std::deque<Clock::time_point> recent_;  // admission times within the last second
};

}  // namespace ctpsim

#endif  // CTPSIM_API_REQUEST_LIMITER_H_
