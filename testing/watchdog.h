// Ends the test program, naming what it was doing, when a piece of a test takes longer than
// it possibly can without a deadlock; a hang then fails at once with its case instead of
// at the test's time limit.
//
// Threads: one watching thread per Watchdog, ended by its destructor.
#ifndef TORVA_TESTING_WATCHDOG_H_
#define TORVA_TESTING_WATCHDOG_H_

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace torva::testing {

class Watchdog {
 public:
  explicit Watchdog(std::string what, std::chrono::seconds limit = std::chrono::seconds(30))
      : what_(std::move(what)), limit_(limit), thread_([this] { Watch(); }) {}
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    done_changed_.notify_all();
    thread_.join();
  }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

 private:
  void Watch() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!done_changed_.wait_for(lock, limit_, [this] { return done_; })) {
      std::fprintf(stderr, "hung (deadlock?): %s\n", what_.c_str());
      std::fflush(stderr);
      std::abort();
    }
  }

  const std::string what_;
  const std::chrono::seconds limit_;
  std::mutex mutex_;
  std::condition_variable done_changed_;
  bool done_ = false;
  std::thread thread_;  // last: starts once the rest is made
};

}  // namespace torva::testing

#endif  // TORVA_TESTING_WATCHDOG_H_
