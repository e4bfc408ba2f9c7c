// Test helpers of the tick store's tests: vendor updates, a fixture with its own data
// directory, settings, recording host and clock, and whole-file reads and writes.
#ifndef TORVA_TICKS_TESTING_TICK_FIXTURES_H_
#define TORVA_TICKS_TESTING_TICK_FIXTURES_H_

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "ThostFtdcUserApiStruct.h"
#include "core/host_link.h"
#include "core/session_settings.h"
#include "testing/recording_host.h"
#include "testing/temp_dir.h"
#include "torva_ctp/records.h"

namespace torva::testing {

// A copy of a field of a packed record: the checks of a test take their arguments by
// reference, and a reference to a misaligned member is undefined behaviour.
template <typename T>
T Value(T field) {
  return field;
}

// A depth-market-data update with the given texts and numbers; the other prices are
// derived from `last_price`, the book volumes from `volume`.
CThostFtdcDepthMarketDataField MakeUpdate(const std::string& instrument,
                                          const std::string& trading_day,
                                          const std::string& update_time, int32_t volume,
                                          double last_price, int32_t millisec = 0);

// A stored tick whose fields are all derived from `seed` (distinct for distinct seeds).
TickData MakeRecord(int64_t seed);

std::string ReadWholeFile(const std::string& path);
void WriteWholeFile(const std::string& path, const std::string& bytes);
bool FileExists(const std::string& path);
// `parts` joined with the native separator.
std::string JoinPath(const std::vector<std::string>& parts);

// A fresh data directory, settings pointing at it, a recording host and a clock that
// only moves when the test moves it (platform hooks).
class TickFixture : public ::testing::Test {
 protected:
  TickFixture();
  ~TickFixture() override;

  std::string data_path() const { return dir_.path(); }
  // dataPath/<mode dir>/<instrument>/<instrument>_<day><ext>
  std::string TickPath(int32_t mode, const std::string& instrument,
                       const std::string& day) const;
  void SetMode(int32_t mode) { settings_.tick_save_mode.store(mode); }
  void SetInterval(int32_t seconds) { settings_.tick_flush_seconds.store(seconds); }
  void AdvanceSeconds(double seconds) {
    now_100ns_ += static_cast<int64_t>(seconds * 10'000'000);
  }
  std::vector<std::string> Messages() const { return host_.messages(); }
  bool HasMessage(const std::string& text) const { return host_.HasMessage(text); }

  TempDir dir_;
  SessionSettings settings_;
  RecordingHost host_;
  HostLink link_;
  std::atomic<int64_t> now_100ns_;
};

}  // namespace torva::testing

#endif  // TORVA_TICKS_TESTING_TICK_FIXTURES_H_
