// Generative integrity test of the live recorders: seeded random sequences of vendor
// events (ticks, bad ticks, disconnects, logouts) and host operations (save modes,
// flush interval, the handler rebuilt as Release, Init and ReConnect do, reads) are fed
// to the vendor callback handler and to a small model of what must be stored. After
// every sequence: every tick reported as recorded is in the tick files exactly once, in
// the form the model says; every bar interval is in its bar file once with the model's
// totals; the host got exactly the completed bars the model expects; every file parses
// and reads back; no other file exists.
//
//   TORVA_INTEGRITY_SEED=<n>        run only the sequence of seed n (a failure prints it)
//   TORVA_INTEGRITY_SEQUENCES=<n>   sequences from the base seed (default 60)
//   TORVA_INTEGRITY_BASE=<n>        first seed of the run (tests/integrity/run-long)
//   TORVA_INTEGRITY_OPS=<n>         operations per sequence (default 300)
//   TORVA_INTEGRITY_TRACE=1         print every operation (with a replayed seed)
//   TORVA_INTEGRITY_BAR_FAULTS=<calls>, TORVA_INTEGRITY_TICK_FAULTS=<calls>
//                                   the kinds of file calls that fail on each side
//                                   (comma-separated: open,read,write,size,truncate,
//                                   sync,close,rename; empty for none)
#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "bars/get_klines.h"
#include "bars/period_table.h"
#include "bars/tick_timeline.h"
#include "bars/testing/bar_fixtures.h"
#include "core/undoable_overwrite.h"
#include "core/host_memory.h"
#include "core/testing/faulty_file_system.h"
#include "dispatch/custom_md_spi.h"
#include "platform/platform.h"
#include "service/session_state.h"
#include "testing/recording_host.h"
#include "testing/temp_dir.h"
#include "tests/integrity/recording_model.h"
#include "ticks/get_ticks.h"
#include "ticks/json_tick_file.h"
#include "ticks/tick_file_format.h"
#include "ticks/xml_tick_file.h"

namespace torva::integrity {
namespace {

namespace fs = std::filesystem;

// A copy of a field of a packed record (a reference to a misaligned member is undefined).
template <typename T>
T Value(T field) {
  return field;
}

uint64_t EnvNumber(const char* name, uint64_t fallback) {
  const char* text = std::getenv(name);
  return text != nullptr && *text != '\0' ? std::strtoull(text, nullptr, 10) : fallback;
}

const std::vector<std::string> kInstruments{"IF2601", "ab_cd"};
// The file calls that fail while faults are on, by default, on each side.
const char* const kBarFaultCalls = "open,read,write,size,truncate,sync,close,rename";
const char* const kTickFaultCalls = "open,read,write,size,truncate,sync,close,rename";

// The last bytes of a file, for the message of a document that does not parse.
std::string Tail(const std::string& bytes) {
  constexpr size_t kShown = 300;
  return bytes.size() > kShown ? bytes.substr(bytes.size() - kShown) : bytes;
}

// Where a JSON document stops parsing, with the bytes around that place.
std::string JsonProblem(const std::string& bytes) {
  try {
    const nlohmann::json parsed = nlohmann::json::parse(bytes);
    (void)parsed;
    return "it is not an array; it ends with:\n" + Tail(bytes);
  } catch (const nlohmann::json::parse_error& error) {
    constexpr size_t kAround = 200;
    const size_t at = std::min(error.byte, bytes.size());
    const size_t from = at > kAround ? at - kAround : 0;
    return std::string(error.what()) + "; around there:\n" + bytes.substr(from, 2 * kAround);
  }
}

const char* const kTickDirs[] = {"TickBinary", "TickXML", "TickJSON"};
const char* const kBarDirs[] = {"KLineBinary", "KLineXML", "KLineJSON"};

std::string DayText(int day_index) {  // 20260105 and the days after it, within January
  return "202601" + std::string(day_index + 5 < 10 ? "0" : "") + std::to_string(day_index + 5);
}

// Bar files through one file system, tick files through another, so that each side can
// have its own faults.
class SplitFileSystem final : public FileSystem {
 public:
  SplitFileSystem(FileSystem& bars, FileSystem& ticks) : bars_(bars), ticks_(ticks) {}
  std::unique_ptr<File> Open(const std::string& path, OpenMode mode,
                             FileError* error = nullptr) override {
    return Of(path).Open(path, mode, error);
  }
  bool Rename(const std::string& from, const std::string& to,
              FileError* error = nullptr) override {
    return Of(from).Rename(from, to, error);
  }
  bool Remove(const std::string& path, FileError* error = nullptr) override {
    return Of(path).Remove(path, error);
  }
  bool Exists(const std::string& path) override { return Of(path).Exists(path); }
  bool IsDirectory(const std::string& path) override { return Of(path).IsDirectory(path); }
  bool CreateDirectories(const std::string& path) override {
    return Of(path).CreateDirectories(path);
  }

