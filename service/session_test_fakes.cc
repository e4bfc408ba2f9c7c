/*
 * Stands in for the market-data vendor so session tests need no network. The vendor hands out API
 * objects that write what they are called with into one shared log and take their answers from it.
 * The fixture points its session at that vendor and hooks the platform's sleep and notices, so
 * tests count pauses and fire callbacks through the handler the log remembers.
 */
#include "service/session_test_fakes.h"

#include <stdexcept>

#include "dispatch/custom_md_spi.h"
#include "service/session_control.h"
#include "service/vendor_records.h"

namespace torva::testing {

void FakeMdApi::Release() {
  log_->releases.fetch_add(1);
  delete this;
}

// The count rises even when the call then throws. on_init runs without the mutex held, so it may
// call Spi(), which locks it.
void FakeMdApi::Init() {
  log_->inits.fetch_add(1);
  if (log_->init_throws.load()) throw std::runtime_error("init failed");
  if (log_->on_init) log_->on_init();
}

void FakeMdApi::RegisterFront(char* pszFrontAddress) {
  std::lock_guard<std::mutex> lock(log_->mutex);
  log_->fronts.emplace_back(pszFrontAddress != nullptr ? pszFrontAddress : "(null)");
}

void FakeMdApi::RegisterSpi(CThostFtdcMdSpi* pSpi) {
  std::lock_guard<std::mutex> lock(log_->mutex);
  log_->spi = pSpi;
}

int FakeMdApi::ReqUserLogin(CThostFtdcReqUserLoginField* request, int id) {
  std::lock_guard<std::mutex> lock(log_->mutex);
  log_->login_ids.push_back(id);
  // Read as the longest layout of any release reads it (under AddressSanitizer a shorter
  // record would be reported here).
  const auto* bytes = reinterpret_cast<const unsigned char*>(request);
  // The flag is only ever cleared here, so one nonzero byte in one login marks the whole log.
  for (size_t i = 0; i < kLongestLoginRequest; ++i) {
    if (bytes[i] != 0) log_->login_request_zero = false;
  }
  return log_->login_result.load();
}

// Ids "rb2510" and "IF2501" under "Sub" are logged as "Sub:rb2510,IF2501"; a count of 0 leaves
// "Sub:".
int FakeMdApi::Request(const char* what, char* ids[], int count) {
  std::string call = std::string(what) + ":";
  for (int i = 0; i < count; ++i) {
    if (i > 0) call += ',';
    call += ids[i];
  }
  std::lock_guard<std::mutex> lock(log_->mutex);
  log_->calls.push_back(call);
  return log_->request_result.load();
}

CThostFtdcMdApi* FakeVendor::CreateMdApi(const char* flow_path, std::string* reason) {
  {
    std::lock_guard<std::mutex> lock(log->mutex);
    log->flow_paths.emplace_back(flow_path);
  }
  // A refused creation has logged its flow path but does not count as created.
  if (fail.load()) {
    if (reason != nullptr) *reason = fail_reason;
    return nullptr;
  }
  log->created.fetch_add(1);
  return new FakeMdApi(log);
}

SessionTest::SessionTest() {
  session_.vendor = &vendor_;
  platform::Hooks hooks;
  hooks.sleep = [this](int) {
    const int pause = pauses_.fetch_add(1) + 1;
    if (on_sleep_) on_sleep_(pause);
  };
  hooks.show_notice = [this](const char* text, const char* caption) {
    notices_.push_back(std::string(caption) + "|" + text);
  };
  platform::SetHooks(std::move(hooks));
}

SessionTest::~SessionTest() {
  // The API goes before the handler it was given.
  SessionCompleteHandOvers(session_);
  if (CThostFtdcMdApi* api = session_.TakeApi()) api->Release();
  delete session_.handler.exchange(nullptr);
  platform::ResetHooks();
}

std::string SessionTest::Path(const std::string& relative) const {
  return dir_.path() + platform::PathSeparator() + relative;
}

int32_t SessionTest::InitSession(int32_t format) {
  host_.set_tick_format(format >= 1 && format <= 5 ? format : 1);
  return SessionInit(session_, Path("flow").c_str(), Path("data").c_str(), host_.callback(),
                     format);
}

void SessionTest::ConnectAtPause(int pause) {
  // Counting starts from here: with 3 pauses already taken, pause 2 connects at the fifth.
  const int base = pauses_.load();
  on_sleep_ = [this, pause, base](int current) {
    if (pause != 0 && current - base == pause) {
      if (CThostFtdcMdSpi* spi = vendor_.log->Spi()) spi->OnFrontConnected();
    }
  };
}

}  // namespace torva::testing
