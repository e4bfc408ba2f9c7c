#include "service/session_control.h"

#include <chrono>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <thread>

#include "core/file_io.h"
#include "dispatch/custom_md_spi.h"
#include "platform/platform.h"
#include "core/messages.h"
#include "core/vendor_callback.h"
#include "service/vendor_api.h"
#include "service/vendor_records.h"
#include "service/vendor_version.h"

namespace torva {
namespace {

// The writability probe's file, created and deleted in the flow and data directories.
constexpr const char* kProbeFileName = "md_temp_test.tmp";
constexpr size_t kMaxPathLength = 259;
// The wait for the front: at most 100 pauses of 100 ms, the flag tested after each.
constexpr int kFrontWaitPauses = 100;
constexpr int kFrontWaitPauseMs = 100;

VendorApi& VendorOf(SessionState& session) {
  return session.vendor != nullptr ? *session.vendor : TheVendorApi();
}

FileSystem& FilesOf(SessionState& session) {
  return session.files != nullptr ? *session.files : DefaultFileSystem();
}

bool IsGiven(const char* text) { return text != nullptr && text[0] != '\0'; }

// Destroys the handler if there is one; its stores write out and close their files.
void DestroyHandler(SessionState& session) { delete session.handler.exchange(nullptr); }

// Releases the API object if this caller takes it, then clears the three flags (after
// Release, so that no late callback sets one again). False when there was none. Inside a
// vendor callback the object is taken out and handed over instead: its Release is made by
// the host's next session operation, never on the vendor's own thread.
bool ReleaseApi(SessionState& session) {
  if (InVendorCallback()) {
    CThostFtdcMdApi* api = session.TakeApiNow();
    if (api == nullptr) return false;
    session.ClearFlags();
    if (!session.HandOver(api, nullptr)) api->Release();  // nothing could be recorded
    return true;
  }
  CThostFtdcMdApi* api = session.TakeApi();
  if (api == nullptr) return false;
  api->Release();
  session.ClearFlags();
  return true;
}

// What Release does: without an API object nothing changes (a handler left by a
// disconnect stays). Inside a vendor callback the handler leaves the session with the
// object; it writes its stores out as the callback returns and is destroyed after the
// object's release.
int32_t EndSession(SessionState& session) {
  if (!InVendorCallback()) {
    if (!ReleaseApi(session)) return -1;
    DestroyHandler(session);
    return 0;
  }
  CThostFtdcMdApi* api = session.TakeApiNow();
  if (api == nullptr) return -1;
  session.ClearFlags();
  CustomMdSpi* handler = session.handler.exchange(nullptr);
  if (handler != nullptr) handler->Retire();
  if (!session.HandOver(api, handler)) api->Release();  // the handler is then left alone
  return 0;
}

// How ReConnect ends a session it could not complete: afterwards neither an API object
// nor a handler remains, even when a disconnect took the object out meanwhile.
void AbandonSession(SessionState& session) {
  ReleaseApi(session);
  SessionCompleteHandOvers(session);
  DestroyHandler(session);
}

// The writability probe: creates (or empties) `probe` for writing, closes and removes
// it. True when it could be created.
bool ProbeWritable(FileSystem& files, const std::string& probe) {
  std::unique_ptr<File> file = files.Open(probe, OpenMode::kCreateEmpty);
  if (file == nullptr) return false;
  file->Close();
  files.Remove(probe);
  return true;
}

// Creates `path` and every missing ancestor, then probes that it can be written.
enum class DirectoryCheck { kOk, kNotCreatable, kNotWritable };
DirectoryCheck PrepareDirectory(FileSystem& files, const std::string& path) {
  if (path.size() > kMaxPathLength || !files.CreateDirectories(path)) {
    return DirectoryCheck::kNotCreatable;
  }
  std::string probe = path + platform::PathSeparator() + kProbeFileName;
  if (probe.size() > kMaxPathLength) probe.resize(kMaxPathLength);
  return ProbeWritable(files, probe) ? DirectoryCheck::kOk : DirectoryCheck::kNotWritable;
}

// Waits for the front-connected flag: at most 100 pauses of 100 ms, through the
// platform's sleep. `test_first` also tests it before the first pause.
bool WaitForFront(const SessionState& session, bool test_first) {
  if (test_first && session.front_connected.load()) return true;
  for (int i = 0; i < kFrontWaitPauses; ++i) {
    platform::SleepMilliseconds(kFrontWaitPauseMs);
    if (session.front_connected.load()) return true;
  }
  return false;
}

// An anonymous login request (all zero bytes) numbered `request_id`; -1 without an API.
// The record lies in zeroed memory as large as the longest layout any vendor release
// reads (VendorRecordBuffer), so a newer library never reads past it.
int32_t SendLogin(SessionState& session, int32_t request_id) {
  return session.UseApi<int32_t>(-1, [&](CThostFtdcMdApi* api) {
    VendorRecordBuffer<CThostFtdcReqUserLoginField, kLongestLoginRequest> request;
    return api->ReqUserLogin(request.record(), request_id);
  });
}

// The flow directory as the vendor API takes it: a prefix of its file names, so a
// directory without a trailing separator would get its flow files beside it, not in it.
std::string FlowPrefix(const std::string& directory) {
  if (directory.empty()) return directory;
  const auto separators = platform::SeparatorPositions(directory);
  if (!separators.empty() && separators.back() == directory.size() - 1) return directory;
  return directory + platform::PathSeparator();
}

// A new API object for the stored flow directory, from a vendor library whose records
// have the layouts this library was built for; null after the messages.
CThostFtdcMdApi* CreateApi(SessionState& session) {
  VendorApi& vendor = VendorOf(session);
  std::string reason;
  CThostFtdcMdApi* api = nullptr;
  if (vendor.Load(&reason)) {
    const char* version = vendor.ApiVersion();
    if (IsSupportedVendorVersion(version)) {
      const std::string flow_path = FlowPrefix(session.FlowPath());
      api = vendor.CreateMdApi(flow_path.c_str(), &reason);
    } else {
      reason = UnsupportedVendorVersionMessage(version);
    }
  }
  if (api == nullptr) {
    if (!reason.empty()) session.host.Message(reason);
    session.host.Message(msg::kMdApiCreateFailed);
  }
  return api;
}

// Registers `handler` with the new `api` and publishes both.
void PublishSession(SessionState& session, CThostFtdcMdApi* api, CustomMdSpi* handler) {
  handler->set_api(api);
  api->RegisterSpi(handler);
  session.handler.store(handler);
  session.api.store(api);
}

// Init's result: the API object's address as a 32-bit value. On 32-bit Windows that is the
// address itself; where an address does not fit (64-bit builds) its low 31 bits stand for
// it, so that a success is always positive there and never looks like a failure.
int32_t ApiHandle(const CThostFtdcMdApi* api) {
  const uintptr_t address = reinterpret_cast<uintptr_t>(api);
  if constexpr (sizeof(uintptr_t) == sizeof(int32_t)) return static_cast<int32_t>(address);
  const int32_t handle = static_cast<int32_t>(address & 0x7FFFFFFFu);
  return handle != 0 ? handle : 1;
}

}  // namespace

void SessionCompleteHandOvers(SessionState& session) {
  if (InVendorCallback()) return;
  for (const SessionState::HandedOver& left : session.TakeHandedOver()) {
    if (left.api != nullptr) {
      session.WaitForApiUsers();
      left.api->Release();
    }
    delete left.handler;
  }
}

int32_t SessionInit(SessionState& session, const char* flowPath, const char* dataPath,
                    HostCallback callback, int32_t dataFormat) {
  SessionCompleteHandOvers(session);
  MutexLock lock(&session.session_mutex);
  if (ReleaseApi(session)) session.api_started = false;
  DestroyHandler(session);

  session.host.set_callback(callback);
  session.data_format.store(dataFormat);
  session.api_created.store(false);

  // A path that does not fit keeps the stored one and fails as not creatable.
  const bool flow_fits = !IsGiven(flowPath) || session.SetFlowPath(flowPath);
  const bool data_fits = !IsGiven(dataPath) || std::strlen(dataPath) <= kMaxPathLength;
  if (IsGiven(dataPath) && data_fits) session.settings.SetDataPath(dataPath);

  const std::string flow = session.FlowPath();
  if (flow.empty() && flow_fits) {
    session.host.Message(msg::kInitFlowPathEmpty);
    return -3;
  }
  const DirectoryCheck flow_check =
      flow_fits ? PrepareDirectory(FilesOf(session), flow) : DirectoryCheck::kNotCreatable;
  if (flow_check == DirectoryCheck::kNotCreatable) {
    session.host.Message(msg::kInitFlowDirCreateFailed);
    return -1;
  }
  if (flow_check == DirectoryCheck::kNotWritable) {
    session.host.Message(msg::kInitFlowDirNotWritable);
    return -2;
  }
  const std::string data = session.settings.DataPath();
  if (!data.empty() || !data_fits) {
    const DirectoryCheck data_check =
        data_fits ? PrepareDirectory(FilesOf(session), data) : DirectoryCheck::kNotCreatable;
    if (data_check == DirectoryCheck::kNotCreatable) {
      session.host.Message(msg::kInitDataDirCreateFailed);
      return -4;
    }
    if (data_check == DirectoryCheck::kNotWritable) {
      session.host.Message(msg::kInitDataDirNotWritable);
      return -5;
    }
  }

  CustomMdSpi* handler = new (std::nothrow) CustomMdSpi(session, FilesOf(session));
  if (handler == nullptr) {
    session.host.Message(msg::kSpiCreateFailed);
    return -6;
  }
  if (!handler->SetHostCallback(callback, dataFormat)) {
    delete handler;
    return -7;
  }
  CThostFtdcMdApi* api = CreateApi(session);
  if (api == nullptr) {
    delete handler;
    return -8;
  }
  // Published only now: until here nothing else can reach either object.
  session.api_started = false;
  PublishSession(session, api, handler);
  session.api_created.store(true);
  return ApiHandle(api);
}

namespace {

// Takes session_mutex inside a vendor callback. A host thread may hold it while it
// releases the very API object that runs this callback, and that release waits for this
// thread: once the session has no API object any more the wait is given up (false).
bool LockSessionInCallback(SessionState& session) TORVA_TRY_ACQUIRE(true, session.session_mutex)
    TORVA_NO_THREAD_SAFETY_ANALYSIS {
  while (!session.session_mutex.TryLock()) {
    if (session.api.load() == nullptr) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Connect's work, session_mutex held.
int32_t ConnectLocked(SessionState& session, const char* frontAddress)
    TORVA_REQUIRES(session.session_mutex) {
  if (!session.api_created.load()) {
    session.host.Message(msg::kConnectNoApi);
    return -1;
  }
  // An address that does not fit (64 characters or more) is refused like an empty one,
  // and the stored one stays.
  if (IsGiven(frontAddress) && !session.SetFrontAddress(frontAddress)) {
    session.host.Message(msg::kConnectFrontAddressInvalid);
    return -2;
  }
  std::string address = session.FrontAddress();
  if (address.empty()) {
    session.host.Message(msg::kConnectFrontAddressInvalid);
    return -2;
  }

  // The API object is started once. A Connect after one that timed out (the object keeps
  // trying) only registers a newly given address and waits again.
  const bool start = !session.api_started;
  const bool have_api = session.UseApi<bool>(false, [&](CThostFtdcMdApi* api) {
    if (start || IsGiven(frontAddress)) api->RegisterFront(address.data());
    if (start) api->Init();
    return true;
  });
  if (!have_api) {
    session.host.Message(msg::kConnectNoApi);
    return -1;
  }
  session.api_started = true;

  if (!WaitForFront(session, /*test_first=*/true)) {
    session.host.Message(std::string(msg::kConnectTimeoutPrefix) + address);
    return -3;
  }
  return SendLogin(session, ++session.connect_login_counter);
}

}  // namespace

int32_t SessionConnect(SessionState& session, const char* frontAddress) {
  SessionCompleteHandOvers(session);
  if (!InVendorCallback()) {
    MutexLock lock(&session.session_mutex);
    return ConnectLocked(session, frontAddress);
  }
  if (!LockSessionInCallback(session)) {
    session.host.Message(msg::kConnectNoApi);
    return -1;
  }
  const int32_t result = ConnectLocked(session, frontAddress);
  session.session_mutex.Unlock();
  return result;
}

int32_t SessionReConnect(SessionState& session, const char* frontAddress) {
  SessionCompleteHandOvers(session);
  MutexLock lock(&session.session_mutex);
  if (IsGiven(frontAddress)) {
    if (!session.SetFrontAddress(frontAddress)) {
      session.host.Message(msg::kReConnectAddressTooLong);
      return -2;
    }
  } else if (session.FrontAddress().empty()) {
    session.host.Message(msg::kReConnectAddressEmpty);
    return -2;
  }
  session.host.Message(msg::kReConnectStarting);

  if (ReleaseApi(session)) session.api_started = false;
  DestroyHandler(session);

  CustomMdSpi* handler = new (std::nothrow) CustomMdSpi(session, FilesOf(session));
  if (handler == nullptr) {
    session.host.Message(msg::kSpiCreateFailed);
    return -3;
  }
  if (!handler->SetHostCallback(session.host.callback(), session.data_format.load())) {
    delete handler;
    return -4;
  }
  CThostFtdcMdApi* api = CreateApi(session);
  if (api == nullptr) {
    delete handler;
    return -5;
  }
  std::string address = session.FrontAddress();
  PublishSession(session, api, handler);
  api->RegisterFront(address.data());  // not started yet: nothing else calls it
  session.api_created.store(true);
  session.front_connected.store(false);
  session.api_started = true;

  bool init_threw = false;
  session.UseApi<bool>(false, [&](CThostFtdcMdApi* current) {
    try {
      current->Init();
    } catch (...) {
      init_threw = true;
    }
    return true;
  });
  if (init_threw) {
    session.host.Message(msg::kReConnectApiInitException);
    AbandonSession(session);
    return -7;
  }

  if (!WaitForFront(session, /*test_first=*/false)) {
    session.host.Message(msg::kReConnectReadyTimeout);
    AbandonSession(session);
    return -6;
  }
  const int32_t sent = SendLogin(session, ++session.reconnect_login_counter);
  if (sent != 0) {
    session.host.Message(std::string(msg::kReConnectLoginSendFailedPrefix) +
                         std::to_string(sent));
    AbandonSession(session);
    return -8;
  }
  session.host.Message(msg::kReConnectSuccess);
  return 0;
}

int32_t SessionRelease(SessionState& session) {
  SessionCompleteHandOvers(session);
  return EndSession(session);
}

void SessionEndApi(SessionState& session) {
  SessionCompleteHandOvers(session);
  ReleaseApi(session);
}

int32_t SessionSubscribe(SessionState& session, Subscription kind, char** codes,
                         int32_t count) {
  if (!session.logged_in.load()) {
    if (kind == Subscription::kMarketData) {
      session.host.Message(msg::kSubscribeNotConnected);
      return -5;
    }
    return -1;
  }
  if (codes == nullptr || count < 1) return -1;
  return session.UseApi<int32_t>(-1, [&](CThostFtdcMdApi* api) {
    switch (kind) {
      case Subscription::kMarketData:
        return api->SubscribeMarketData(codes, count);
      case Subscription::kUnMarketData:
        return api->UnSubscribeMarketData(codes, count);
      case Subscription::kQuote:
        return api->SubscribeForQuoteRsp(codes, count);
      case Subscription::kUnQuote:
        return api->UnSubscribeForQuoteRsp(codes, count);
    }
    return -1;
  });
}

void SessionSetFrontAddress(SessionState& session, const char* frontAddress) {
  // An address that does not fit (64 characters or more) is ignored.
  if (!IsGiven(frontAddress) || !session.SetFrontAddress(frontAddress)) return;
  std::string address = frontAddress;
  session.UseApi<bool>(false, [&](CThostFtdcMdApi* api) {
    api->RegisterFront(address.data());
    return true;
  });
}

const char* SessionTradingDay(SessionState& session) {
  const char* day =
      session.UseApi<const char*>("", [](CThostFtdcMdApi* api) { return api->GetTradingDay(); });
  return day != nullptr ? day : "";
}

const char* SessionApiVersion(SessionState& session) {
  const char* version = session.UseApi<const char*>(
      nullptr, [&](CThostFtdcMdApi*) { return VendorOf(session).ApiVersion(); });
  return version != nullptr ? version : msg::kApiVersionUnknown;
}

}  // namespace torva