 private:
  FileSystem& Of(const std::string& path) {
    return path.find("KLine") != std::string::npos ? bars_ : ticks_;
  }
  FileSystem& bars_;
  FileSystem& ticks_;
};

struct Instrument {
  int64_t volume = 1000;
  int good_in_store = 0;   // good ticks that reached this store's bar engine
  int64_t last_good = 0;   // the time of the last of them
  bool special = false;    // the last tick there was bad, a first one or a jump
};

class Sequence {
 public:
  explicit Sequence(uint64_t seed) : random_(seed), fault_seed_(seed * 7919 + 1) {
    session_.settings.SetDataPath(dir_.path());
    host_.set_tick_format(2);
    platform::Hooks hooks;
    hooks.system_time_100ns = [this] { return now_; };
    hooks.debug_output = [](const char*) {};
    platform::SetHooks(std::move(hooks));
  }
  ~Sequence() { platform::ResetHooks(); }

  void Run(int ops) {
    SetModes(Pick(5), Pick(5));
    SetInterval();
    with_faults_ = Pick(2) == 0;
    NewHandler();
    for (int i = 0; i < ops && !::testing::Test::HasFatalFailure(); ++i) {
      Step();
      TraceNews();
    }
    Faults(false);  // the cause is gone before the end: everything must land
    Teardown();
    TraceNews();
    Verify();
  }

 private:
  int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }

  void Trace(const std::string& what) const {
    if (trace_) std::printf("  %s\n", what.c_str());
  }

  // With tracing, the faults injected and the messages reported since the last call.
  void TraceNews() {
    if (!trace_) return;
    const auto faults = tick_files_.journal();
    for (size_t i = traced_faults_; i < faults.size(); ++i) Trace("    tick fault " + faults[i]);
    traced_faults_ = faults.size();
    const auto bar_faults = bar_files_.journal();
    for (size_t i = traced_bar_faults_; i < bar_faults.size(); ++i) {
      Trace("    bar fault " + bar_faults[i]);
    }
    traced_bar_faults_ = bar_faults.size();
    const auto messages = host_.messages();
    for (size_t i = traced_messages_; i < messages.size(); ++i) Trace("    message " + messages[i]);
    traced_messages_ = messages.size();
  }

