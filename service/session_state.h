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
#include <string>

#include "service/host_link.h"
#include "service/mutex.h"
#include "service/session_settings.h"
#include "torva_ctp/host_callback.h"

class CThostFtdcMdApi;

namespace torva {

class CustomMdSpi;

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
  CustomMdSpi* handler = nullptr;  // owned; made and destroyed under session_mutex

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
