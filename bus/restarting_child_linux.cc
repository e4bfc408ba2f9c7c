/*
 * Forks a child for each attempt and polls it without blocking, so that stop requests are noticed
 * while it runs. A normal exit, whatever its status, is final; only death by a signal can lead to
 * another round.
 */
#include "bus/restarting_child.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

namespace torva::bus {

int RunRestartingOnCrash(const std::function<int()>& work,
                         const std::function<bool()>& stop_requested,
                         const std::function<void(const std::string&)>& note) {
  while (true) {
    // Output still buffered at the fork would be written by both processes.
    std::fflush(nullptr);
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child < 0) return work();  // no child: do the work here
    if (child == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      // The parent may have died before prctl took effect, and then no death signal would ever
      // come.
      if (getppid() != parent) _exit(1);
      const int status = work();
      std::fflush(nullptr);
      _exit(status);
    }
    bool asked = false;
    int status = 0;
    while (true) {
      const pid_t done = waitpid(child, &status, WNOHANG);
      if (done == child) break;
      if (!asked && stop_requested()) {
        asked = true;
        kill(child, SIGTERM);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    const int signal_number = WTERMSIG(status);
    // Deliberate ends are not retried; SIGTERM, 15, returns 143.
    if (asked || signal_number == SIGTERM || signal_number == SIGINT || signal_number == SIGKILL) {
      return 128 + signal_number;
    }
    note(std::string("the mirror process ended with signal ") + strsignal(signal_number) +
         "; it starts again where it stopped");
    std::this_thread::sleep_for(std::chrono::seconds(1));
  }
}

}  // namespace torva::bus