  void SetModes(int tick_mode, int bar_mode) {
    Trace("modes " + std::to_string(tick_mode) + " " + std::to_string(bar_mode));
    session_.settings.tick_save_mode.store(tick_mode);
    session_.settings.bar_save_mode.store(bar_mode);
    model_.SetModes(tick_mode, bar_mode);
  }
  void SetInterval() {
    const int choices[] = {0, 0, -1, 3};
    const int seconds = choices[Pick(4)];
    session_.settings.tick_flush_seconds.store(seconds);
    Trace("flush interval " + std::to_string(seconds));
    model_.SetFlushSeconds(seconds);
  }
  void NewHandler() {
    handler_ = std::make_unique<CustomMdSpi>(session_, files_);
    ASSERT_TRUE(handler_->SetHostCallback(host_.callback(), 2));
    model_.NewStores();
    for (auto& [name, state] : instruments_) state.good_in_store = 0;
    connected_ = true;
  }
  // What Release, Init and ReConnect do to the recorders: the old handler goes (its
  // stores finish the tick files and write the open bars), a new one comes.
  // A handler writes its stores out once: at a disconnection, else at its end.
  void Teardown() {
    Trace("handler rebuilt");
    handler_.reset();
    model_.FinishTicks();  // the tick store retries what it still holds when it goes
    if (connected_) model_.FlushBars();
  }

  // The kinds of file calls that fail on one side: a comma-separated list of call names
  // (open,read,write,size,truncate,sync,close,rename) from the environment, or `fallback`.
  static std::vector<testing::FileCall> FaultCalls(const char* variable, const char* fallback) {
    const char* text = std::getenv(variable);
    const std::string wanted = text != nullptr ? text : fallback;
    std::vector<testing::FileCall> calls;
    for (int i = 0; i < static_cast<int>(testing::FileCall::kCount_); ++i) {
      const auto call = static_cast<testing::FileCall>(i);
      if (("," + wanted + ",").find("," + std::string(testing::FileCallName(call)) + ",") !=
          std::string::npos) {
        calls.push_back(call);
      }
    }
    return calls;
  }

  // Injected file faults (short writes, a full disk, I/O errors, failed renames, sharing
  // violations) on a share of the calls, from a seed of the sequence's own.
  void Faults(bool on) {
    if (on == faults_on_) return;
    faults_on_ = on;
    Trace(on ? "file faults on" : "file faults off");
    if (on) {
      bar_files_.SetRandomFaults(fault_seed_++, 150'000,
                                 FaultCalls("TORVA_INTEGRITY_BAR_FAULTS", kBarFaultCalls));
      tick_files_.SetRandomFaults(fault_seed_++, 150'000,
                                  FaultCalls("TORVA_INTEGRITY_TICK_FAULTS", kTickFaultCalls));
    } else {
      bar_files_.ClearFaults();
      tick_files_.ClearFaults();
    }
    model_.SetFaults(on);
  }

  void Step() {
    now_ += kTicksPerSecond;  // the system clock moves one second per step
    model_.SetClock(now_);
    const int roll = Pick(100);
    if (roll < 74) return Tick(false);
    if (roll < 78) return Tick(true);
    if (roll < 80) return Disconnect();
    if (roll < 82) return Logout();
    if (roll < 86) return SetModes(Pick(5), Pick(5));
    if (roll < 87) return SetInterval();
    if (roll < 90) {
      Teardown();
      return NewHandler();
    }
    if (roll < 93 && with_faults_) return Faults(!faults_on_);
    Read();
  }

