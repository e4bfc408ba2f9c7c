/*
 * Drives a session through its control calls against a simulated front and records what the host
 * receives. StartFront must come before InitAndLogIn, which connects to the front's address;
 * Subscribe follows the login. Tests judge progress by the host's events and the flags in
 * session_.
 */
#include "tests/integration/session_against_front.h"

#include <chrono>
#include <thread>

#include "dispatch/custom_md_spi.h"
#include "platform/platform.h"
#include "service/session_control.h"

namespace torva::testing {

SessionAgainstFront::SessionAgainstFront() = default;

// The session is released before its handler is deleted, as the API object calls into it. A
// handler kept after a disconnect is freed here; otherwise the exchange yields null.
SessionAgainstFront::~SessionAgainstFront() {
  SessionRelease(session_);
  delete session_.handler.exchange(nullptr);
  if (front_) front_->Stop();
}

ctpsim::FrontConfig SessionAgainstFront::DefaultConfig() {
  ctpsim::FrontConfig config;
  config.instruments = {"rb2510", "IF2501"};
  config.start = "20250102-09:00:00";
  config.speed = 100;
  return config;
}

void SessionAgainstFront::StartFront(ctpsim::FrontConfig config) {
  front_ = std::make_unique<ctpsim::FrontSimulator>(std::move(config));
  std::string error;
  ASSERT_TRUE(front_->Start(&error)) << error;
}

std::string SessionAgainstFront::Path(const std::string& relative) const {
  return dir_.path() + platform::PathSeparator() + relative;
}

int32_t SessionAgainstFront::Init(int32_t format) {
  // Only the host's setting falls back to 1: a format of 9 still reaches SessionInit as 9.
  host_.set_tick_format(format >= 1 && format <= 5 ? format : 1);
  return SessionInit(session_, Path("flow").c_str(), Path("data").c_str(), host_.callback(),
                     format);
}

bool SessionAgainstFront::WaitUntil(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

bool SessionAgainstFront::LoginSucceeded() const {
  bool succeeded = false;
  for (const RecordedEvent& e : host_.events()) {
    // Later logins overwrite earlier ones, so success followed by refusal gives false.
    if (e.code == kEventLogin) succeeded = e.a == 1;
  }
  return succeeded;
}

void SessionAgainstFront::InitAndLogIn(int32_t format) {
  // Counted before Init so that an earlier login is not taken for the new one.
  const size_t logins_before = host_.Count(kEventLogin);
  const int32_t handle = Init(format);
  // Values from -8 to 0 count as failure; other negative values are valid handles.
  ASSERT_TRUE(handle > 0 || handle < -8) << handle;
  ASSERT_EQ(SessionConnect(session_, front_->address().c_str()), 0);
  ASSERT_TRUE(host_.WaitForCount(kEventLogin, logins_before + 1));
  ASSERT_TRUE(LoginSucceeded());
  ASSERT_TRUE(session_.logged_in.load());
}

int32_t SessionAgainstFront::Subscribe(const std::vector<std::string>& codes) {
  // The call takes mutable char pointers, so they point into copies that live until it returns.
  std::vector<std::string> copies = codes;
  std::vector<char*> pointers;
  for (std::string& code : copies) pointers.push_back(code.data());
  return SessionSubscribe(session_, Subscription::kMarketData, pointers.data(),
                          static_cast<int32_t>(pointers.size()));
}

}  // namespace torva::testing
