/*
 * Collects the events of a plain C callback into a list that tests can query or wait on. The
 * callback has no context argument, so it reaches the host through a global pointer set by the
 * constructor and cleared by the destructor. Each event is copied and stored under the mutex, then
 * waiters are woken, and last the test's own handler runs without the lock.
 */
#include "testing/recording_host.h"

#include <atomic>
#include <cstring>

#include "core/host_memory.h"
#include "torva_ctp/records.h"

namespace torva::testing {
namespace {

std::atomic<RecordingHost*> g_active{nullptr};

// Zero means that the host does not own the record, so b is neither copied nor freed.
size_t OwnedRecordSize(int32_t code, int tick_format) {
  switch (code) {
    case kEventTick:
      return tick_format == 1 ? sizeof(DeliveredTick) : 0;
    case kEventRecordedTick:
      return sizeof(TickData);
    case kEventBar5s:
    case kEventBar60s:
    case kEventBar300s:
      return sizeof(KlineData);
    default:
      return 0;
  }
}

// For the subscription events, 0 and 1 are plain values and not addresses; reading them as text
// would crash.
bool ATextIsPointer(int32_t code, TorvaArg a) {
  switch (code) {
    case kEventMessage:
    case kEventErrorResponse:
    case kEventTick:
    case kEventRecordedTick:
    case kEventBar5s:
    case kEventBar60s:
    case kEventBar300s:
    case kEventQuoteRequest:
      return a != 0;
    case kEventSubscribed:
    case kEventUnsubscribed:
    case kEventQuoteSubscribed:
      return a != 0 && a != 1;
    default:
      return false;
  }
}

}  // namespace

RecordingHost::RecordingHost() { g_active.store(this); }

RecordingHost::~RecordingHost() { g_active.store(nullptr); }

HostCallback RecordingHost::callback() const { return &RecordingHost::Callback; }

void RecordingHost::set_tick_format(int format) {
  std::lock_guard<std::mutex> lock(mutex_);
  tick_format_ = format;
}

void RecordingHost::set_on_event(std::function<void(const RecordedEvent&)> on_event) {
  std::lock_guard<std::mutex> lock(mutex_);
  on_event_ = std::move(on_event);
}

void TORVA_STDCALL RecordingHost::Callback(int32_t code, uint32_t n, TorvaArg a, TorvaArg b) {
  RecordingHost* host = g_active.load();
  if (host != nullptr) host->Record(code, n, a, b);
}

void RecordingHost::Record(int32_t code, uint32_t n, TorvaArg a, TorvaArg b) {
  RecordedEvent event;
  event.code = code;
  event.n = n;
  event.a = a;
  event.b = b;
  std::function<void(const RecordedEvent&)> on_event;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (ATextIsPointer(code, a)) event.text = reinterpret_cast<const char*>(a);
    const size_t owned = OwnedRecordSize(code, tick_format_);
    if (owned != 0 && b != 0) {
      // The bytes must be copied before the release. Afterwards event.b is only a number and must
      // not be dereferenced.
      event.record.assign(reinterpret_cast<const char*>(b), owned);
      ReleaseHostMemory(reinterpret_cast<void*>(b));
    }
    events_.push_back(event);
    // The handler is copied here and called after the lock is dropped, so it may block or call
    // events(), Clear() or the setters without deadlocking.
    on_event = on_event_;
  }
  changed_.notify_all();
  if (on_event) on_event(event);
}

std::vector<RecordedEvent> RecordingHost::events() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return events_;
}

std::vector<std::string> RecordingHost::messages() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> texts;
  for (const RecordedEvent& e : events_) {
    if (e.code == kEventMessage) texts.push_back(e.text);
  }
  return texts;
}

size_t RecordingHost::Count(int32_t code) const {
  std::lock_guard<std::mutex> lock(mutex_);
  size_t count = 0;
  for (const RecordedEvent& e : events_) count += e.code == code ? 1 : 0;
  return count;
}

bool RecordingHost::HasMessage(const std::string& text) const {
  // messages() takes the lock itself and returns a copy; holding the non-recursive mutex here
  // would deadlock.
  for (const std::string& m : messages()) {
    if (m == text) return true;
  }
  return false;
}

// Drops only the events, so later counts start from zero; the tick format and the handler stay.
void RecordingHost::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  events_.clear();
}

bool RecordingHost::WaitFor(
    const std::function<bool(const std::vector<RecordedEvent>&)>& predicate,
    std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(mutex_);
  // The predicate runs with the mutex held, so it must use only the list it is given and not this
  // object's accessors. It is checked before any waiting, so events already recorded count.
  return changed_.wait_for(lock, timeout, [&] { return predicate(events_); });
}

bool RecordingHost::WaitForCount(int32_t code, size_t count,
                                 std::chrono::milliseconds timeout) const {
  return WaitFor(
      [&](const std::vector<RecordedEvent>& events) {
        size_t seen = 0;
        for (const RecordedEvent& e : events) seen += e.code == code ? 1 : 0;
        return seen >= count;
      },
      timeout);
}

}  // namespace torva::testing
