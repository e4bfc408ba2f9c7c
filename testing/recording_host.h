// A test host: installs a host callback that records every event.
//
// Texts of messages (74400) and the `a` text of events that carry one are copied.
// Records that pass to the host (74409 format 1, 74413, 74414-74416) are copied into
// `record` and freed at once through the library's release routine, as a host must.
// One RecordingHost may be active at a time (the callback is a plain function).
// Thread-safe: the callback may run on the API's thread while the test reads.
#ifndef TORVA_TESTING_RECORDING_HOST_H_
#define TORVA_TESTING_RECORDING_HOST_H_

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "torva_ctp/host_callback.h"

namespace torva::testing {

struct RecordedEvent {
  int32_t code = 0;
  uint32_t n = 0;
  TorvaArg a = 0;
  TorvaArg b = 0;
  std::string text;    // 74400: the message; events with an instrument or error text: a
  std::string record;  // bytes of a host-owned record (74409 format 1, 74413-74416)
};

class RecordingHost {
 public:
  RecordingHost();
  ~RecordingHost();
  RecordingHost(const RecordingHost&) = delete;
  RecordingHost& operator=(const RecordingHost&) = delete;

  HostCallback callback() const;

  // Tick format whose 74409 records are owned by the host (1) or not (2 to 5);
  // decides whether `b` of 74409 is copied and freed. Default 1.
  void set_tick_format(int format);
  // Called inside the callback after recording (e.g. to block, or to act).
  void set_on_event(std::function<void(const RecordedEvent&)> on_event);

  std::vector<RecordedEvent> events() const;
  std::vector<std::string> messages() const;
  size_t Count(int32_t code) const;
  bool HasMessage(const std::string& text) const;
  void Clear();
  // Waits until `predicate` holds over the events, or the timeout passes.
  bool WaitFor(const std::function<bool(const std::vector<RecordedEvent>&)>& predicate,
               std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
  bool WaitForCount(int32_t code, size_t count,
                    std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

 private:
  static void TORVA_STDCALL Callback(int32_t code, uint32_t n, TorvaArg a, TorvaArg b);
  void Record(int32_t code, uint32_t n, TorvaArg a, TorvaArg b);

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<RecordedEvent> events_;
  int tick_format_ = 1;
  std::function<void(const RecordedEvent&)> on_event_;
};

}  // namespace torva::testing

#endif  // TORVA_TESTING_RECORDING_HOST_H_
