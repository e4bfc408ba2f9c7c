/*
 * Keeps a sliding one-second window of admission times and a count of unanswered requests, both
 * under one mutex, so that Admit checks a request against both limits in one step.
 */
#include "request_limiter.h"

namespace ctpsim {

void RequestLimiter::SetLimits(std::uint32_t per_second, std::uint32_t pending) {
  std::lock_guard<std::mutex> lock(mu_);
  per_second_ = per_second;
  max_pending_ = pending;
}

int RequestLimiter::Admit(Clock::time_point now) {
  std::lock_guard<std::mutex> lock(mu_);
  while (!recent_.empty() && now - recent_.front() >= std::chrono::seconds(1)) {
    recent_.pop_front();
  }
  if (max_pending_ != 0 && pending_ >= max_pending_) return -2;
  if (per_second_ != 0 && recent_.size() >= per_second_) return -3;
  if (per_second_ != 0) recent_.push_back(now);
  ++pending_;
  return 0;
}

void RequestLimiter::Answered() {
  std::lock_guard<std::mutex> lock(mu_);
  // An answer arriving after Reset would otherwise wrap the unsigned count.
  if (pending_ > 0) --pending_;
}

void RequestLimiter::Reset() {
  std::lock_guard<std::mutex> lock(mu_);
  pending_ = 0;
}

}  // namespace ctpsim
