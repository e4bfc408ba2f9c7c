/*
 * Runs the exported service object against a front simulator inside the test process and reads
 * back what it recorded. A test starts the front, then logs in and subscribes, and afterwards
 * counts the stored ticks or bars, either through GetTicks or straight from the files under the
 * data directory. The service works on the process-wide session, so the destructor has to leave
 * that session empty for the next test.
 */
#include "tests/faults/service_against_front.h"

#include <optional>
#include <tinyxml2.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <system_error>

#include "dispatch/custom_md_spi.h"
#include "platform/platform.h"
#include "service/session_state.h"

namespace torva::testing {

ServiceAgainstFront::ServiceAgainstFront() { service_ = CreateMdClass(); }

ServiceAgainstFront::~ServiceAgainstFront() {
  // The session ends while the front still runs and host_ still exists, since callbacks can reach
  // the host until then. The front is stopped last, and front_ is null when a test never started
  // one.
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

// Waits in two steps, first for the login event at the host and then for the session's own flag,
// because callers go on to use the session and the event alone does not show that the flag is set.
// The flag is polled every millisecond for at most 10 seconds.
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
  // Counted before Connect, so that logins of an earlier session do not satisfy the wait and a
  // very quick new one is not missed.
  const size_t logins = host_.Count(kEventLogin);
  const int32_t handle = service_->Init((dir_.path() + "/flow").c_str(), DataPath().c_str(),
                                        host_.callback(), 1, nullptr, nullptr);
  // Handles may be negative: only 0 and -1 to -8 count as a failed Init here.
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
  // Only the count is wanted; the array handed out by GetTicks goes back through the service's own
  // release function.
  ReleaseMdMemory(ticks);
  return n;
}

namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Counts matches that do not overlap. The needle must not be empty, or the search would never move
// on.
int64_t Occurrences(const std::string& text, const std::string& needle) {
  int64_t count = 0;
  for (size_t at = text.find(needle); at != std::string::npos;
       at = text.find(needle, at + needle.size())) {
    ++count;
  }
  return count;
}

}  // namespace

int64_t ServiceAgainstFront::StoredTicksIn(int32_t mode) {
  if (mode == 2) return StoredTicks();
  const std::string name = std::string(kInstrument) + "_" + kTradingDay;
  if (mode == 3) {
    const std::string bytes = ReadAll(DataPath() + "/TickXML/" + kInstrument + "/" + name + ".xml");
    tinyxml2::XMLDocument document;
    // A missing file reads as empty text, which does not parse, and so gives -1 rather than 0
    // ticks.
    if (document.Parse(bytes.data(), bytes.size()) != tinyxml2::XML_SUCCESS) return -1;
    int64_t ticks = 0;
    for (auto* e = document.RootElement()->FirstChildElement("tick"); e != nullptr;
         e = e->NextSiblingElement("tick")) {
      ++ticks;
    }
    return ticks;
  }
  const std::string bytes = ReadAll(DataPath() + "/TickJSON/" + kInstrument + "/" + name + ".json");
  // With exceptions turned off, a broken text yields a discarded value, which is not an array and
  // ends as -1.
  const auto document = nlohmann::json::parse(bytes, nullptr, false);
  return document.is_array() ? static_cast<int64_t>(document.size()) : -1;
}

std::optional<std::vector<uint64_t>> ServiceAgainstFront::StoredFiveSecondBarTimes(
    int32_t mode) const {
  const std::string name = std::string(kInstrument) + "_" + kTradingDay;
  std::vector<uint64_t> times;
  if (mode == 2) {
    const std::string bytes = ReadAll(DataPath() + "/KLineBinary/sec5/" + name + ".sec5");
    // A partly written last bar leaves a remainder and makes the file unsound. A missing or empty
    // file has none and gives an empty list, not nullopt.
    if (bytes.size() % sizeof(KlineData) != 0) return std::nullopt;
    for (size_t at = 0; at < bytes.size(); at += sizeof(KlineData)) {
      KlineData bar;
      std::memcpy(&bar, bytes.data() + at, sizeof(bar));
      times.push_back(bar.t);
    }
    return times;
  }
  if (mode == 3) {
    const std::string bytes = ReadAll(DataPath() + "/KLineXML/sec5/" + name + ".xml");
    // Each bar ends with both marks, so unequal counts show a block cut off between them.
    if (Occurrences(bytes, "    </K>\r\n") != Occurrences(bytes, "</KlineData>\r\n")) {
      return std::nullopt;
    }
    for (size_t at = bytes.find("<t>"); at != std::string::npos; at = bytes.find("<t>", at + 1)) {
      // The 3 skips "<t>", and the conversion stops at the next "<": "<t>42</t>" gives 42.
      times.push_back(std::strtoull(bytes.c_str() + at + 3, nullptr, 10));
    }
    return times;
  }
  const auto document = nlohmann::json::parse(
      ReadAll(DataPath() + "/KLineJSON/sec5/" + name + ".json"), nullptr, false);
  if (!document.is_object() || !document.contains("klines")) return std::nullopt;
  for (const auto& bar : document["klines"]) times.push_back(bar.value("T", uint64_t{0}));
  return times;
}

int OpenFileDescriptors() {
  if (platform::PathSeparator() == '\\') return -1;  // Windows: no descriptor table to list
  // The error_code overloads turn an unreadable /proc into -1 instead of an exception.
  std::error_code ec;
  int count = 0;
  for (auto it = std::filesystem::directory_iterator("/proc/self/fd", ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    ++count;
  }
  // With descriptors 0, 1 and 2 open, the listing shows 4 entries and the result is 3.
  return ec ? -1 : count - 1;  // without the iterator's own descriptor
}

}  // namespace torva::testing
