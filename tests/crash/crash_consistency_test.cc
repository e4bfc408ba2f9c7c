// Crash consistency of the tick files: a recorder process (tick_crash_recorder) is
// killed with SIGKILL at random moments, fifty times per storage mode, on the same data
// directory. After every kill:
//  - binary files read back with GetTicks, every counted record is one the recorder
//    made (no torn record is counted), and every tick whose write was reported before
//    the kill is there;
//  - XML and JSON documents become well-formed at the next close (checked on a copy,
//    closed by a new store), holding every reported tick.
// The next recorder process then goes on with the crashed files. POSIX only.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <tinyxml2.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/host_link.h"
#include "core/host_memory.h"
#include "core/session_settings.h"
#include "tests/crash/synthetic_ticks.h"
#include "tests/crash/crash_run_settings.h"
#include "testing/temp_dir.h"
#include "ticks/get_ticks.h"
#include "ticks/tick_file_format.h"
#include "ticks/tick_path.h"
#include "ticks/tick_store.h"
#include "ticks/tick_text.h"

extern char** environ;

namespace torva::crash {
namespace {

// Sequence numbers travel as the update's 32-bit cumulative volume, so every run's
// range, up to the last run's, must stay below 2^31.
constexpr int64_t kSeqPerRun = 1'000'000;
constexpr int64_t kRecorderTicks = 600'000;   // far more than a run reaches
constexpr int64_t kInjectedOffset = 900'000;  // torn writes made by the test
constexpr int kMaxKills = static_cast<int>(INT32_MAX / kSeqPerRun) - 1;

using Confirmed = std::map<std::string, std::set<int64_t>>;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

std::string RecorderPath() {
  const char* bin = std::getenv("TORVA_TEST_BIN");
  return std::string(bin != nullptr ? bin : ".") + "/tick_crash_recorder";
}

pid_t StartRecorder(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  return pid;
}

// Reads the recorder's log: the reported writes and the number of repairs.
void ReadLog(const std::string& path, Confirmed* confirmed, int* repairs) {
  std::istringstream log(ReadAll(path));
  std::string line;
  *repairs = 0;
  while (std::getline(log, line)) {
    std::istringstream fields(line);
    std::string kind, instrument;
    int64_t first = 0, last = 0;
    fields >> kind;
    if (kind == "R") ++*repairs;
    if (kind != "C" || !(fields >> instrument >> first >> last)) continue;
    for (int64_t seq = first; seq <= last; seq += static_cast<int64_t>(Instruments().size())) {
      (*confirmed)[instrument].insert(seq);
    }
  }
}

// The sequence numbers (cumulative volumes) of the records, each checked against the
// update it was made from.
void CheckRecord(const TickData& record, std::set<int64_t>* seqs) {
  const int64_t seq = static_cast<int64_t>(record.tv);
  ASSERT_TRUE(IsPossibleVolumeDifference(record.v)) << seq;
  const TickData expected = ExpectedRecord(seq, record.v);
  ASSERT_EQ(std::memcmp(&record, &expected, sizeof(record)), 0) << "record " << seq;
  ASSERT_TRUE(seqs->insert(seq).second) << "duplicate " << seq;
}

class CrashConsistencyTest : public ::testing::TestWithParam<int32_t> {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(RecorderPath())) GTEST_SKIP() << "no " << RecorderPath();
    data_ = (std::filesystem::path(dir_.path()) / "data").string();
    log_ = (std::filesystem::path(dir_.path()) / "recorder.log").string();
    std::filesystem::create_directory(data_);
  }

  std::string PathOf(const std::string& root, int32_t mode, const std::string& instrument) {
    return (std::filesystem::path(root) / std::string(TickModeDirectory(mode)) / instrument /
            (instrument + "_" + kTradingDay + std::string(TickModeExtension(mode))))
        .string();
  }

  // Every binary file reads back and holds the reported ticks.
  void CheckBinary(const std::string& root, const Confirmed& confirmed) {
    SessionSettings settings;
    settings.SetDataPath(root);
    HostLink quiet;
    for (const std::string& instrument : Instruments()) {
      SCOPED_TRACE(instrument);
      const auto wanted = confirmed.find(instrument);
      const std::string path = PathOf(root, 2, instrument);
      if (wanted == confirmed.end() && !std::filesystem::exists(path)) continue;
      TickData* ticks = nullptr;
      const int32_t n = GetStoredTicks(settings, quiet, instrument.c_str(), kTradingDay, 0, &ticks);
      const uint64_t size = std::filesystem::file_size(path);
      std::set<int64_t> seqs;
      for (int32_t i = 0; i < n; ++i) CheckRecord(ticks[i], &seqs);
      ReleaseHostMemory(ticks);
      EXPECT_LE(170 + static_cast<uint64_t>(n) * 102, size);
      if (wanted != confirmed.end()) {
        for (int64_t seq : wanted->second) ASSERT_TRUE(seqs.count(seq)) << "lost " << seq;
      }
    }
  }

