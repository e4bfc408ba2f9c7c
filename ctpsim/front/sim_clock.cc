/*
 * Derives simulated time from a real time point passed in by the caller, so nothing here reads the
 * system clock; jumps collect in an offset that is not scaled by the speed.
 */
#include "sim_clock.h"

namespace ctpsim {

SimClock::SimClock(SimTime start, double speed, Clock::time_point origin)
    : start_(start), speed_(speed > 0 ? speed : 1.0), origin_(origin) {}

SimTime SimClock::Now(Clock::time_point now) const {
  const double real_ms = std::chrono::duration<double, std::milli>(now - origin_).count();
  return start_ + offset_ + static_cast<SimTime>(real_ms * speed_);
}

void SimClock::Advance(SimTime delta) {
  if (delta > 0) offset_ += delta;
}

SimClock::Clock::duration SimClock::Until(SimTime t, Clock::time_point now) const {
  const SimTime ahead = t - Now(now);
  if (ahead <= 0) return Clock::duration::zero();
  const double real_ms = static_cast<double>(ahead) / speed_;
  // duration_cast cuts off fractions, so one clock unit is added to keep a wait from ending just
  // before t.
  return std::chrono::duration_cast<Clock::duration>(
             std::chrono::duration<double, std::milli>(real_ms)) +
         Clock::duration(1);
}

}  // namespace ctpsim
