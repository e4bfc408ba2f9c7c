// The simulated clock of the front: simulated time runs `speed` times as fast as real time
// from a start time, and can jump forward (over closed hours). Not thread-safe; the front's
// network thread owns it.
#ifndef CTPSIM_FRONT_SIM_CLOCK_H_
#define CTPSIM_FRONT_SIM_CLOCK_H_

#include <chrono>

#include "civil_time.h"

namespace ctpsim {

class SimClock {
 public:
  using Clock = std::chrono::steady_clock;

  // speed must be positive; a non-positive value is taken as 1.
  SimClock(SimTime start, double speed, Clock::time_point origin);

  SimTime Now(Clock::time_point now) const;
  // Moves simulated time forward by delta (ignored when not positive).
  void Advance(SimTime delta);
  // Real time from now until the simulated time t; zero when t has passed.
  Clock::duration Until(SimTime t, Clock::time_point now) const;

  double speed() const { return speed_; }

 private:
  SimTime start_;
  double speed_;
  Clock::time_point origin_;
  SimTime offset_ = 0;
};

}  // namespace ctpsim

#endif  // CTPSIM_FRONT_SIM_CLOCK_H_
