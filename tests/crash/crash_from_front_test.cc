// Crash consistency of the tick files with ticks from the front simulator: a recorder
// process (tick_front_recorder) logs in to an in-process FrontSimulator, records every
// update with a tick store in modes 2, 3 and 4, and is killed with SIGKILL at random
// moments, fifty times per mode, on the same data directory. After every kill:
//  - every binary file reads back with GetTicks; each counted record is a tick the
//    recorder received (no torn record is counted), and every tick whose write was
//    reported before the kill is there;
//  - XML and JSON documents become well-formed at the next close (a copy closed by a new
//    store), with every reported tick and nothing the recorder did not receive.
// POSIX only.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "front_simulator.h"
#include "core/host_link.h"
#include "core/host_memory.h"
#include "core/session_settings.h"
#include "tests/crash/crash_run_settings.h"
#include "testing/temp_dir.h"
#include "ticks/get_ticks.h"
#include "ticks/tick_path.h"
#include "ticks/tick_store.h"

// POSIX leaves this declaration to the program; posix_spawn below gets it so the recorder inherits
// the test's environment.
extern char** environ;

namespace torva::crash {
namespace {

// The same list configures the front and is appended to the recorder's arguments, so what it
// subscribes to is what the front offers.
const std::vector<std::string> kInstruments{"IF2501", "rb2510"};

// Ticks by file ("instrument day") and key ("tv t ms").
using TickKeys = std::map<std::string, std::set<std::string>>;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

// The recorder logs the volume as a signed number, so tv is turned back to signed here: the texts
// must match exactly. Key(120, 5, 500) gives "120 5 500".
std::string Key(uint64_t tv, int64_t t, unsigned ms) {
  return std::to_string(static_cast<int64_t>(tv)) + " " + std::to_string(t) + " " +
         std::to_string(ms);
}

// Falls back to the current directory when TORVA_TEST_BIN is not set.
std::string RecorderPath() {
  const char* bin = std::getenv("TORVA_TEST_BIN");
  return std::string(bin != nullptr ? bin : ".") + "/tick_front_recorder";
}

// Reads the recorder's log: what it received and what was reported written. An
// unfinished last line (the kill) is ignored.
void ReadLog(const std::string& path, TickKeys* received, TickKeys* confirmed) {
  const std::string text = ReadAll(path);
  // Without any newline rfind gives npos, and npos + 1 wraps to 0, so the log counts as empty.
  std::istringstream log(text.substr(0, text.rfind('\n') + 1));
  std::string line;
  while (std::getline(log, line)) {
    std::istringstream fields(line);
    std::string kind, instrument, day, tv, t, ms;
    if (!(fields >> kind >> instrument >> day >> tv >> t >> ms)) continue;
    TickKeys* target = kind == "S" ? received : kind == "C" ? confirmed : nullptr;
    // The recorder appends to one log over all runs, so these sets hold the ticks of earlier runs
    // too; a key logged twice counts once.
    if (target != nullptr) (*target)[instrument + " " + day].insert(tv + " " + t + " " + ms);
  }
}

class CrashFromFrontTest : public ::testing::TestWithParam<int32_t> {
 protected:
  void SetUp() override {
    // The skip also keeps the test body from running, so front_ is never used while it is null.
    if (!std::filesystem::exists(RecorderPath())) GTEST_SKIP() << "no " << RecorderPath();
    ctpsim::FrontConfig config;
    config.instruments = kInstruments;
    config.start = "20250102-09:30:00";  // both instruments trade
    config.speed = 100;
    front_ = std::make_unique<ctpsim::FrontSimulator>(config);
    std::string error;
    ASSERT_TRUE(front_->Start(&error)) << error;
    data_ = (std::filesystem::path(dir_.path()) / "data").string();
    log_ = (std::filesystem::path(dir_.path()) / "recorder.log").string();
    // Made once per mode and not emptied between runs: each recorder continues on the files the
    // previous kill left.
    std::filesystem::create_directory(data_);
  }

