#include "tests/faults/service_against_front.h"

#include <filesystem>
#include <system_error>

#include "dispatch/custom_md_spi.h"
#include "service/session_state.h"

namespace torva::testing {

ServiceAgainstFront::ServiceAgainstFront() { service_ = CreateMdClass(); }

ServiceAgainstFront::~ServiceAgainstFront() {
  service_->Release();
  delete TheSession().handler.exchange(nullptr);  // one a disconnect may have left
  DeleteMdClass(service_);
  if (front_) front_->Stop();
}

ctpsim::FrontConfig ServiceAgainstFront::DefaultConfig() {
  ctpsim::FrontConfig config;
  config.instruments = {kInstrument};
  config.start = std::string(kTradingDay) + "-09:00:00";
  config.speed = 100;
  return config;
}

void ServiceAgainstFront::StartFront(const ctpsim::FrontConfig& config) {
  front_ = std::make_unique<ctpsim::FrontSimulator>(config);
  std::string error;
  ASSERT_TRUE(front_->Start(&error)) << error;
}

bool ServiceAgainstFront::WaitForLogin(size_t logins_before) {
  if (!host_.WaitForCount(kEventLogin, logins_before + 1)) return false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!TheSession().logged_in.load()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

void ServiceAgainstFront::InitAndLogIn() {
  const size_t logins = host_.Count(kEventLogin);
  const int32_t handle = service_->Init((dir_.path() + "/flow").c_str(), DataPath().c_str(),
                                        host_.callback(), 1, nullptr, nullptr);
  ASSERT_TRUE(handle > 0 || handle < -8) << handle;
  ASSERT_EQ(service_->Connect(front_->address().c_str()), 0);
  ASSERT_TRUE(WaitForLogin(logins));
}

int32_t ServiceAgainstFront::Subscribe() {
  char code[] = "rb2510";
  char* codes[] = {code};
  return service_->SubscribeMarketData(codes, 1);
}

int32_t ServiceAgainstFront::StoredTicks() {
  TickData* ticks = nullptr;
  const int32_t n = service_->GetTicks(kInstrument, kTradingDay, 0, &ticks);
  ReleaseMdMemory(ticks);
  return n;
}

int64_t ServiceAgainstFront::StoredFiveSecondBars() const {
  std::error_code ec;
  const auto size = std::filesystem::file_size(
      DataPath() + "/KLineBinary/sec5/" + kInstrument + "_" + kTradingDay + ".sec5", ec);
  return ec ? 0 : static_cast<int64_t>(size / sizeof(KlineData));
}

int OpenFileDescriptors() {
  std::error_code ec;
  int count = 0;
  for (auto it = std::filesystem::directory_iterator("/proc/self/fd", ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    ++count;
  }
  return ec ? -1 : count - 1;  // without the iterator's own descriptor
}

}  // namespace torva::testing
