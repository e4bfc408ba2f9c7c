/*
 * Both message calls go through Send; ReportMessage uses its result to decide on the debugger
 * output, while Message ignores it.
 */
#include "core/host_link.h"

#include "platform/platform.h"
#include "core/messages.h"

namespace torva {

bool HostLink::Send(int32_t code, uint32_t n, TorvaArg a, TorvaArg b) const {
  // Loaded once, so a concurrent set_callback cannot turn the pointer null between the test and
  // the call.
  HostCallback callback = callback_.load();
  if (callback == nullptr) return false;
  callback(code, n, a, b);
  return true;
}

void HostLink::Message(const char* text) const {
  if (text == nullptr) return;
  Send(kEventMessage, 1, reinterpret_cast<TorvaArg>(text), 0);
}

void HostLink::ReportMessage(const char* text) const {
  if (text == nullptr) return;
  if (Send(kEventMessage, 1, reinterpret_cast<TorvaArg>(text), 0)) return;
  const std::string line = std::string(msg::kDebugOutputPrefix) + text + "\n";
  platform::DebugOutput(line.c_str());
}

}  // namespace torva