  // Splits the file key at its space: "IF2501 20250102" becomes root, the mode's directory,
  // IF2501, then IF2501_20250102 with the mode's extension.
  std::string PathOf(const std::string& root, int32_t mode, const std::string& file) const {
    const std::string instrument = file.substr(0, file.find(' '));
    const std::string day = file.substr(file.find(' ') + 1);
    return (std::filesystem::path(root) / std::string(TickModeDirectory(mode)) / instrument /
            (instrument + "_" + day + std::string(TickModeExtension(mode))))
        .string();
  }

  // Checks that confirmed is within stored and stored within received. A tick received but not
  // confirmed may be there or not, since the kill can fall between its write and the report. A
  // failed assertion leaves only this function, so the caller's loop goes on to the next file.
  static void ExpectKeys(const std::set<std::string>& stored, const std::string& file,
                         const TickKeys& received, const TickKeys& confirmed) {
    const auto got = received.find(file);
    for (const std::string& key : stored) {
      ASSERT_TRUE(got != received.end() && got->second.count(key)) << "never received " << key;
    }
    const auto wanted = confirmed.find(file);
    if (wanted == confirmed.end()) return;
    for (const std::string& key : wanted->second) ASSERT_TRUE(stored.count(key)) << "lost " << key;
  }

  // Reads the recorder's files in place, with no store opened first, so the files are judged
  // exactly as the kill left them.
  void CheckBinary(const TickKeys& received, const TickKeys& confirmed) {
    SessionSettings settings;
    settings.SetDataPath(data_);
    HostLink quiet;
    // Walking the received files is enough, because the recorder logs a tick as received before it
    // hands it to the store, hence before any confirmation.
    for (const auto& [file, keys] : received) {
      SCOPED_TRACE(file);
      const std::string path = PathOf(data_, 2, file);
      // A kill before the first write leaves no file, which is fine only while nothing was
      // confirmed for it.
      if (!std::filesystem::exists(path)) {
        ASSERT_EQ(confirmed.count(file), 0u);
        continue;
      }
      const std::string instrument = file.substr(0, file.find(' '));
      const std::string day = file.substr(file.find(' ') + 1);
      TickData* ticks = nullptr;
      const int32_t n =
          GetStoredTicks(settings, quiet, instrument.c_str(), day.c_str(), 0, &ticks);
      std::set<std::string> stored;
      // When n is zero or negative the set stays empty, and ExpectKeys then fails if a tick of
      // this file was confirmed.
      for (int32_t i = 0; i < n; ++i) {
        const TickData tick = ticks[i];
        stored.insert(Key(tick.tv, tick.t, tick.ms));
      }
      // The keys are copied out by now; the buffer belongs to this caller and must be released on
      // each pass.
      ReleaseHostMemory(ticks);
      ExpectKeys(stored, file, received, confirmed);
    }
  }

