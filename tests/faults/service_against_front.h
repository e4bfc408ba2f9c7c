// A fixture for session faults: the service object of the exports (CreateMdClass, on the
// process's one session), a recording host, a data directory and a front simulator on a
// free loopback port with a fast simulated clock.
//
// Threads: the test's thread calls the slots; the host callback runs on the API's thread.
#ifndef TORVA_TESTS_FAULTS_SERVICE_AGAINST_FRONT_H_
#define TORVA_TESTS_FAULTS_SERVICE_AGAINST_FRONT_H_

#include <gtest/gtest.h>


#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "front_simulator.h"
#include "testing/recording_host.h"
#include "testing/temp_dir.h"
#include "torva_ctp/market_service.h"

namespace torva::testing {

class ServiceAgainstFront : public ::testing::Test {
 protected:
  static constexpr const char* kInstrument = "rb2510";
  static constexpr const char* kTradingDay = "20250102";

  ServiceAgainstFront();
  ~ServiceAgainstFront() override;

  // One instrument from 09:00 of kTradingDay, fast; tests adjust it before StartFront.
  static ctpsim::FrontConfig DefaultConfig();
  void StartFront(const ctpsim::FrontConfig& config = DefaultConfig());

  // Init, Connect and a successful login; fails the test otherwise.
  void InitAndLogIn();
  // Waits for the next successful login response after `logins_before` of them.
  bool WaitForLogin(size_t logins_before);
  int32_t Subscribe();
  std::string DataPath() const { return dir_.path() + "/data"; }
  // Ticks stored in the binary tick file of kInstrument (the count GetTicks gives).
  int32_t StoredTicks();
  // Ticks in the closed tick document of kInstrument in `mode` (2 binary, 3 XML, 4 JSON);
  // -1 when the document does not parse as a whole.
  int64_t StoredTicksIn(int32_t mode);
  // The `t` of every bar in the 5-second bar file of kInstrument and kTradingDay in
  // `mode`, in file order; none when the file does not read as a sound file of its form.
  std::optional<std::vector<uint64_t>> StoredFiveSecondBarTimes(int32_t mode = 2) const;

  TempDir dir_;
  RecordingHost host_;
  MarketServiceClass* service_ = nullptr;
  std::unique_ptr<ctpsim::FrontSimulator> front_;
};

// Open file descriptors of the process (Linux); -1 where unknown.
int OpenFileDescriptors();

}  // namespace torva::testing

#endif  // TORVA_TESTS_FAULTS_SERVICE_AGAINST_FRONT_H_
