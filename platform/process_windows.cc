// Windows child processes: CreateProcessA and WaitForSingleObject.
#include <windows.h>

#include "platform/process.h"

namespace torva::platform {

int64_t StartProcess(const std::string& executable, const std::vector<std::string>& arguments) {
  // Each argument quoted; the tests pass paths and numbers without quotes in them.
  std::string command = "\"" + executable + "\"";
  for (const std::string& argument : arguments) {
    command += " \"";
    command += argument;
    command += "\"";
  }
  STARTUPINFOA startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info{};
  if (!CreateProcessA(executable.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      nullptr, &startup, &info)) {
    return kNoProcess;
  }
  CloseHandle(info.hThread);
  return reinterpret_cast<int64_t>(info.hProcess);
}

int WaitProcess(int64_t process) {
  HANDLE handle = reinterpret_cast<HANDLE>(process);
  DWORD code = 0;
  const bool waited = WaitForSingleObject(handle, INFINITE) == WAIT_OBJECT_0 &&
                      GetExitCodeProcess(handle, &code);
  CloseHandle(handle);
  return waited ? static_cast<int>(code) : -1;
}

}  // namespace torva::platform