  // Works on a copy so that the closing store does not repair the real files: the next recorder
  // must meet them in the state the kill left.
  void CheckDocumentsAfterClose(int32_t mode, const TickKeys& received,
                                const TickKeys& confirmed) {
    const std::string copy = (std::filesystem::path(dir_.path()) / "copy").string();
    // The previous run's copy has to go first, as the recursive copy fails on files that already
    // exist.
    std::filesystem::remove_all(copy);
    std::filesystem::copy(data_, copy, std::filesystem::copy_options::recursive);
    {
      // This inner block ends the store, and so closes the documents, before they are read below.
      // The settings and link are declared first so they outlive it.
      SessionSettings settings;
      settings.SetDataPath(copy);
      settings.tick_save_mode.store(mode);
      settings.tick_flush_seconds.store(-1);  // cached until the store ends
      HostLink quiet;
      TickStore store(settings, quiet);
      for (const auto& [file, keys] : received) {
        // Zeroed, so the two names copied in stay null-terminated and the tick's key comes out as
        // "0 0 0". The names must be shorter than their fields.
        CThostFtdcDepthMarketDataField update{};
        const std::string instrument = file.substr(0, file.find(' '));
        const std::string day = file.substr(file.find(' ') + 1);
        std::memcpy(update.InstrumentID, instrument.data(), instrument.size());
        std::memcpy(update.TradingDay, day.data(), day.size());
        store.RecordTick(&update);
      }
    }
    for (const auto& [file, keys] : received) {
      SCOPED_TRACE(file);
      const std::string path = PathOf(copy, mode, file);
      if (!std::filesystem::exists(path)) {
        ASSERT_EQ(confirmed.count(file), 0u);
        continue;
      }
      const std::string text = ReadAll(path);
      std::set<std::string> stored;
      if (mode == 3) {
        tinyxml2::XMLDocument document;
        ASSERT_EQ(document.Parse(text.data(), text.size()), tinyxml2::XML_SUCCESS)
            << document.ErrorStr();
        // Each child of the root is one tick; its values are read from child elements, not
        // attributes.
        for (const auto* tick = document.RootElement()->FirstChildElement(); tick;
             tick = tick->NextSiblingElement()) {
          stored.insert(Key(tick->FirstChildElement("tv")->Unsigned64Text(),
                            tick->FirstChildElement("t")->Int64Text(),
                            tick->FirstChildElement("ms")->UnsignedText()));
        }
      } else {
        // With exceptions off, a parse error gives a discarded value, which the next line turns
        // into a test failure.
        const nlohmann::json document = nlohmann::json::parse(text, nullptr, false);
        ASSERT_FALSE(document.is_discarded()) << "not well-formed";
        for (const nlohmann::json& tick : document) {
          stored.insert(Key(tick.at("tv").get<uint64_t>(), tick.at("t").get<int64_t>(),
                            tick.at("ms").get<unsigned>()));
        }
      }
      // The one empty tick recorded here to open the file ends in it too, in its form.
      ASSERT_EQ(stored.erase(Key(0, 0, 0)), 1u) << "the closing tick is missing";
      // The closing tick had to be erased before this, because no recorder received it and it
      // would fail the check.
      ExpectKeys(stored, file, received, confirmed);
    }
  }

  // Declared first and so destroyed last, after the front has gone.
  testing::TempDir dir_;
  std::unique_ptr<ctpsim::FrontSimulator> front_;
  std::string data_;
  std::string log_;
};

TEST_P(CrashFromFrontTest, KilledRecorderLosesNoReportedTick) {
  const int32_t mode = GetParam();
  // The default seed differs by mode, 20250104 for mode 2, so each mode gets its own repeatable
  // kill moments.
  std::mt19937 random(CrashSeed(20250102u + static_cast<unsigned>(mode)));
  const int kKills = CrashKills();
  for (int run = 0; run < kKills; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    const std::string flow = (std::filesystem::path(dir_.path()) / "flow").string() + "/";
    std::filesystem::create_directories(flow);
    // The order is the recorder's command line. The flush interval alternates: 0 in even runs, 1
    // in odd ones.
    std::vector<std::string> args{RecorderPath(), front_->address(), flow, data_,
                                  std::to_string(mode), std::to_string(run % 2), log_};
    args.insert(args.end(), kInstruments.begin(), kInstruments.end());
    std::vector<char*> argv;
    // These pointers lead into the strings of args, which must not change or grow until the spawn
    // is done.
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);
    // A short wait may end before the login, so a run with nothing logged is allowed.
    std::this_thread::sleep_for(
        std::chrono::milliseconds(std::uniform_int_distribution<int>(100, 1500)(random)));
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // Tells a real kill from a recorder that exited or aborted by itself. After the wait the
    // process is gone, so the log can no longer grow.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the recorder failed";

    TickKeys received, confirmed;
    ReadLog(log_, &received, &confirmed);
    if (mode == 2) {
      CheckBinary(received, confirmed);
    } else {
      CheckDocumentsAfterClose(mode, received, confirmed);
    }
    // An assertion in the checks returns only from them; stopping here keeps the failing files
    // from being changed by another recorder.
    if (HasFatalFailure()) return;
  }
  TickKeys received, confirmed;
  ReadLog(log_, &received, &confirmed);
  size_t reported = 0;
  for (const auto& [file, keys] : confirmed) reported += keys.size();
  std::printf("mode %d: %zu reported ticks from the front survived %d kills\n", mode, reported,
              kKills);
  // Without this, a recorder that never reported a write would pass every run.
  EXPECT_GT(reported, 0u);
}

INSTANTIATE_TEST_SUITE_P(Modes, CrashFromFrontTest, ::testing::Values(2, 3, 4));

}  // namespace
}  // namespace torva::crash
