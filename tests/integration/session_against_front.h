// A fixture for session scenarios against the front simulator: a private SessionState on
// the bundled client library (loaded at run time from beside the test program, as the
// library loads it from its own directory), a recording host, a temporary directory and a
// simulator on a free loopback port with a fast simulated clock.
#ifndef TORVA_TESTS_INTEGRATION_SESSION_AGAINST_FRONT_H_
#define TORVA_TESTS_INTEGRATION_SESSION_AGAINST_FRONT_H_

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "front_simulator.h"
#include "service/session_state.h"
#include "testing/recording_host.h"
#include "testing/temp_dir.h"

namespace torva::testing {

class SessionAgainstFront : public ::testing::Test {
 protected:
  SessionAgainstFront();
  ~SessionAgainstFront() override;

  // A trading-hours start and a fast clock; tests adjust it before StartFront.
  static ctpsim::FrontConfig DefaultConfig();
  void StartFront(ctpsim::FrontConfig config = DefaultConfig());
  std::string Path(const std::string& relative) const;

  int32_t Init(int32_t format = 1);
  // Init, Connect and the login response; fails the test when one of them fails.
  void InitAndLogIn(int32_t format = 1);
  int32_t Subscribe(const std::vector<std::string>& codes);
  // Polls `condition` until it holds (true) or 10 s pass (false).
  static bool WaitUntil(const std::function<bool()>& condition);
  // Whether the latest login response reported success.
  bool LoginSucceeded() const;

  SessionState session_;
  RecordingHost host_;
  TempDir dir_;
  std::unique_ptr<ctpsim::FrontSimulator> front_;
};

}  // namespace torva::testing

#endif  // TORVA_TESTS_INTEGRATION_SESSION_AGAINST_FRONT_H_
