// Runs work in a child process and starts it again when it dies of a crash. For the
// mirror, which is safe to restart at any moment (durable consumer, records placed by
// their index): a fault inside the NATS client does not end the mirroring. The one such
// fault found (libnats 3.4.1's fetch writing past its own message array) is no longer
// reached (pull_consumer.h); this stays as the guard against the next.
//
// The child dies with its parent (a parent killed outright leaves no mirror behind).
// `stop_requested` is polled every 100 ms; when it says so the child is asked to end
// with SIGTERM. Threads: call it before any other thread is started.
#ifndef TORVA_BUS_RESTARTING_CHILD_H_
#define TORVA_BUS_RESTARTING_CHILD_H_

#include <functional>
#include <string>

namespace torva::bus {

// The child's exit status once it ends by itself or on request; `note` hears of every
// crash and restart.
int RunRestartingOnCrash(const std::function<int()>& work,
                         const std::function<bool()>& stop_requested,
                         const std::function<void(const std::string&)>& note);

}  // namespace torva::bus

#endif  // TORVA_BUS_RESTARTING_CHILD_H_