  void Tick(bool bad) {
    if (!connected_) return;  // the API object is gone: no callback arrives
    const std::string& name = kInstruments[Pick(static_cast<int>(kInstruments.size()))];
    Instrument& state = instruments_[name];
    const int bar_mode = session_.settings.bar_save_mode.load();
    // A bad tick only where the engine can tell it: after two ticks of this store,
    // never right after a bad one (two alike would be a genuine jump) nor after a tick
    // the engine still holds (a first one, or one more than a day after the last).
    if (bad && bar_mode > 0 && (state.good_in_store < 2 || state.special)) bad = false;
    // The market clock: 0 to 2.5 s per tick, a new trading day at 15:00.
    offset_ms_ += Pick(2500);
    if (offset_ms_ >= 6 * 3600 * 1000 || Pick(200) == 0) {
      day_ = std::min(day_ + 1, 26);
      offset_ms_ = Pick(1000);
    }
    const int64_t second = offset_ms_ / 1000;
    char time[32];
    std::snprintf(time, sizeof(time), "%02d:%02d:%02d", static_cast<int>(9 + second / 3600),
                  static_cast<int>(second / 60 % 60), static_cast<int>(second % 60));
    const std::string day = DayText(day_);
    state.volume += 1 + Pick(20);
    ModelTick tick{name, day, 0, 3000 + 0.5 * Pick(200), state.volume, 10.0 * state.volume,
                   50000 + Pick(2000)};
    auto update = testing::MakeTick(name, day, time, static_cast<int>(offset_ms_ % 1000),
                                    tick.price, static_cast<int>(tick.volume), tick.turnover,
                                    static_cast<double>(tick.open_interest));
    if (bad) {
      switch (Pick(4)) {
        case 0: update.UpdateMillisec = 2147483647; break;
        case 1: std::memcpy(update.TradingDay, "20991231", 8); break;
        case 2: std::memcpy(update.TradingDay, "19990101", 8); break;
        default: std::strcpy(update.UpdateTime, "9:00:00"); break;
      }
      tick.trading_day = update.TradingDay;
    } else {
      const auto [y, mo, d] = std::tuple{2026, 1, day_ + 5};
      tick.time_100ns = platform::MakeLocalTime(y, mo, d, 9 + static_cast<int>(second / 3600),
                                                static_cast<int>(second / 60 % 60),
                                                static_cast<int>(second % 60)) *
                            kTicksPerSecond +
                        (offset_ms_ % 1000) * 10'000;
    }
    Trace(std::string(bad ? "bad tick " : "tick ") + name + " " + update.TradingDay + " " +
          update.UpdateTime + "." + std::to_string(update.UpdateMillisec) + " price " +
          std::to_string(tick.price) + " volume " + std::to_string(tick.volume));
    handler_->OnRtnDepthMarketData(&update);
    if (session_.settings.tick_save_mode.load() > 0 || bar_mode > 0) {
      model_.Tick(tick, !bad);
    }
    if (bar_mode > 0) {
      state.special = bad || state.good_in_store == 0 ||
                      tick.time_100ns - state.last_good > TickTimeline::kMaxGap;
      if (!bad) {
        ++state.good_in_store;
        state.last_good = tick.time_100ns;
      }
    }
  }

  void Disconnect() {
    if (!connected_) return;
    Trace("disconnect");
    handler_->OnFrontDisconnected(0x1001);
    model_.FinishTicks();
    model_.FlushBars();
    connected_ = false;
  }
  void Logout() {
    if (!connected_) return;
    CThostFtdcUserLogoutField logout{};
    Trace("logout");
    handler_->OnRspUserLogout(&logout, nullptr, 1, true);
    model_.FinishTicks();
  }

  // GetTicks and GetKlines while recording: what the binary files hold so far.
  void Read() {
    const std::string& name = kInstruments[Pick(static_cast<int>(kInstruments.size()))];
    const std::string day = DayText(day_);
    HostLink quiet;
    TickData* ticks = nullptr;
    const int32_t count =
        GetStoredTicks(session_.settings, quiet, name.c_str(), day.c_str(), 0, &ticks);
    const auto files = model_.tick_files();
    const auto file = files.find({2, name, day});
    if (!model_.ever_faulted()) {
      EXPECT_EQ(count, file == files.end() ? 0 : static_cast<int32_t>(file->second.size()));
    }
    ReleaseHostMemory(ticks);
    const size_t row = static_cast<size_t>(Pick(4));
    KlineData* bars = nullptr;
    const int32_t bar_count = GetKlines(session_.settings, quiet, name.c_str(), day.c_str(),
                                        PeriodTable()[row].periodId, 0, &bars);
    ReleaseHostMemory(bars);
    if (row == 0 && !model_.ever_faulted()) {
      EXPECT_EQ(static_cast<size_t>(bar_count), model_.BarCount({2, 0, name, day}));
    }
  }

