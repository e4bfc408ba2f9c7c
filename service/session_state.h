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
//  - The texts (front address, paths) are written under session_mutex, or by
//    SetFrontAddress without a lock as the host interface allows.
#ifndef TORVA_SERVICE_SESSION_STATE_H_
#define TORVA_SERVICE_SESSION_STATE_H_

#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <shared_mutex>
#include <string>

#include "core/host_link.h"
#include "core/mutex.h"
#include "core/session_settings.h"
#include "torva_ctp/host_callback.h"

class CThostFtdcMdApi;

namespace torva {

class CustomMdSpi;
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
  char front_address[kAddressSize] = {};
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

  // Guards every use of the API object against its release. A user holds it shared from
  // loading `api` to the end of its call into the object (UseApi); a releaser holds it
  // exclusively only while taking the pointer out (TakeApi), never while calling the
  // object's Release, which waits for the API's thread. A leaf lock: nothing else is
  // taken and the host is never called while it is held.
  mutable std::shared_mutex api_use_mutex;

  std::atomic<bool> api_created{false};
  std::atomic<bool> front_connected{false};
  std::atomic<bool> logged_in{false};

  int32_t connect_login_counter = 0;    // last request number sent by Connect
  int32_t reconnect_login_counter = 0;  // last request number sent by ReConnect

  Mutex session_mutex;
  Mutex handler_mutex;

  std::string FrontAddress() const {
    return std::string(front_address, strnlen(front_address, kAddressSize));
  }
  std::string FlowPath() const { return std::string(flow_path, strnlen(flow_path, kPathSize)); }
  // Copies an address that fits (at most 63 characters); false leaves the old one.
  bool SetFrontAddress(const std::string& address) {
    if (address.size() >= kAddressSize) return false;
    std::memset(front_address, 0, kAddressSize);
    std::memcpy(front_address, address.data(), address.size());
    return true;
  }
  // Copies a path that fits (at most 259 characters); false leaves the old one.
  bool SetFlowPath(const std::string& path) {
    if (path.size() >= kPathSize) return false;
    std::memset(flow_path, 0, kPathSize);
    std::memcpy(flow_path, path.data(), path.size());
    return true;
  }
  // Takes the API object out of the session (null when there is none). Only the taker
  // may call its Release, so the object is released once.
  CThostFtdcMdApi* TakeApi() {
    std::unique_lock<std::shared_mutex> lock(api_use_mutex);
    return api.exchange(nullptr);
  }
  // Calls `use(api)` with the current API object while it cannot be released; `use` is
  // not called (and `fallback` is returned) when there is none.
  template <typename Result, typename Use>
  Result UseApi(Result fallback, Use&& use) const {
    std::shared_lock<std::shared_mutex> lock(api_use_mutex);
    CThostFtdcMdApi* current = api.load();
    return current != nullptr ? use(current) : fallback;
  }
  // Clears the three session flags (done wherever the API object is released).
  void ClearFlags() {
    api_created.store(false);
    front_connected.store(false);
    logged_in.store(false);
  }
};

// The process-wide session, created at load.
SessionState& TheSession();

}  // namespace torva

#endif  // TORVA_SERVICE_SESSION_STATE_H_
