// The one process-wide record of the market-data session, and its two mutexes.
//
// Every service object of a process works on TheSession(). Tests build their own
// SessionState and pass it to the session operations and the handler.
//
// Threads and locks (always taken in this order: session_mutex, handler_mutex, then a
// store's lock):
//  - session_mutex serialises Init, Connect and ReConnect, held through their waits.
//  - handler_mutex serialises the vendor callbacks (all but the logout response) and
//    the installation of the host callback on a handler.
//  - The flags, modes and flush interval are atomics written by one side and read by the
//    other without a lock. The API object pointer is taken out with an atomic exchange
//    wherever it is released, and only the taker calls Release, so it is released once.
//  - The paths are written under session_mutex. The front address is also written by
//    SetFrontAddress, which takes no session lock, so it has a leaf lock of its own.
//  - Nothing releases the API object or destroys the handler on the vendor's callback
//    thread: a release asked for there is handed over (HandOver) and completed by the
//    host's next session operation, on the host's thread.
#ifndef TORVA_SERVICE_SESSION_STATE_H_
#define TORVA_SERVICE_SESSION_STATE_H_

#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/host_link.h"
#include "core/mutex.h"
#include "core/session_settings.h"
#include "torva_ctp/host_callback.h"

class CThostFtdcMdApi;

namespace torva {

class CustomMdSpi;
class FileSystem;
class VendorApi;

// The built-in front address used until the host gives one: the loopback front of the
// bundled simulator (ctpsim-front listens on this port by default).
inline constexpr const char* kDefaultFrontAddress = "tcp://127.0.0.1:41213";

struct SessionState {
  static constexpr size_t kAddressSize = 64;
  static constexpr size_t kPathSize = 260;

  SessionState() { SetFrontAddress(kDefaultFrontAddress); }
  SessionState(const SessionState&) = delete;
  SessionState& operator=(const SessionState&) = delete;

  // Installed by Init; used for the operations' messages. The handler keeps a copy.
  HostLink host;
  std::atomic<int32_t> data_format{1};
  char flow_path[kPathSize] = {};
  // Modes, flush interval and the data root, shared with the stores.
  SessionSettings settings;

  std::atomic<CThostFtdcMdApi*> api{nullptr};
  // Owned. Made by Init and ReConnect under session_mutex and published only once it is
  // registered with its API object; whoever destroys it takes it out with an exchange
  // (Release runs without a lock), so it is destroyed once.
  std::atomic<CustomMdSpi*> handler{nullptr};
  // Whether the current API object has been started (its Init called) by Connect.
  // Written and read under session_mutex; cleared whenever a new API object is made.
  bool api_started TORVA_GUARDED_BY(session_mutex) = false;
  // Where API objects come from; null means the process's vendor library (TheVendorApi).
  // Tests install their own before the first operation.
  VendorApi* vendor = nullptr;
  // Where the session's files go: the directory checks of Init and every file of the
  // handlers Init and ReConnect make. Null means the system's files (DefaultFileSystem).
  // Tests install their own before the first operation; it must outlive the handlers.
  FileSystem* files = nullptr;

  // Counts the calls into the API object in progress (UseApi). A releaser takes the
  // pointer out first and then waits until no call that may have loaded it is left
  // (TakeApi), so a user never waits for a releaser: a vendor call that blocks until the
  // vendor's thread is free again cannot deadlock with a release on that thread.
  mutable std::atomic<int> api_users{0};

  // What a release asked for inside a vendor callback left to the host's next session
  // operation: the API object to release, then the handler registered with it to destroy
  // (either may be null). Leaf lock.
  struct HandedOver {
    CThostFtdcMdApi* api = nullptr;
    CustomMdSpi* handler = nullptr;
  };
  Mutex handed_over_mutex;
  std::vector<HandedOver> handed_over TORVA_GUARDED_BY(handed_over_mutex);

  std::atomic<bool> api_created{false};
  std::atomic<bool> front_connected{false};
  std::atomic<bool> logged_in{false};

  int32_t connect_login_counter = 0;    // last request number sent by Connect
  int32_t reconnect_login_counter = 0;  // last request number sent by ReConnect

  Mutex session_mutex;
  Mutex handler_mutex;

  std::string FrontAddress() const {
    MutexLock lock(&address_mutex_);
    return std::string(front_address_, strnlen(front_address_, kAddressSize));
  }
  std::string FlowPath() const { return std::string(flow_path, strnlen(flow_path, kPathSize)); }
  // Copies an address that fits (at most 63 characters); false leaves the old one.
  bool SetFrontAddress(const std::string& address) {
    if (address.size() >= kAddressSize) return false;
    MutexLock lock(&address_mutex_);
    std::memset(front_address_, 0, kAddressSize);
    std::memcpy(front_address_, address.data(), address.size());
    return true;
  }
  // Copies a path that fits (at most 259 characters); false leaves the old one.
  bool SetFlowPath(const std::string& path) {
    if (path.size() >= kPathSize) return false;
    std::memset(flow_path, 0, kPathSize);
    std::memcpy(flow_path, path.data(), path.size());
    return true;
  }
  // Takes the API object out of the session (null when there is none) and waits until
  // every call into it still in progress has returned. Only the taker may call its
  // Release, so the object is released once. Never call it inside a vendor callback or
  // inside UseApi (use TakeApiNow there).
  CThostFtdcMdApi* TakeApi() {
    CThostFtdcMdApi* taken = api.exchange(nullptr);
    if (taken != nullptr) WaitForApiUsers();
    return taken;
  }
  // Takes the API object out without waiting; whoever releases it later waits first.
  CThostFtdcMdApi* TakeApiNow() { return api.exchange(nullptr); }
  // Waits until no call into an API object taken out before is still in progress.
  void WaitForApiUsers() const {
    while (api_users.load() != 0) std::this_thread::yield();
  }
  // Calls `use(api)` with the current API object while it cannot be released; `use` is
  // not called (and `fallback` is returned) when there is none.
  template <typename Result, typename Use>
  Result UseApi(Result fallback, Use&& use) const {
    struct Counted {
      std::atomic<int>& users;
      explicit Counted(std::atomic<int>& u) : users(u) { users.fetch_add(1); }
      ~Counted() { users.fetch_sub(1); }
    } counted(api_users);
    CThostFtdcMdApi* current = api.load();
    return current != nullptr ? use(current) : fallback;
  }
  // Leaves an API object and its handler (either may be null) to the host's next session
  // operation. False when that cannot be recorded (no memory): the caller keeps them.
  bool HandOver(CThostFtdcMdApi* handed_api, CustomMdSpi* handed_handler) {
    if (handed_api == nullptr && handed_handler == nullptr) return true;
    try {
      MutexLock lock(&handed_over_mutex);
      handed_over.push_back({handed_api, handed_handler});
      return true;
    } catch (...) {
      return false;
    }
  }
  // Everything handed over so far, in the order it was handed over; the list is emptied.
  std::vector<HandedOver> TakeHandedOver() {
    MutexLock lock(&handed_over_mutex);
    std::vector<HandedOver> taken;
    taken.swap(handed_over);
    return taken;
  }
  // Clears the three session flags (done wherever the API object is released).
  void ClearFlags() {
    api_created.store(false);
    front_connected.store(false);
    logged_in.store(false);
  }

 private:
  mutable Mutex address_mutex_;  // leaf
  char front_address_[kAddressSize] TORVA_GUARDED_BY(address_mutex_) = {};
};

// The process-wide session, created at load.
SessionState& TheSession();

}  // namespace torva

#endif  // TORVA_SERVICE_SESSION_STATE_H_