  void Verify() {
    VerifyTicks();
    VerifyBars();
    VerifyCompletedBars();
  }

  // Recorded ticks by instrument and cumulative volume (unique per instrument).
  std::map<std::pair<std::string, int64_t>, TickData> RecordedTicks() const {
    std::map<std::pair<std::string, int64_t>, TickData> recorded;
    for (const auto& event : host_.events()) {
      if (event.code != kEventRecordedTick) continue;
      TickData tick;
      std::memcpy(&tick, event.record.data(), sizeof(tick));
      recorded[{event.text, static_cast<int64_t>(tick.tv)}] = tick;
    }
    return recorded;
  }

  void VerifyTicks() {
    const auto recorded = RecordedTicks();
    std::map<TickPlace, std::vector<int64_t>> found;
    for (int form = 2; form <= 4; ++form) {
      const fs::path root = fs::path(dir_.path()) / kTickDirs[form - 2];
      if (!fs::exists(root)) continue;
      for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const char* const kExtensions[] = {".tick", ".xml", ".json"};
        if (!entry.is_regular_file() || entry.path().extension() != kExtensions[form - 2]) {
          continue;
        }
        const std::string stem = entry.path().stem().string();
        const size_t split = stem.rfind('_');
        const TickPlace place{form, stem.substr(0, split), stem.substr(split + 1)};
        std::vector<int64_t>& volumes = found[place];
        for (const TickData& tick :
             ReadTickFile(form, entry.path().string(), model_.MayBeTorn(place))) {
          volumes.push_back(static_cast<int64_t>(tick.tv));
          const auto event = recorded.find({place.instrument, static_cast<int64_t>(tick.tv)});
          ASSERT_NE(event, recorded.end()) << entry.path() << " holds a tick never recorded";
          ExpectSameTick(form, tick, event->second, entry.path().string());
        }
      }
    }
    // Ticks whose form the faults made uncertain: exactly once (or, for those a store
    // held when it went under faults, at most once) among the files of their day.
    std::map<std::tuple<std::string, std::string, int64_t>, int> loose;
    for (const auto& tick : model_.uncertain_ticks()) loose[tick] = 0;
    for (const auto& tick : model_.maybe_ticks()) loose.emplace(tick, 0);
    for (auto& [place, volumes] : found) {
      std::erase_if(volumes, [&](int64_t volume) {
        const auto at = loose.find({place.instrument, place.trading_day, volume});
        if (at == loose.end()) return false;
        ++at->second;
        return true;
      });
    }
    for (const auto& [tick, count] : loose) {
      const bool must = model_.uncertain_ticks().count(tick) != 0;
      EXPECT_TRUE(must ? count == 1 : count <= 1)
          << "tick " << std::get<0>(tick) << "_" << std::get<1>(tick) << " volume "
          << std::get<2>(tick) << " stored " << count << " times";
    }
    std::map<TickPlace, std::vector<int64_t>> expected;
    for (const auto& [place, volumes] : model_.tick_files()) {
      if (!volumes.empty()) expected[place] = volumes;
    }
    for (auto& [place, volumes] : found) std::sort(volumes.begin(), volumes.end());
    for (auto& [place, volumes] : expected) std::sort(volumes.begin(), volumes.end());
    std::erase_if(found, [](const auto& item) { return item.second.empty(); });
    EXPECT_EQ(found.size(), expected.size()) << "tick files";
    for (const auto& [place, volumes] : expected) {
      const auto on_disk = found.find(place);
      ASSERT_NE(on_disk, found.end())
          << "missing tick file: form " << place.form << " " << place.instrument << "_"
          << place.trading_day;
      EXPECT_EQ(on_disk->second, volumes)
          << "ticks of form " << place.form << " " << place.instrument << "_" << place.trading_day;
    }
  }

