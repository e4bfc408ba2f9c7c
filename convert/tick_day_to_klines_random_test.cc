// Seeded random days of stored ticks against a small model of what GetTickToKlines
// must give: the day's binary tick file is written with the awkward records a long
// recording leaves (ticks out of file order, several in one second, repeated records,
// volume and turnover resets, a night session over midnight, stamps before the session
// or from an unreadable update time, a header counting fewer or more records than the
// file holds, a torn last record, a damaged header), and the bar file it appends to may
// hold a torn record or the undo record of a merge cut short. The model reads the file,
// orders the ticks, cuts the bars and keeps the bar file from the rules alone.
//
// A failing run names its seed; TORVA_TICKDAY_SEED=<seed> replays that one alone, and
// TORVA_TICKDAY_SEEDS=<n> runs seeds 1 to n (the test command runs 150).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "convert/batch_operations.h"
#include "convert/testing/seeded_runs.h"
#include "convert/testing/tdx_fixture.h"
#include "core/host_memory.h"
#include "core/messages.h"
#include "core/testing/faulty_file_system.h"
#include "core/undoable_overwrite.h"
#include "platform/platform.h"
#include "testing/recording_host.h"
#include "testing/temp_dir.h"

namespace torva {
namespace {

struct Row {
  const char* name;  // as the caller passes it
  const char* id;    // the directory and extension
  int64_t seconds;
};
// Every name the period table answers to, and two it does not.
const Row kRows[] = {{"sec5", "sec5", 5},     {"KLineS5", "sec5", 5}, {"min1", "min1", 60},
                     {"KLineM1", "min1", 60}, {"min5", "min5", 300},  {"KLineM5", "min5", 300},
                     {"Day", "Day", 60},      {"KLineD1", "Day", 60}, {"day", nullptr, 0},
                     {"min2", nullptr, 0}};

// ---- The model ------------------------------------------------------------------

struct ModelResult {
  bool ok = false;
  std::vector<KlineData> bars;
  std::vector<int64_t> skipped;  // times reported as out of order or repeated
};

// The ticks the day's file yields (empty optional: the read fails).
std::optional<std::vector<TickData>> ModelReadTicks(const std::string& bytes,
                                                    const std::string& instrument,
                                                    const std::string& day) {
  if (bytes.size() < sizeof(TickFileHeader)) return std::nullopt;
  TickFileHeader header;
  std::memcpy(&header, bytes.data(), sizeof(header));
  if (std::memcmp(header.fileTag, "V202508_TickData", 16) != 0) return std::nullopt;
  if (std::strncmp(header.instrumentID, instrument.c_str(), instrument.size()) != 0 ||
      std::strncmp(header.tradingDay, day.c_str(), day.size()) != 0) {
    return std::nullopt;
  }
  if (header.recordSize != sizeof(TickData)) return std::nullopt;
  // A count the file cannot back (negative, or beyond its whole records) is read as the
  // whole records there are.
  const int64_t whole = static_cast<int64_t>((bytes.size() - sizeof(header)) / sizeof(TickData));
  int64_t count = header.recordCount;
  if (count < 0 || count > whole) count = whole;
  if (count == 0) return std::nullopt;
  std::vector<TickData> ticks(static_cast<size_t>(count));
  std::memcpy(ticks.data(), bytes.data() + sizeof(header), ticks.size() * sizeof(TickData));
  // By time, then milliseconds. Records equal in both are identical here, so the
  // order among them does not matter.
  std::sort(ticks.begin(), ticks.end(), [](const TickData& a, const TickData& b) {
    const int64_t at = a.t, bt = b.t;
    return at != bt ? at < bt : a.ms < b.ms;
  });
  return ticks;
}

ModelResult ModelConvert(const std::vector<TickData>& ticks, int64_t period) {
  ModelResult result;
  // Group the accepted ticks by bucket, then form each bar from its first and last.
  std::vector<std::vector<const TickData*>> groups;
  std::vector<int64_t> ends;
  int64_t last = -1;
  for (const TickData& tick : ticks) {
    const int64_t t = tick.t;
    if (t <= last) {
      result.skipped.push_back(t);
      continue;
    }
    last = t;
    const int64_t end = (t + period) - ((t + period) % period);
    if (ends.empty() || ends.back() != end) {
      ends.push_back(end);
      groups.emplace_back();
    }
    groups.back().push_back(&tick);
  }
  for (size_t i = 0; i < groups.size(); ++i) {
    const TickData& first = *groups[i].front();
    const TickData& final_tick = *groups[i].back();
    KlineData bar{};
    bar.t = static_cast<uint64_t>(ends[i]);
    bar.o = first.lp;
    bar.c = final_tick.lp;
    bar.h = bar.l = first.lp;
    for (const TickData* tick : groups[i]) {
      bar.h = std::max(bar.h, double{tick->lp});
      bar.l = std::min(bar.l, double{tick->lp});
    }
    bar.v = uint64_t{final_tick.tv} - uint64_t{first.tv};
    bar.to = double{final_tick.tt} - double{first.tt};
    bar.pc = static_cast<int32_t>(static_cast<uint32_t>(final_tick.oi) -
                                  static_cast<uint32_t>(first.oi));
    bar.tc = static_cast<int32_t>(groups[i].size());
    result.bars.push_back(bar);
  }
  result.ok = !result.bars.empty();
  return result;
}

std::string BarBytes(const std::vector<KlineData>& bars) {
  return std::string(reinterpret_cast<const char*>(bars.data()), bars.size() * sizeof(KlineData));
}

// ---- The generator --------------------------------------------------------------

struct Day {
  int year, month, day;
  std::string text;
};

class DayGenerator {
 public:
  explicit DayGenerator(uint64_t seed) : random_(seed) {}

