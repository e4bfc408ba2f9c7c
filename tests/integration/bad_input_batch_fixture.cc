/*
 * Puts known inputs on disk for the batch slots and builds the texts their cases compare with.
 * SetUp opens the session, then three writers leave ticks through a real TickStore, bars as raw
 * KlineData records and TDX files field by field. The path helpers build on data_ and the inputs
 * directory, so SetUp sets both up before a writer runs. The text builders use the same
 * kInstrument and kDay as the writers, which keeps files and expected messages in step.
 */
#include "tests/integration/bad_input_batch_fixture.h"

#include <filesystem>
#include <fstream>

#include "platform/platform.h"
#include "core/host_link.h"
#include "core/messages.h"
#include "core/session_settings.h"
#include "core/instrument_id.h"
#include "ticks/testing/tick_fixtures.h"
#include "ticks/tick_store.h"

namespace torva::testing {

namespace fs = std::filesystem;

void BadBatchInputTest::SetUp() {
  ASSERT_TRUE(InitSucceeded(InitDefault()));
  data_ = Path("data");
  Allow(Path("inputs"));
  fs::create_directories(Path("inputs"));
  WriteTicks();
  WriteBars();
  WriteTdx();
}

std::string BadBatchInputTest::DataPath(const std::vector<std::string>& parts) const {
  std::string path = data_;
  for (const std::string& part : parts) path += platform::PathSeparator() + part;
  return path;
}

std::string BadBatchInputTest::TickFile() const {
  return DataPath({"TickBinary", kInstrument, std::string(kInstrument) + "_" + kDay + ".tick"});
}

std::string BadBatchInputTest::Input(const std::string& name) const {
  return Path("inputs") + platform::PathSeparator() + name;
}

// Three ticks of one day recorded by a tick store of its own into the data directory.
void BadBatchInputTest::WriteTicks() {
  SessionSettings settings;
  settings.SetDataPath(data_);
  settings.tick_save_mode.store(2);
  HostLink silent;
  // The store ends with this helper, before a slot reads the file; settings and silent are
  // declared first and so outlive it.
  TickStore store(settings, silent);
  const char* times[] = {"09:00:00", "09:00:01", "09:01:05"};
  for (int i = 0; i < 3; ++i) {
    const auto update = MakeUpdate(kInstrument, kDay, times[i], 10 * (i + 1), 3500 + i);
    store.RecordTick(&update);
  }
  ASSERT_TRUE(fs::exists(TickFile()));
}

// Three one-minute bars in the binary bar file of kInstrument.
void BadBatchInputTest::WriteBars() {
  fs::create_directories(DataPath({"KLineBinary", "min1"}));
  std::ofstream file(DataPath({"KLineBinary", "min1", std::string(kInstrument) + ".min1"}),
                     std::ios::binary);
  for (int i = 0; i < 3; ++i) {
    KlineData bar{};
    bar.t = 1735779660 + 60 * i;  // 2025-01-02 09:01 (+8) onwards
    bar.o = bar.h = bar.l = bar.c = 3500 + i;
    bar.tc = 1;
    file.write(reinterpret_cast<const char*>(&bar), sizeof bar);
  }
}

// Two records of a TDX one-minute file, named with and without a safe instrument; an
// empty file and a directory with TDX names.
void BadBatchInputTest::WriteTdx() {
  for (const char* name : {"28#SR601.lc1", "..#...lc1"}) {
    std::ofstream file(Input(name), std::ios::binary);
    for (uint16_t minute : {570, 571}) {
      const uint32_t date = (2025 - 2004) * 2048 + 102;
      // The date takes the low 16 bits and the minute of the day the high 16: 21 * 2048 + 102 =
      // 43110 stays below 65536, so they do not overlap, and 570 stands for 09:30.
      const uint32_t packed = date | (uint32_t{minute} << 16);
      const float prices[5] = {3500, 3510, 3490, 3505, 1e6f};
      const int32_t volume_and_rest[2] = {100, 7};
      file.write(reinterpret_cast<const char*>(&packed), 4);
      file.write(reinterpret_cast<const char*>(prices), sizeof prices);
      file.write(reinterpret_cast<const char*>(volume_and_rest), sizeof volume_and_rest);
    }
  }
  std::ofstream(Input("empty.day"), std::ios::binary);
  fs::create_directories(Input("directory.day"));
}

std::string TicksRead(int n) {
  return msg::kGetTicksSuccessPrefix + std::to_string(n) + msg::kGetTicksSuccessCountSep +
         msg::kGetTicksSuccessInstrument + kInstrument + msg::kGetTicksSuccessTradingDay + kDay;
}

std::string BarsRead(int n) {
  return msg::kGetKlinesSuccessPrefix + std::to_string(n) + msg::kGetKlinesSuccessSuffix;
}

std::string Refused(const std::string& id) {
  return msg::kTickPathBuildFailedPrefix + UnsafeInstrumentIdText(id);
}

std::vector<std::string> UnsafeIds() {
  // Covers relative parents, the same with blanks around it, separators of both systems, a drive
  // prefix and control characters. The list has no platform switch, so a backslash or a colon has
  // to be refused on POSIX systems too.
  const std::string token = BadInputTest::EscapeToken();
  return {"..",
          ".",
          " .. ",
          "../" + token,
          "../../" + token,
          "a/b",
          "/" + token,
          "a\\b",
          "C:" + token,
          std::string("bad\x01id"),
          std::string("tab\tid")};
}

}  // namespace torva::testing