  // The ticks of one file, which must be sound in its form. A file that may be left torn
  // must be in a state its next append or close repairs: a document is first closed as a
  // later store would close it; a binary file may hold a torn start or record, or whole
  // records behind the header's count (they are its ticks: the next append counts them),
  // never a count beyond its records.
  std::vector<TickData> ReadTickFile(int form, const std::string& path, bool may_be_torn) {
    if (may_be_torn && form == 3) CloseXmlTickFile(path, HostLink());
    if (may_be_torn && form == 4) CloseJsonTickFile(path, HostLink());
    const std::string bytes = testing::ReadFileBytes(path);
    std::vector<TickData> ticks;
    if (form == 2) {
      TickFileHeader header;
      if (may_be_torn && bytes.size() < sizeof(header)) {
        const size_t tag = std::min<size_t>(bytes.size(), 16);
        EXPECT_EQ(bytes.substr(0, tag), std::string(tick_file::kFileTag.substr(0, tag))) << path;
        return ticks;
      }
      EXPECT_GE(bytes.size(), sizeof(header)) << path;
      if (bytes.size() < sizeof(header)) return ticks;
      std::memcpy(&header, bytes.data(), sizeof(header));
      const uint64_t count = header.recordCount;
      if (may_be_torn) {
        EXPECT_LE(sizeof(header) + count * sizeof(TickData), bytes.size())
            << path << ": the header counts records the file does not hold";
      } else {
        EXPECT_EQ(bytes.size(), sizeof(header) + count * sizeof(TickData)) << path;
      }
      for (size_t at = sizeof(header); at + sizeof(TickData) <= bytes.size();
           at += sizeof(TickData)) {
        TickData tick;
        std::memcpy(&tick, bytes.data() + at, sizeof(tick));
        ticks.push_back(tick);
      }
      return ticks;
    }
    if (form == 3) {
      tinyxml2::XMLDocument document;
      EXPECT_EQ(document.Parse(bytes.c_str(), bytes.size()), tinyxml2::XML_SUCCESS)
          << path << " ends with:\n" << Tail(bytes);
      const tinyxml2::XMLElement* root = document.FirstChildElement("TickDataList");
      if (root == nullptr) return ticks;
      for (const auto* e = root->FirstChildElement("tick"); e != nullptr;
           e = e->NextSiblingElement("tick")) {
        TickData tick{};
        tick.t = e->FirstChildElement("t")->Int64Text();
        tick.ms = e->FirstChildElement("ms")->UnsignedText();
        tick.lp = e->FirstChildElement("lp")->DoubleText();
        tick.v = e->FirstChildElement("v")->UnsignedText();
        tick.oi = e->FirstChildElement("oi")->Unsigned64Text();
        tick.tv = e->FirstChildElement("tv")->Unsigned64Text();
        ticks.push_back(tick);
      }
      return ticks;
    }
    const nlohmann::json document = nlohmann::json::parse(bytes, nullptr, false);
    EXPECT_TRUE(document.is_array()) << path << " does not parse: " << JsonProblem(bytes);
    if (!document.is_array()) return ticks;
    for (const auto& object : document) {
      TickData tick{};
      tick.t = object.at("t").get<int64_t>();
      tick.ms = object.at("ms").get<uint32_t>();
      tick.lp = object.at("lp").get<double>();
      tick.v = object.at("v").get<uint32_t>();
      tick.oi = object.at("oi").get<uint64_t>();
      tick.tv = object.at("tv").get<uint64_t>();
      ticks.push_back(tick);
    }
    return ticks;
  }

  static void ExpectSameTick(int form, const TickData& stored, const TickData& recorded,
                             const std::string& path) {
    if (form == 2) {
      EXPECT_EQ(std::memcmp(&stored, &recorded, sizeof(stored)), 0) << path;
      return;
    }
    EXPECT_EQ(Value(stored.t), Value(recorded.t)) << path;
    EXPECT_EQ(Value(stored.ms), Value(recorded.ms)) << path;
    EXPECT_EQ(Value(stored.lp), Value(recorded.lp)) << path;
    EXPECT_EQ(Value(stored.v), Value(recorded.v)) << path;
    EXPECT_EQ(Value(stored.oi), Value(recorded.oi)) << path;
  }