  int Uniform(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
  bool Chance(int percent) { return Uniform(1, 100) <= percent; }
  std::mt19937_64& random() { return random_; }

  Day PickDay() {
    Day d{2025, Uniform(1, 12), Uniform(1, 28), ""};
    char text[16];
    std::snprintf(text, sizeof(text), "%04d%02d%02d", d.year, d.month, d.day);
    d.text = text;
    return d;
  }

  // The ticks of one day in the order the store received them: a night session from
  // 21:00 over midnight (stamped with the trading day's date, so its first hours sort
  // after the day session and its hours after midnight before it), then the day
  // session; a tick before the session opens, ticks without a readable time.
  std::vector<TickData> Ticks(const Day& d) {
    std::vector<TickData> ticks;
    const int target = Uniform(1, 4) == 1 ? Uniform(1, 8) : Uniform(20, 400);
    price_ = 3500 + 0.2 * Uniform(-500, 500);
    volume_ = static_cast<uint64_t>(Uniform(0, 3)) * 10000;
    turnover_ = static_cast<double>(volume_) * price_ * 10;
    interest_ = Chance(20) ? 0xFFFFFF00u + static_cast<uint64_t>(Uniform(0, 200))
                           : 100000 + static_cast<uint64_t>(Uniform(0, 5000));
    if (Chance(15)) interest_ += uint64_t{1} << 32;  // only the low 32 bits count
    struct Session {
      int from, to;
    };  // seconds of the local day
    std::vector<Session> sessions;
    if (Chance(50)) {
      sessions.push_back({21 * 3600, 24 * 3600 - 1});
      sessions.push_back({0, 2 * 3600 + 30 * 60});
    }
    sessions.push_back({9 * 3600, 11 * 3600 + 30 * 60});
    sessions.push_back({13 * 3600 + 30 * 60, 15 * 3600});
    if (Chance(30)) ticks.push_back(Make(d, sessions.front().from - Uniform(1, 120), 0));
    const int per_session = std::max(1, target / static_cast<int>(sessions.size()));
    for (const Session& s : sessions) {
      int at = s.from + (Chance(50) ? 0 : Uniform(0, 600));
      for (int i = 0; i < per_session && at <= s.to; ++i) {
        const int roll = Uniform(1, 100);
        int ms = Chance(80) ? 500 * Uniform(0, 1) : Uniform(0, 999);
        if (roll <= 30 && !ticks.empty() && ticks.back().ms < 999) {
          // Another tick in the same second, later in it.
          ms = Uniform(ticks.back().ms + 1, 999);
        } else if (roll <= 30) {
          at += 1;
        } else if (roll <= 85) {
          at += Uniform(1, 3);
        } else if (roll <= 97) {
          at += Uniform(4, 400);
        } else {
          at += Uniform(401, 3000);
        }
        if (at > s.to) break;
        ticks.push_back(Make(d, at, ms));
      }
    }
    return ticks;
  }

  // Reorders and damages the day's records the way a file may hold them.
  void Disturb(std::vector<TickData>* ticks) {
    if (ticks->empty()) return;
    const int changes = Uniform(0, 6);
    for (int i = 0; i < changes; ++i) {
      const size_t at = static_cast<size_t>(Uniform(0, static_cast<int>(ticks->size()) - 1));
      const size_t to = static_cast<size_t>(Uniform(0, static_cast<int>(ticks->size()) - 1));
      switch (Uniform(0, 5)) {
        case 0: std::swap((*ticks)[at], (*ticks)[to]); break;  // out of file order
        case 1: ticks->insert(ticks->begin() + static_cast<ptrdiff_t>(to), (*ticks)[at]); break;
        // Stamps from an unreadable update time, or damaged ones; each with its own
        // milliseconds, so no two differing records tie in time and milliseconds.
        case 2:
          (*ticks)[at].t = 0;
          (*ticks)[at].ms = damaged_++;
          break;
        case 3:
          (*ticks)[at].t = -Uniform(1, 100000);
          (*ticks)[at].ms = damaged_++;
          break;
        case 4:
          (*ticks)[at].t = Uniform(1, 12);
          (*ticks)[at].ms = damaged_++;
          break;
        default: break;
      }
    }
  }

 private:
  TickData Make(const Day& d, int second_of_day, int ms) {
    // A volume reset (a store that lived through a new trading day, a feed restart).
    if (Chance(2)) {
      volume_ = static_cast<uint64_t>(Uniform(0, 50));
      turnover_ = static_cast<double>(volume_) * price_;
    }
    const int traded = Chance(20) ? 0 : Uniform(1, 40);
    price_ += 0.2 * Uniform(-3, 3);
    volume_ += static_cast<uint64_t>(traded);
    turnover_ += traded * price_ * 10;
    interest_ += static_cast<uint64_t>(Uniform(-5, 5));
    TickData tick = testing::MakeTick(
        platform::MakeLocalTime(d.year, d.month, d.day, second_of_day / 3600,
                                second_of_day / 60 % 60, second_of_day % 60),
        Chance(1) ? std::numeric_limits<double>::max() : price_, volume_, turnover_, interest_);
    tick.ms = static_cast<uint16_t>(ms);
    tick.v = static_cast<uint32_t>(traded);
    tick.bp1 = price_ - 0.2;
    tick.ap1 = price_ + 0.2;
    return tick;
  }

  std::mt19937_64 random_;
  double price_ = 0;
  uint64_t volume_ = 0;
  double turnover_ = 0;
  uint64_t interest_ = 0;
  uint16_t damaged_ = 0;
};

// ---- The test ---------------------------------------------------------------------

class TickDayRandomTest : public ::testing::Test {
 protected:
  static std::string Sep() { return std::string(1, platform::PathSeparator()); }
  std::string TickDirectory(const std::string& root, const std::string& instrument) const {
    return root + Sep() + "TickBinary" + Sep() + instrument;
  }
  static std::string BarDirectory(const std::string& root, const char* id) {
    return root + Sep() + "KLineBinary" + Sep() + id;
  }
  static std::string BarPath(const std::string& root, const std::string& instrument,
                             const char* id) {
    const bool sec5 = std::strcmp(id, "sec5") == 0;
    return BarDirectory(root, id) + Sep() + instrument + (sec5 ? "_." : ".") + id;
  }
};

// The tick file as it lies on disk, and what the model reads from it.
struct StoredDay {
  std::string bytes;  // empty: no file
  bool present = false;
};

StoredDay WriteDay(DayGenerator& gen, const std::string& instrument, const Day& day,
                   std::vector<TickData> ticks, std::string* trace) {
  StoredDay stored;
  if (gen.Chance(3)) {
    *trace += " no-file";
    return stored;
  }
  stored.present = true;
  stored.bytes = testing::EncodeTickFile(instrument, day.text, ticks);
  TickFileHeader header;
  std::memcpy(&header, stored.bytes.data(), sizeof(header));
  const int roll = gen.Uniform(1, 100);
  if (roll <= 12) {
    header.recordCount = gen.Uniform(0, static_cast<int>(ticks.size()));
    *trace += " count-below=" + std::to_string(header.recordCount);
  } else if (roll <= 18) {
    header.recordCount += gen.Uniform(1, 3);
    *trace += " count-beyond";
  } else if (roll <= 20) {
    header.recordCount = -gen.Uniform(1, 5);
    *trace += " count-negative";
  } else if (roll <= 22) {
    header.recordSize = 100;
    *trace += " record-size";
  } else if (roll <= 24) {
    header.fileTag[3] = 'X';
    *trace += " tag";
  } else if (roll <= 26) {
    header.tradingDay[7] = header.tradingDay[7] == '1' ? '2' : '1';
    *trace += " day-mismatch";
  } else if (roll <= 28) {
    // The request is a prefix of the header's identifier: it passes; the other
    // way round it does not.
    const bool longer = gen.Chance(50);
    std::memset(header.instrumentID, 0, sizeof(header.instrumentID));
    const std::string id = longer ? instrument + "X" : instrument.substr(0, instrument.size() - 1);
    std::memcpy(header.instrumentID, id.data(), id.size());
    *trace += longer ? " header-instrument-longer" : " header-instrument-shorter";
  }
  std::memcpy(stored.bytes.data(), &header, sizeof(header));
  if (gen.Chance(20)) {
    // A torn last record: the start of a record the header may or may not count.
    const TickData torn = testing::MakeTick(ticks.empty() ? 0 : ticks.back().t + 1, 1);
    const int keep = gen.Uniform(1, static_cast<int>(sizeof(TickData)) - 1);
    stored.bytes.append(reinterpret_cast<const char*>(&torn), static_cast<size_t>(keep));
    if (gen.Chance(50)) {
      header.recordCount = static_cast<int32_t>(ticks.size()) + 1;  // counted, not there
      std::memcpy(stored.bytes.data(), &header, sizeof(header));
    }
    *trace += " torn-record=" + std::to_string(keep);
  }
  if (gen.Chance(2)) {
    stored.bytes.resize(static_cast<size_t>(gen.Uniform(0, 169)));
    *trace += " short-header";
  }
  return stored;
}

// What a bar file may already hold before the day is written into it: left as the
// last call made it, or replaced by whole records, by whole records and a torn one (an
// append cut short), or by records whose last one a merge cut short half overwrote,
// with its old bytes in the undo record beside the file. `*settled` becomes what the
// next writer of the file must start from: the whole records, the merge undone.
void PrepareBarFile(DayGenerator& gen, const std::string& path, std::string* settled,
                    std::string* trace) {
  const int roll = gen.Uniform(1, 100);
  if (roll <= 30) return;
  std::vector<KlineData> old;
  const int records = gen.Uniform(0, 3) == 0 ? 1 : gen.Uniform(0, 6);
  for (int i = 0; i < records; ++i) {
    old.push_back(KlineData{1739400000u + 60u * static_cast<uint64_t>(i), 1, 2, 0.5, 1.5,
                            static_cast<uint64_t>(i), 3.0, i, 1});
  }
  *settled = BarBytes(old);
  std::string on_disk = *settled;
  *trace += " bar-file=" + std::to_string(records);
  if (roll <= 55) {
    // whole records only
  } else if (roll <= 80 || records == 0) {
    const KlineData torn{1739500000, 9, 9, 9, 9, 9, 9, 9, 9};
    const int keep = gen.Uniform(1, 63);
    on_disk.append(reinterpret_cast<const char*>(&torn), static_cast<size_t>(keep));
    *trace += "+torn" + std::to_string(keep);
  } else {
    const int64_t offset = static_cast<int64_t>(on_disk.size()) - 64;
    UndoRecord undo;
    undo.offset = offset;
    undo.context_digest = testing::UndoContextDigest(on_disk, offset);
    undo.old_end = on_disk.substr(static_cast<size_t>(offset));
    std::memset(on_disk.data() + offset + 8, 0x5a, static_cast<size_t>(gen.Uniform(1, 56)));
    ASSERT_TRUE(testing::WriteFileBytes(UndoRecordPath(path), EncodeUndoRecord(undo)));
    *trace += "+half-merged";
  }
  ASSERT_TRUE(testing::WriteFileBytes(path, on_disk));
}

TEST_F(TickDayRandomTest, StoredDaysGiveTheModelsBarsAndBarFiles) {
  const auto seeds = testing::SeedsToRun("TORVA_TICKDAY_SEED", "TORVA_TICKDAY_SEEDS", 150);
  int failing_seeds = 0;
  for (const uint64_t seed : seeds) {
    const int failures_before = testing::FailuresSoFar();
    const auto seed_failed = [&] { return testing::FailuresSoFar() > failures_before; };
    std::string trace;
    testing::TempDir dir;
    SessionSettings settings;
    settings.SetDataPath(dir.path());
    testing::RecordingHost host;
    HostLink link{host.callback()};
    DayGenerator gen(seed);
    const std::string instrument = gen.Chance(50) ? "rb2510" : "IF2503";
    const Day day = gen.PickDay();
    std::vector<TickData> ticks = gen.Ticks(day);
    gen.Disturb(&ticks);
    const StoredDay stored = WriteDay(gen, instrument, day, ticks, &trace);
    if (stored.present) {
      ASSERT_TRUE(platform::CreateDirectoryChain(TickDirectory(dir.path(), instrument)));
      ASSERT_TRUE(testing::WriteFileBytes(
          TickDirectory(dir.path(), instrument) + Sep() + instrument + "_" + day.text + ".tick",
          stored.bytes));
    }
    const auto model_ticks =
        stored.present ? ModelReadTicks(stored.bytes, instrument, day.text) : std::nullopt;

    std::map<std::string, std::string> bar_files;  // path: content once settled
    const int calls = gen.Uniform(1, 3);
    for (int call = 0; call < calls; ++call) {
      const Row& row = kRows[gen.Uniform(0, static_cast<int>(std::size(kRows)) - 1)];
      const bool write = gen.Chance(60);
      std::string call_trace =
          trace + " call " + std::to_string(call) + " " + row.name + (write ? " write" : "");
      std::string path;
      if (row.id != nullptr) path = BarPath(dir.path(), instrument, row.id);
      if (write && row.id != nullptr) {
        ASSERT_TRUE(platform::CreateDirectoryChain(BarDirectory(dir.path(), row.id)));
        PrepareBarFile(gen, path, &bar_files[path], &call_trace);
      }
      const bool bar_root_before = platform::PathExists(dir.path() + Sep() + "KLineBinary");
      const std::string before = path.empty() ? "" : testing::ReadFileBytes(path);
      SCOPED_TRACE("seed " + std::to_string(seed) + ":" + call_trace +
                   " (replay: TORVA_TICKDAY_SEED=" + std::to_string(seed) + ")");

      ModelResult model;
      if (model_ticks && row.id != nullptr) model = ModelConvert(*model_ticks, row.seconds);
      // Now and then one call on the bar file (or its undo record) fails.
      testing::FaultyFileSystem files;
      testing::FileCall fault_call = testing::FileCall::kCount_;
      if (write && row.id != nullptr && gen.Chance(35)) {
        static const testing::FileCall kCalls[] = {
            testing::FileCall::kOpen,  testing::FileCall::kSize,   testing::FileCall::kRead,
            testing::FileCall::kWrite, testing::FileCall::kWrite,  testing::FileCall::kWrite,
            testing::FileCall::kClose, testing::FileCall::kRemove, testing::FileCall::kTruncate};
        testing::FaultRule rule;
        rule.call = fault_call = kCalls[gen.Uniform(0, static_cast<int>(std::size(kCalls)) - 1)];
        rule.fault = fault_call != testing::FileCall::kWrite ? testing::Fault::kIoError
                     : gen.Chance(50)                        ? testing::Fault::kShortWrite
                                                             : testing::Fault::kDiskFull;
        rule.short_bytes = static_cast<size_t>(gen.Uniform(1, 300));
        rule.path_matches = [path](const std::string& p) {
          return p == path || p == UndoRecordPath(path);
        };
        rule.first = gen.Uniform(1, 2);
        files.AddRule(rule);
      }
      host.Clear();
      KlineData sentinel{};
      KlineData* out = &sentinel;
      const int32_t n = GetTickToKlines(settings, link, instrument.c_str(), day.text.c_str(),
                                        row.name, &out, write, files);
      const bool faulted = files.faults_injected() > 0;
      SCOPED_TRACE(faulted ? "faults: " + ::testing::PrintToString(files.journal()) : "");
      std::vector<std::string> skipped;
      const std::string skip_prefix = msg::kConvertTicksOutOfOrderPrefix;
      for (const std::string& text : host.messages()) {
        if (text.rfind(skip_prefix, 0) == 0) skipped.push_back(text.substr(skip_prefix.size()));
      }
      const auto messages = host.messages();
      ASSERT_FALSE(messages.empty());
      if (!model.ok) {
        EXPECT_EQ(n, 0);
        EXPECT_EQ(out, &sentinel);
        if (!model_ticks) {
          EXPECT_EQ(messages.back(), msg::kTickToKlinesNoTicks);
        } else if (row.id == nullptr) {
          EXPECT_EQ(messages.back(),
                    std::string(msg::kTicksToBarsPeriodUnsupportedPrefix) + row.name);
        } else {
          EXPECT_EQ(messages.back(), msg::kTicksToBarsEmpty);
        }
      } else {
        ASSERT_EQ(n, static_cast<int32_t>(model.bars.size()));
        ASSERT_NE(out, &sentinel);
        ASSERT_NE(out, nullptr);
        const std::vector<KlineData> got(out, out + n);
        ReleaseHostMemory(out);
        EXPECT_EQ(BarBytes(got), BarBytes(model.bars));
        for (size_t i = 0; i < got.size() && i < model.bars.size(); ++i) {
          if (std::memcmp(&got[i], &model.bars[i], sizeof(KlineData)) != 0) {
            ADD_FAILURE() << "first differing bar " << i << ": t " << got[i].t << " vs "
                          << model.bars[i].t << ", tc " << got[i].tc << " vs " << model.bars[i].tc;
            break;
          }
        }
        if (write && !faulted) {
          EXPECT_EQ(messages.back(), std::string(msg::kBarsWrittenPrefix) + std::to_string(n) +
                                         msg::kTickToKlinesWrittenFileSep + path);
        }
      }
      std::vector<std::string> model_skipped;
      if (row.id != nullptr) {
        for (const int64_t t : model.skipped) model_skipped.push_back(std::to_string(t));
      }
      EXPECT_EQ(skipped, model_skipped);

      const std::string written_text = std::string(msg::kBarsWrittenPrefix) + std::to_string(n) +
                                       msg::kTickToKlinesWrittenFileSep + path;
      if (write && model.ok && (!faulted || messages.back() == written_text)) {
        // The file as its next writer finds it, once that has settled what is left
        // beside it: the records it held and the day's bars behind them ("sec5": the
        // day's bars alone).
        std::string& expected = bar_files[path];
        if (std::strcmp(row.id, "sec5") == 0) expected.clear();
        expected += BarBytes(model.bars);
        EXPECT_NE(SettleUndoRecord(DefaultFileSystem(), path), UndoSettled::kFailed);
        const std::string now = testing::ReadFileBytes(path);
        EXPECT_EQ(now.size(), expected.size());
        EXPECT_TRUE(now == expected) << "bar file differs from the model";
        EXPECT_TRUE(testing::BarsReadBack(settings, instrument, row.name) == expected)
            << "the reader does not return the bar file's records";
      } else if (write && model.ok) {
        // A failed file step is reported, and leaves the records the file held (for
        // "sec5" none once it was opened), or with a close that failed, the bars
        // behind them; a write that failed is taken back to whole records.
        EXPECT_TRUE(messages.back() == std::string(msg::kTickToKlinesWriteFailedPrefix) + path ||
                    messages.back() == std::string(msg::kTickToKlinesOpenFailedPrefix) + path)
            << messages.back();
        EXPECT_NE(SettleUndoRecord(DefaultFileSystem(), path), UndoSettled::kFailed);
        std::string now = testing::ReadFileBytes(path);
        if (fault_call == testing::FileCall::kWrite) {
          EXPECT_EQ(now.size() % sizeof(KlineData), 0u) << "a failed write left a torn record";
        }
        now.resize(now.size() - now.size() % sizeof(KlineData));
        std::string& held = bar_files[path];
        const bool sec5 = std::strcmp(row.id, "sec5") == 0;
        const bool closed_late = fault_call == testing::FileCall::kClose;
        EXPECT_TRUE(now == held || (sec5 && now.empty()) ||
                    (closed_late && now == (sec5 ? "" : held) + BarBytes(model.bars)))
            << "after a failed write the bar file holds " << now.size() << " bytes, " << held.size()
            << " before";
        held = now;
      } else if (!path.empty()) {
        EXPECT_TRUE(testing::ReadFileBytes(path) == before) << "bar file touched";
      }
      if (!write && !bar_root_before) {
        EXPECT_FALSE(platform::PathExists(dir.path() + Sep() + "KLineBinary"));
      }
      if (seed_failed()) break;
    }
    if (seed_failed() && ++failing_seeds == testing::kFailingSeedsShown) return;
  }
}

}  // namespace
}  // namespace torva