  // Closes a copy of the documents with a new store and checks them.
  void CheckDocumentsAfterClose(int32_t mode, const Confirmed& confirmed, int run) {
    const std::string copy = (std::filesystem::path(dir_.path()) / "copy").string();
    std::filesystem::remove_all(copy);
    std::filesystem::copy(data_, copy, std::filesystem::copy_options::recursive);
    {
      SessionSettings settings;
      settings.SetDataPath(copy);
      settings.tick_save_mode.store(mode);
      settings.tick_flush_seconds.store(-1);  // nothing written before the close
      HostLink quiet;
      TickStore store(settings, quiet);
      for (size_t i = 0; i < Instruments().size(); ++i) {
        const auto update = MakeSyntheticUpdate(run * kSeqPerRun + kSeqPerRun - 3 + i);
        store.RecordTick(&update);
      }
    }
    CheckDocuments(copy, mode, confirmed);
  }

  void CheckDocuments(const std::string& root, int32_t mode, const Confirmed& confirmed) {
    for (const std::string& instrument : Instruments()) {
      SCOPED_TRACE(instrument);
      const std::string path = PathOf(root, mode, instrument);
      if (!std::filesystem::exists(path)) {
        ASSERT_EQ(confirmed.count(instrument), 0u);
        continue;
      }
      const std::string text = ReadAll(path);
      std::set<int64_t> seqs;
      if (mode == 3) {
        CheckXml(text, &seqs);
      } else {
        CheckJson(text, &seqs);
      }
      const auto wanted = confirmed.find(instrument);
      if (wanted == confirmed.end()) continue;
      for (int64_t seq : wanted->second) ASSERT_TRUE(seqs.count(seq)) << "lost " << seq;
    }
  }

  void CheckXml(const std::string& text, std::set<int64_t>* seqs) {
    tinyxml2::XMLDocument document;
    ASSERT_EQ(document.Parse(text.data(), text.size()), tinyxml2::XML_SUCCESS)
        << document.ErrorStr();
    const tinyxml2::XMLElement* root = document.RootElement();
    ASSERT_STREQ(root->Name(), "TickDataList");
    for (const auto* tick = root->FirstChildElement(); tick; tick = tick->NextSiblingElement()) {
      ASSERT_STREQ(tick->Name(), "tick");
      const int64_t seq = tick->FirstChildElement("tv")->Int64Text();
      ASSERT_TRUE(seqs->insert(seq).second) << "duplicate " << seq;
      if (!verified_.insert(seq).second) continue;  // its text was checked after an earlier kill
      const uint32_t v = tick->FirstChildElement("v")->UnsignedText();
      ASSERT_TRUE(IsPossibleVolumeDifference(v));
      tinyxml2::XMLPrinter printer(nullptr, /*compact=*/true);
      tick->Accept(&printer);
      ASSERT_EQ(std::string(printer.CStr()), TickToXml(ExpectedRecord(seq, v)));
    }
  }

  void CheckJson(const std::string& text, std::set<int64_t>* seqs) {
    const nlohmann::json document =
        nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    ASSERT_FALSE(document.is_discarded())
        << "not well-formed, ends: " << text.substr(text.size() > 300 ? text.size() - 300 : 0);
    ASSERT_TRUE(document.is_array());
    for (const nlohmann::json& tick : document) {
      const int64_t seq = tick.at("tv").get<int64_t>();
      ASSERT_TRUE(seqs->insert(seq).second) << "duplicate " << seq;
      if (!verified_.insert(seq).second) continue;  // its text was checked after an earlier kill
      const uint32_t v = tick.at("v").get<uint32_t>();
      ASSERT_TRUE(IsPossibleVolumeDifference(v));
      ASSERT_EQ(tick, nlohmann::json::parse(TickToJson(ExpectedRecord(seq, v))));
    }
  }