  std::string BarPath(const BarFileKey& key) const {
    const PeriodConfig& row = PeriodTable()[key.row];
    const std::string ext = key.form == 2 ? row.periodId : key.form == 3 ? "xml" : "json";
    const std::string name = key.row == 0 ? key.instrument + "_" + key.trading_day + "." + ext
                                          : key.instrument + "." + ext;
    return (fs::path(dir_.path()) / kBarDirs[key.form - 2] / row.periodId / name).string();
  }

  void VerifyBars() {
    std::set<std::string> expected_paths;
    for (const auto& [key, intervals] : model_.BarFiles()) {
      const std::string path = BarPath(key);
      expected_paths.insert(fs::path(path).lexically_normal().string());
      const bool all_tainted = std::all_of(intervals.begin(), intervals.end(), [&](const auto& i) {
        return model_.Tainted(key, i.first);
      });
      if (all_tainted && !fs::exists(path)) continue;  // every write of it may have failed
      // A merge whose write failed, and whose bytes could not be put back at once,
      // leaves its undo record; the next append puts them back. Do that here, then
      // the file must be whole.
      if (fs::exists(UndoRecordPath(path))) {
        EXPECT_TRUE(model_.LastWriteFaulted(key)) << path << ": undo record left behind";
        EXPECT_NE(SettleUndoRecord(DefaultFileSystem(), path), UndoSettled::kFailed) << path;
      }
      bool well_formed = true;
      std::string problem;
      const std::vector<KlineData> bars =
          testing::ReadBarFile(key.form, path, &well_formed, &problem);
      // A file whose last write failed may keep a torn end until its next append
      // repairs it; every other file must read as a sound file of its form.
      if (!well_formed && model_.LastWriteFaulted(key)) continue;
      EXPECT_TRUE(well_formed) << problem;
      std::map<uint64_t, KlineData> stored;
      for (const KlineData& bar : bars) {
        EXPECT_TRUE(stored.emplace(Value(bar.t), bar).second)
            << path << ": interval " << bar.t << " stored twice";
      }
      for (const auto& [t, want] : intervals) {
        if (model_.Tainted(key, t)) {  // written under faults: there at most once
          const auto got = stored.find(t);
          if (got != stored.end()) {
            EXPECT_TRUE(model_.PossibleRecord(key, t, got->second))
                << path << ": interval " << t << " written under faults holds o h l c v to pc tc "
                << got->second.o << " " << got->second.h << " " << got->second.l << " "
                << got->second.c << " " << got->second.v << " " << got->second.to << " "
                << got->second.pc << " " << got->second.tc << ", none of the pieces' states";
            stored.erase(got);
          }
          continue;
        }
        const auto got = stored.find(t);
        if (got == stored.end()) {
          ADD_FAILURE() << path << ": interval " << t << " missing";
          continue;
        }
        const KlineData& bar = got->second;
        EXPECT_TRUE(bar.o == want.o && bar.h == want.h && bar.l == want.l && bar.c == want.c &&
                    bar.v == want.v && bar.to == want.to && bar.pc == want.pc &&
                    bar.tc == want.tc)
            << path << ": interval " << t << " has o h l c v to pc tc " << bar.o << " " << bar.h
            << " " << bar.l << " " << bar.c << " " << bar.v << " " << bar.to << " " << bar.pc
            << " " << bar.tc << ", the model " << want.o << " " << want.h << " " << want.l << " "
            << want.c << " " << want.v << " " << want.to << " " << want.pc << " " << want.tc;
      }
      for (const auto& [t, bar] : stored) {
        if (!intervals.count(t)) ADD_FAILURE() << path << ": interval " << t << " never written";
      }
      if (key.form == 2 && key.row == 0) {  // and GetKlines reads the day's file back
        HostLink quiet;
        KlineData* read = nullptr;
        const int32_t count = GetKlines(session_.settings, quiet, key.instrument.c_str(),
                                        key.trading_day.c_str(), "sec5", 0, &read);
        EXPECT_EQ(static_cast<size_t>(count), bars.size()) << path;
        ReleaseHostMemory(read);
      }
    }
    for (const char* dir : kBarDirs) {
      const fs::path root = fs::path(dir_.path()) / dir;
      if (!fs::exists(root)) continue;
      for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file()) continue;
        EXPECT_TRUE(expected_paths.count(entry.path().lexically_normal().string()))
            << "bar file the model has no bars for: " << entry.path();
      }
    }
  }

  void VerifyCompletedBars() {
    std::vector<RecordingModel::Completed> got;
    for (const auto& event : host_.events()) {
      if (event.code < kEventBar5s || event.code > kEventBar300s) continue;
      KlineData bar;
      std::memcpy(&bar, event.record.data(), sizeof(bar));
      got.push_back({event.code, event.text, bar});
    }
    const auto& want = model_.completed();
    ASSERT_EQ(got.size(), want.size()) << "completed bars handed to the host";
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].code, want[i].code) << i;
      EXPECT_EQ(got[i].instrument, want[i].instrument) << i;
      EXPECT_EQ(std::memcmp(&got[i].bar, &want[i].bar, sizeof(KlineData)), 0)
          << "completed bar " << i << " t " << got[i].bar.t;
    }
  }

  std::mt19937_64 random_;
  uint64_t fault_seed_;
  testing::FaultyFileSystem bar_files_;
  testing::FaultyFileSystem tick_files_;
  SplitFileSystem files_{bar_files_, tick_files_};
  bool with_faults_ = false;
  bool faults_on_ = false;
  testing::TempDir dir_;
  SessionState session_;
  testing::RecordingHost host_;
  std::unique_ptr<CustomMdSpi> handler_;
  RecordingModel model_;
  std::map<std::string, Instrument> instruments_;
  bool connected_ = false;
  bool trace_ = EnvNumber("TORVA_INTEGRITY_TRACE", 0) != 0;
  size_t traced_faults_ = 0;
  size_t traced_bar_faults_ = 0;
  size_t traced_messages_ = 0;
  int64_t now_ = int64_t{1767571200} * kTicksPerSecond;
  int day_ = 0;
  int64_t offset_ms_ = 0;
};

TEST(RecordingIntegrityTest, RandomSequencesStoreExactlyWhatTheModelSays) {
  const uint64_t only = EnvNumber("TORVA_INTEGRITY_SEED", 0);
  const uint64_t base = EnvNumber("TORVA_INTEGRITY_BASE", 20260105);
  const uint64_t sequences = only != 0 ? 1 : EnvNumber("TORVA_INTEGRITY_SEQUENCES", 60);
  const int ops = static_cast<int>(EnvNumber("TORVA_INTEGRITY_OPS", 300));
  for (uint64_t i = 0; i < sequences; ++i) {
    const uint64_t seed = only != 0 ? only : base + i;
    SCOPED_TRACE("seed " + std::to_string(seed) + ", replay with TORVA_INTEGRITY_SEED=" +
                 std::to_string(seed) + " TORVA_INTEGRITY_OPS=" + std::to_string(ops));
    Sequence(seed).Run(ops);
    if (::testing::Test::HasFailure()) {
      std::printf("integrity: seed %llu failed\n", static_cast<unsigned long long>(seed));
      return;
    }
  }
  std::printf("integrity: %llu sequences of %d operations held\n",
              static_cast<unsigned long long>(sequences), ops);
}

}  // namespace
}  // namespace torva::integrity
