// Test doubles for the session and the handler: an API object that records every call
// and answers as told, the vendor that makes it, and a fixture that wires a private
// SessionState to them with a recording host and a temporary directory.
//
// Threads: the fakes' calls may come from any thread; the log is guarded by its mutex.
#ifndef TORVA_SERVICE_SESSION_TEST_FAKES_H_
#define TORVA_SERVICE_SESSION_TEST_FAKES_H_

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ThostFtdcMdApi.h"
#include "platform/platform.h"
#include "service/session_state.h"
#include "service/vendor_api.h"
#include "testing/recording_host.h"
#include "testing/temp_dir.h"

namespace torva::testing {

// What the fake API objects saw, shared by every object one FakeVendor made; outlives them.
struct FakeApiLog {
  std::atomic<int> created{0};
  std::atomic<int> releases{0};
  std::atomic<int> inits{0};
  std::mutex mutex;
  std::vector<std::string> fronts;           // every RegisterFront, in order
  std::vector<int> login_ids;                // request numbers of ReqUserLogin
  bool login_request_zero = true;            // every login request was all zero bytes,
                                             // as far as the longest layout reaches
  std::vector<std::string> calls;            // "Subscribe:rb2510,IF2501" and the like
  std::vector<std::string> flow_paths;       // CreateMdApi arguments
  CThostFtdcMdSpi* spi = nullptr;            // the last RegisterSpi

  // Answers.
  std::atomic<int> login_result{0};
  std::atomic<int> request_result{0};
  std::atomic<bool> init_throws{false};
  std::function<void()> on_init;             // runs inside Init (e.g. to connect at once)

  std::vector<std::string> Fronts() {
    std::lock_guard<std::mutex> lock(mutex);
    return fronts;
  }
  std::vector<int> LoginIds() {
    std::lock_guard<std::mutex> lock(mutex);
    return login_ids;
  }
  std::vector<std::string> Calls() {
    std::lock_guard<std::mutex> lock(mutex);
    return calls;
  }
  CThostFtdcMdSpi* Spi() {
    std::lock_guard<std::mutex> lock(mutex);
    return spi;
  }
};

// An API object without a network: records the calls in its log; Release frees it.
class FakeMdApi final : public CThostFtdcMdApi {
 public:
  explicit FakeMdApi(std::shared_ptr<FakeApiLog> log) : log_(std::move(log)) {}

  void Release() override;
  void Init() override;
  int Join() override { return 0; }
  const char* GetTradingDay() override { return "20260105"; }
  void RegisterFront(char* pszFrontAddress) override;
  void RegisterNameServer(char*) override {}
  void RegisterFensUserInfo(CThostFtdcFensUserInfoField*) override {}
  void RegisterSpi(CThostFtdcMdSpi* pSpi) override;
  int SubscribeMarketData(char* ids[], int count) override { return Request("Sub", ids, count); }
  int UnSubscribeMarketData(char* ids[], int count) override {
    return Request("UnSub", ids, count);
  }
  int SubscribeForQuoteRsp(char* ids[], int count) override {
    return Request("SubQuote", ids, count);
  }
  int UnSubscribeForQuoteRsp(char* ids[], int count) override {
    return Request("UnSubQuote", ids, count);
  }
  int ReqUserLogin(CThostFtdcReqUserLoginField* request, int id) override;
  int ReqUserLogout(CThostFtdcUserLogoutField*, int) override { return 0; }
  int ReqQryMulticastInstrument(CThostFtdcQryMulticastInstrumentField*, int) override {
    return 0;
  }

 private:
  ~FakeMdApi() = default;
  int Request(const char* what, char* ids[], int count);

  std::shared_ptr<FakeApiLog> log_;
};

inline constexpr const char* kFakeApiVersion = "v6.7.11_fake-md-api";

class FakeVendor final : public VendorApi {
 public:
  CThostFtdcMdApi* CreateMdApi(const char* flow_path, std::string* reason) override;
  bool Load(std::string*) override { return true; }
  const char* ApiVersion() override { return version; }

  std::shared_ptr<FakeApiLog> log = std::make_shared<FakeApiLog>();
  std::atomic<bool> fail{false};  // answer null
  std::string fail_reason;        // ... with this message
  const char* version = kFakeApiVersion;  // what ApiVersion answers
};

// A private session on the fake vendor, a recording host and a temporary directory.
// Sleeps of the front wait go through `on_sleep` (no real pause) and are counted.
class SessionTest : public ::testing::Test {
 protected:
  SessionTest();
  ~SessionTest() override;

  std::string Path(const std::string& relative) const;
  // Init with the temporary directory's "flow" and "data", the recording host and `format`.
  int32_t InitSession(int32_t format = 1);
  // Makes the sleep hook call OnFrontConnected on the registered handler at the given
  // pause from now (1-based); 0 never connects.
  void ConnectAtPause(int pause);
  int pauses() const { return pauses_.load(); }

  SessionState session_;
  FakeVendor vendor_;
  RecordingHost host_;
  TempDir dir_;
  std::vector<std::string> notices_;
  std::function<void(int pause)> on_sleep_;

 private:
  std::atomic<int> pauses_{0};
};

}  // namespace torva::testing

#endif  // TORVA_SERVICE_SESSION_TEST_FAKES_H_
