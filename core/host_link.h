// How a component reaches the host: the installed host callback and the two message
// rules.
//
// Threads: the callback pointer is atomic; Send and the message calls may run on any
// thread. The callback itself runs on the caller's thread.
#ifndef TORVA_CORE_HOST_LINK_H_
#define TORVA_CORE_HOST_LINK_H_

#include <atomic>
#include <cstdint>
#include <string>

#include "torva_ctp/host_callback.h"

namespace torva {

class HostLink {
 public:
  HostLink() = default;
  explicit HostLink(HostCallback callback) : callback_(callback) {}
  HostLink(const HostLink&) = delete;
  HostLink& operator=(const HostLink&) = delete;

  void set_callback(HostCallback callback) { callback_.store(callback); }
  HostCallback callback() const { return callback_.load(); }
  bool has_callback() const { return callback() != nullptr; }

  // Calls the host with an event; does nothing without a callback. Returns whether a
  // callback was called.
  bool Send(int32_t code, uint32_t n, TorvaArg a, TorvaArg b) const;

  // A message (event 74400, n 1, b null); dropped without a callback. A null text is
  // ignored. Used by the operations, the handler, the bar engine and the conversions.
  void Message(const char* text) const;
  void Message(const std::string& text) const { Message(text.c_str()); }

  // The tick store's reporter: a message as above, or without a callback the text
  // prefixed with "API消息: " and followed by a line feed on the debugger output.
  void ReportMessage(const char* text) const;
  void ReportMessage(const std::string& text) const { ReportMessage(text.c_str()); }

 private:
  std::atomic<HostCallback> callback_{nullptr};
};

}  // namespace torva

#endif  // TORVA_CORE_HOST_LINK_H_