  // What a crash in the middle of an unreported write leaves behind, made on purpose
  // after some kills (a kill rarely lands inside a write): binary files get whole and
  // torn records behind the header's count, documents a torn last tick.
  void InjectTornWrite(int32_t mode, int run, std::mt19937* random) {
    for (size_t index = 0; index < Instruments().size(); ++index) {
      const std::string& instrument = Instruments()[index];
      const std::string path = PathOf(data_, mode, instrument);
      if (!std::filesystem::exists(path) ||
          std::uniform_int_distribution<int>(0, 1)(*random) == 0) {
        continue;
      }
      // Sequence numbers of this instrument that the recorder of this run never reaches.
      int64_t seq = run * kSeqPerRun + kInjectedOffset;
      while (static_cast<size_t>(seq % static_cast<int64_t>(Instruments().size())) != index) ++seq;
      std::string text = ReadAll(path);
      std::string tail;
      if (mode == 2) {
        TickFileHeader header;
        std::memcpy(&header, text.data(), sizeof(header));
        if (text.size() != 170 + static_cast<size_t>(header.recordCount) * 102) continue;
        const int whole = std::uniform_int_distribution<int>(0, 3)(*random);
        for (int i = 0; i < whole; ++i) {
          const TickData record = ExpectedRecord(seq + 3 * i, 0);
          tail.append(reinterpret_cast<const char*>(&record), sizeof(record));
        }
        const TickData torn = ExpectedRecord(seq + 3 * whole, 0);
        tail.append(reinterpret_cast<const char*>(&torn),
                    std::uniform_int_distribution<size_t>(whole == 0 ? 1 : 0, 101)(*random));
      } else {
        // A writer cuts the closing text off before its next batch: a crash in that
        // batch leaves its torn start behind the last complete tick.
        const std::string_view closing = mode == 3 ? tick_file::kXmlClosing : tick_file::kJsonClosing;
        if (text.ends_with(closing)) text.resize(text.size() - closing.size());
        const bool complete = mode == 3 ? text.back() == '\n' : text.back() == '}' || text == "[\n";
        if (!complete) continue;
        const std::string next =
            mode == 3 ? "  " + TickToXml(ExpectedRecord(seq, 0)) + "\r\n"
                      : (text == "[\n" ? "  " : ",\r\n  ") + TickToJson(ExpectedRecord(seq, 0));
        tail = next.substr(0, std::uniform_int_distribution<size_t>(1, next.size() - 1)(*random));
      }
      std::ofstream(path, std::ios::binary | std::ios::trunc) << text << tail;
      ++injected_;
    }
  }

  std::set<int64_t> verified_;
  int injected_ = 0;

  testing::TempDir dir_;
  std::string data_;
  std::string log_;
};

TEST_P(CrashConsistencyTest, KilledRecorderLosesNoReportedTick) {
  const int32_t mode = GetParam();
  std::mt19937 random(CrashSeed(20251222u + static_cast<unsigned>(mode)));
  const int kKills = CrashKills();
  ASSERT_LE(kKills, kMaxKills) << "sequence numbers would overflow the 32-bit volume";
  Confirmed confirmed;
  int repairs = 0;
  for (int run = 0; run < kKills; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    const int interval = run % 2;  // 0: a write per tick; 1: batches every second
    const pid_t pid =
        StartRecorder({RecorderPath(), data_, std::to_string(mode), std::to_string(interval),
                       std::to_string(run * kSeqPerRun), std::to_string(kRecorderTicks), log_});
    ASSERT_GT(pid, 0);
    const int max_ms = interval == 0 ? 400 : 1600;
    std::this_thread::sleep_for(
        std::chrono::milliseconds(std::uniform_int_distribution<int>(10, max_ms)(random)));
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the recorder failed";

    ReadLog(log_, &confirmed, &repairs);
    if (run % 2 == 1) InjectTornWrite(mode, run, &random);
    if (mode == 2) {
      CheckBinary(data_, confirmed);
    } else {
      CheckDocumentsAfterClose(mode, confirmed, run);
    }
    if (HasFatalFailure()) return;
  }

  // A last recorder runs to its end and closes the crashed files itself.
  const pid_t pid = StartRecorder({RecorderPath(), data_, std::to_string(mode), "0",
                                   std::to_string(kKills * kSeqPerRun), "30", log_});
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ReadLog(log_, &confirmed, &repairs);
  if (mode == 2) {
    CheckBinary(data_, confirmed);
  } else {
    CheckDocuments(data_, mode, confirmed);
  }
  size_t reported = 0;
  for (const auto& [instrument, seqs] : confirmed) reported += seqs.size();
  std::printf(
      "mode %d: %zu reported ticks checked, %d torn writes made, %d repairs reported "
      "by recorders after %d kills\n",
      mode, reported, injected_, repairs, kKills);
  EXPECT_GT(injected_, 0);
  EXPECT_GT(repairs, 0);
}

INSTANTIATE_TEST_SUITE_P(Modes, CrashConsistencyTest, ::testing::Values(2, 3, 4));

}  // namespace
}  // namespace torva::crash
