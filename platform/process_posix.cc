// POSIX child processes: posix_spawn(3) and waitpid(2).
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>

#include "platform/process.h"

extern char** environ;

namespace torva::platform {

int64_t StartProcess(const std::string& executable, const std::vector<std::string>& arguments) {
  // All texts are in place before their addresses are taken below; growing this vector later could
  // move them and leave argv dangling. The executable itself becomes argv[0].
  std::vector<std::string> texts = {executable};
  texts.insert(texts.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& text : texts) argv.push_back(text.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (::posix_spawn(&pid, executable.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
    return kNoProcess;
  }
  return pid;
}

int WaitProcess(int64_t process) {
  int status = 0;
  pid_t done;
  do {
    // A signal can interrupt the wait, which is then simply repeated. A child ended by a signal
    // has no exit code and gives -1.
    done = ::waitpid(static_cast<pid_t>(process), &status, 0);
  } while (done < 0 && errno == EINTR);
  if (done < 0 || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

}  // namespace torva::platform
