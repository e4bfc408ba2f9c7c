// Generative test of reading bars back: seeded random sequences build bar files through
// the library's own writers (binary, XML and JSON appends of random instruments, rows,
// trading days and awkward values; some binary appends under failing file calls),
// damage the binary files the way a crash or another program can (a torn last record,
// trailing bytes, an emptied, removed or foreign file, a directory in its place), and
// call GetKlines with random arguments, some of them with a failing open, size or read.
// Every answer (count, records, the one message) is checked against a small model of
// what the files must hold and what a read must select; every append must leave what it
// reported, and at the end every file is compared with the model.
//
//   TORVA_KLINES_SEED=<n>        run only the sequence of seed n (a failure prints it)
//   TORVA_KLINES_SEQUENCES=<n>   sequences from the base seed (default 50)
//   TORVA_KLINES_BASE=<n>        first seed of the run
//   TORVA_KLINES_OPS=<n>         operations per sequence (default 200)
//   TORVA_KLINES_TRACE=1         print every operation
//
// The model's calendar is the fixed zone UTC+8 of the test environment (TZ=CST-8).
#include <gtest/gtest.h>

#include <cfloat>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "bars/get_klines.h"
#include "bars/kline_binary_file.h"
#include "bars/kline_json_file.h"
#include "bars/kline_xml_file.h"
#include "bars/period_table.h"
#include "bars/testing/bar_fixtures.h"
#include "core/host_memory.h"
#include "core/messages.h"
#include "core/testing/faulty_file_system.h"
#include "core/undoable_overwrite.h"
#include "platform/platform.h"
#include "testing/recording_host.h"
#include "testing/temp_dir.h"

namespace torva {
namespace {

namespace fs = std::filesystem;
using testing::JoinPath;

uint64_t EnvNumber(const char* name, uint64_t fallback) {
  const char* text = std::getenv(name);
  return text != nullptr && *text != '\0' ? std::strtoull(text, nullptr, 10) : fallback;
}

// splitmix64: the same numbers on every platform and standard library.
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}
  uint64_t Next() {
    uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  uint64_t Below(uint64_t n) { return n == 0 ? 0 : Next() % n; }
  bool Percent(int p) { return Below(100) < static_cast<uint64_t>(p); }
  template <typename T>
  const T& Pick(const std::vector<T>& items) { return items[Below(items.size())]; }

 private:
  uint64_t state_;
};

// ---- The model's calendar: days since 1970-01-01 and back (proleptic Gregorian).

constexpr int64_t kZoneOffset = 8 * 3600;
constexpr int64_t kDay = 86400;

int64_t DaysFromCivil(int64_t y, int m, int d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

std::string CivilText(int64_t days) {
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t doe = days - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t d = doy - (153 * mp + 2) / 5 + 1;
  const int64_t m = mp < 10 ? mp + 3 : mp - 9;
  const int64_t y = yoe + era * 400 + (m <= 2);
  char text[80];
  std::snprintf(text, sizeof(text), "%04" PRId64 "%02" PRId64 "%02" PRId64, y, m, d);
  return text;
}

// The local date of a bar time, or none when it is on no calendar a reader can print
// (at or above 2^63, or beyond the year 9999).
std::optional<std::string> LocalDate(uint64_t t) {
  if (t > static_cast<uint64_t>(INT64_MAX) - kZoneOffset) return std::nullopt;
  const int64_t days = (static_cast<int64_t>(t) + kZoneOffset) / kDay;
  if (days > DaysFromCivil(9999, 12, 31)) return std::nullopt;
  return CivilText(days);
}

// ---- The model of the files.

// The file forms, by their numbers.
constexpr int kBinary = 2, kXml = 3, kJson = 4;

struct Row {
  const char* type;
  const char* id;
  int seconds;
};
const Row kRows[] = {{"KLineS5", "sec5", 5}, {"KLineM1", "min1", 60},
                     {"KLineM5", "min5", 300}, {"KLineD1", "Day", 60}};

const Row* FindRow(const char* text) {
  if (text == nullptr) return nullptr;
  for (const Row& row : kRows) {
    if (std::strcmp(text, row.type) == 0 || std::strcmp(text, row.id) == 0) return &row;
  }
  return nullptr;
}

KlineData RecordAt(const std::string& bytes, size_t index) {
  KlineData bar;
  std::memcpy(&bar, bytes.data() + index * sizeof(KlineData), sizeof(bar));
  return bar;
}

std::string BytesOf(const KlineData& bar) {
  return std::string(reinterpret_cast<const char*>(&bar), sizeof(bar));
}

// Two pieces of one interval: the first one's time and open, the range over both, the
// later close, the quantities added (the integers wrap).
KlineData Merge(const KlineData& earlier, const KlineData& later) {
  KlineData merged = earlier;
  merged.h = later.h > earlier.h ? later.h : earlier.h;
  merged.l = later.l < earlier.l ? later.l : earlier.l;
  merged.c = later.c;
  merged.v = earlier.v + later.v;
  merged.to = earlier.to + later.to;
  merged.pc = static_cast<int32_t>(static_cast<uint32_t>(earlier.pc) +
                                   static_cast<uint32_t>(later.pc));
  merged.tc = static_cast<int32_t>(static_cast<uint32_t>(earlier.tc) +
                                   static_cast<uint32_t>(later.tc));
  return merged;
}

// What a binary append does to the file's bytes: a record is added behind the whole
// ones (a torn end is written over), a bar of the last record's interval is merged into
// it, and a file whose first or last record or torn start is no bar time (beyond the
// year 9999 in every zone: text, foreign data) is not touched. Returns whether the bar
// was written.
bool ApplyBinaryAppend(std::optional<std::string>* file, const KlineData& bar) {
  if (!file->has_value()) {
    *file = BytesOf(bar);
    return true;
  }
  std::string& bytes = **file;
  const size_t whole = bytes.size() / 64;
  const size_t torn = bytes.size() % 64;
  const auto plausible = [&](size_t offset) {
    uint64_t t;
    std::memcpy(&t, bytes.data() + offset, sizeof(t));
    return t < uint64_t{253402387200};  // 10000-01-02 00:00:00 UTC
  };
  if ((whole > 0 && (!plausible(0) || !plausible((whole - 1) * 64))) ||
      (torn >= 8 && !plausible(whole * 64))) {
    return false;
  }
  if (torn != 0) {
    bytes.resize(whole * 64);
    bytes += BytesOf(bar);
  } else if (whole > 0 && RecordAt(bytes, whole - 1).t == bar.t) {
    bytes.replace((whole - 1) * 64, 64, BytesOf(Merge(RecordAt(bytes, whole - 1), bar)));
  } else {
    bytes += BytesOf(bar);
  }
  return true;
}

double Printed(const char* format, double value) {
  char text[512];
  std::snprintf(text, sizeof(text), format, value);
  return std::strtod(text, nullptr);
}

// A bar as the XML form keeps it: prices with 6 significant digits, turnover with two
// decimals.
KlineData AsXmlKeepsIt(KlineData bar) {
  bar.o = Printed("%g", bar.o);
  bar.h = Printed("%g", bar.h);
  bar.l = Printed("%g", bar.l);
  bar.c = Printed("%g", bar.c);
  bar.to = Printed("%.2f", bar.to);
  return bar;
}

// ---- Random values.

double RandomDouble(Random& random) {
  const double unit = static_cast<double>(random.Next() >> 11) / 9007199254740992.0;
  const double sign = random.Percent(30) ? -1.0 : 1.0;
  switch (random.Below(7)) {
    case 0: return 3000.0 + static_cast<double>(random.Below(2000000)) / 100.0;
    case 1: return sign * unit * std::pow(10.0, static_cast<double>(random.Below(20)) - 5);
    case 2: return sign * (1.0 + unit) * std::pow(10.0, 15.0 + static_cast<double>(random.Below(285)));
    case 3: return sign * unit * 1e-300;
    case 4: {
      const std::vector<double> special{0.0, -0.0, DBL_MIN, 5e-324, 1e-5, 1234567.0,
                                        999999.5, 0.1, 1e300};
      return sign * random.Pick(special);
    }
    case 5: return sign * DBL_MAX * (random.Percent(50) ? 1.0 : unit);
    default: return sign * unit * 1e6;
  }
}

// A turnover: bounded so that the sums of a merge stay finite.
double RandomTurnover(Random& random) {
  const double value = RandomDouble(random);
  return std::fabs(value) > 1e290 ? value / 1e20 : value;
}

template <typename T>
T RandomInteger(Random& random) {
  const std::vector<uint64_t> special{0, 1, 2, 0x7fffffff, 0x80000000, 0xffffffff,
                                      uint64_t{1} << 63, ~uint64_t{0}};
  if (random.Percent(30)) return static_cast<T>(random.Pick(special));
  if (random.Percent(50)) return static_cast<T>(random.Below(1000));
  return static_cast<T>(random.Next());
}

struct Instant {
  int y, m, d;
};
// Dates around the edges of the time values: the epoch, the year 2000, the ends of 31-,
// 32- and 33-bit times, and the last days every runtime converts.
const std::vector<Instant> kBaseDays{{1970, 1, 1},  {1999, 12, 30}, {2025, 1, 2},
                                     {2038, 1, 18}, {2106, 2, 6},   {2242, 3, 14},
                                     {2999, 12, 29}};

const std::vector<std::string> kInstrumentPool{"IF2601", "rb2605", "a.b", "X_1", "m", "TA-09"};

// Query arguments that no file can answer. `unsafe` ones are refused as file names.
struct OddText {
  const char* text;
  bool unsafe;
};
const std::vector<OddText> kOddInstruments{
    {"zz9", false}, {"", false}, {nullptr, false}, {"..", true}, {"a/b", true}, {" ", true}};
const std::vector<const char*> kOddPeriods{"day", "DAY", "MIN1", "sec5 ", "KLineS",
                                           "KLineD1x", "", nullptr, "s", "5"};
const std::vector<OddText> kOddDays{{"2025-01-02", false}, {"2025012", false},
                                    {"20250102 ", false},  {"20251301", false},
                                    {"19700100", false},   {"2025/01/02", true},
                                    {"a:b", true}};

// ---- One sequence.

// What the sequences did, so that a run shows it reached the cases it is about.
struct Stats {
  uint64_t queries = 0, answered = 0, returned = 0, merged = 0, refused = 0,
           torn_overwritten = 0, faulted_written = 0, faulted_failed = 0, torn_left = 0,
           undone = 0;
};

class Sequence {
 public:
  Sequence(uint64_t seed, Stats& stats)
      : random_(seed), stats_(stats), link_(host_.callback()), xml_(), json_() {
    for (size_t i = 0; i < 2; ++i) {
      std::string id;
      do id = random_.Pick(kInstrumentPool);
      while (i == 1 && id == instruments_[0]);
      instruments_.push_back(id);
    }
    settings_.SetDataPath(dir_.path());
    const Instant base = random_.Pick(kBaseDays);
    first_day_ = DaysFromCivil(base.y, base.m, base.d);
  }

  void Run(int ops) {
    for (int op = 0; op < ops && !::testing::Test::HasFatalFailure(); ++op) {
      SCOPED_TRACE("operation " + std::to_string(op));
      const uint64_t kind = random_.Below(100);
      if (kind < 36) {
        AppendBinary();
      } else if (kind < 44) {
        AppendText(kXml);
      } else if (kind < 50) {
        AppendText(kJson);
      } else if (kind < 58) {
        Damage();
      } else {
        Query();
      }
    }
    CheckFiles();
  }

 private:
  struct Target {
    const Row* row;
    std::string instrument;
    std::string day;  // the trading day handed to the append; names the "sec5" file
  };

  std::string DayText(int64_t index) const { return CivilText(first_day_ + index); }

  std::string Path(int form, const Row& row, const std::string& instrument,
                   const std::string& day) const {
    const char* dir = form == kBinary ? "KLineBinary" : form == kXml ? "KLineXML" : "KLineJSON";
    std::string name = instrument;
    if (std::strcmp(row.id, "sec5") == 0) name += "_" + day;
    name += ".";
    name += form == kBinary ? row.id : form == kXml ? "xml" : "json";
    return JoinPath({dir_.path(), dir, row.id, name});
  }

  void Trace(const std::string& line) const {
    if (trace_) std::printf("  %s\n", line.c_str());
  }

  // The bar time of a new bar of a file whose records are `existing`.
  uint64_t RandomTime(const std::vector<KlineData>& existing, const Row& row) {
    if (!existing.empty() && random_.Percent(25)) return existing.back().t;  // merged
    if (!existing.empty() && random_.Percent(10)) return random_.Pick(existing).t;
    if (random_.Percent(3)) {
      const std::vector<uint64_t> special{0,
                                          1,
                                          28799,
                                          28800,
                                          0x7fffffff,
                                          0x80000000,
                                          0xffffffff,
                                          uint64_t{1} << 32,
                                          (uint64_t{1} << 33) - 1,
                                          uint64_t{1} << 33,
                                          uint64_t{253402387199},
                                          uint64_t{253402387200},
                                          uint64_t{1} << 40,
                                          uint64_t{INT64_MAX},
                                          uint64_t{1} << 63,
                                          ~uint64_t{0}};
      return random_.Pick(special);
    }
    const int64_t midnight = (first_day_ + static_cast<int64_t>(random_.Below(4))) * kDay -
                             kZoneOffset;
    int64_t second = static_cast<int64_t>(random_.Below(kDay / row.seconds)) * row.seconds;
    if (random_.Percent(4)) second = 0;
    if (random_.Percent(4)) second = kDay - 1;
    const int64_t t = midnight + second;
    if (t < 0 && random_.Percent(75)) return static_cast<uint64_t>(-t);
    return static_cast<uint64_t>(t);  // before 1970: a time on no calendar
  }

  KlineData RandomBar(const std::vector<KlineData>& existing, const Row& row) {
    KlineData bar;
    bar.t = RandomTime(existing, row);
    bar.o = RandomDouble(random_);
    bar.h = RandomDouble(random_);
    bar.l = RandomDouble(random_);
    bar.c = RandomDouble(random_);
    bar.v = RandomInteger<uint64_t>(random_);
    bar.to = RandomTurnover(random_);
    bar.pc = RandomInteger<int32_t>(random_);
    bar.tc = RandomInteger<int32_t>(random_);
    return bar;
  }

  // The trading day an append is filed under: the bar's own date mostly, the next day
  // (the last bar of a day), or none (the flush of an open bar without one).
  std::string AppendDay(const KlineData& bar) {
    const std::optional<std::string> date = LocalDate(bar.t);
    if (random_.Percent(6)) return "";
    if (!date || random_.Percent(8)) return DayText(static_cast<int64_t>(random_.Below(5)));
    return *date;
  }

  Target RandomTarget() {
    Target target;
    target.row = &kRows[random_.Below(4)];
    target.instrument = random_.Pick(instruments_);
    return target;
  }

  std::vector<KlineData> BinaryRecords(const std::string& path) const {
    std::vector<KlineData> records;
    const auto found = binary_.find(path);
    if (found == binary_.end() || !found->second) return records;
    for (size_t i = 0; i < found->second->size() / 64; ++i) {
      records.push_back(RecordAt(*found->second, i));
    }
    return records;
  }

  void AppendBinary() {
    Target target;
    KlineData bar;
    if (!binary_targets_.empty() && random_.Percent(60)) {  // a file written before
      target = random_.Pick(binary_targets_);
      bar = RandomBar(BinaryRecords(Path(kBinary, *target.row, target.instrument, target.day)),
                      *target.row);
    } else {
      target = RandomTarget();
      bar = RandomBar({}, *target.row);
      target.day = AppendDay(bar);
      binary_targets_.push_back(target);
    }
    const std::string path = Path(kBinary, *target.row, target.instrument, target.day);
    std::optional<std::string>& file = binary_[path];
    if (directories_.count(path) != 0) {  // a directory where the file should be
      EXPECT_FALSE(AppendKlineBinary(dir_.path(), link_, *FindPeriodConfig(target.row->id),
                                     target.instrument, target.day, bar))
          << path;
      EXPECT_TRUE(fs::is_directory(path)) << path;
      ++stats_.refused;
      host_.Clear();
      return;
    }
    const std::optional<std::string> before = file;
    const bool expected = ApplyBinaryAppend(&file, bar);
    // Some appends meet failing file calls: short writes, a full disk, I/O errors.
    const bool faults = random_.Percent(15);
    if (faults) {
      faulty_.SetRandomFaults(random_.Next(), 250000,
                              {testing::FileCall::kOpen, testing::FileCall::kRead,
                               testing::FileCall::kWrite, testing::FileCall::kSize,
                               testing::FileCall::kTruncate, testing::FileCall::kClose,
                               testing::FileCall::kRename, testing::FileCall::kRemove,
                               testing::FileCall::kCreateDirectories});
    }
    const bool by_type = random_.Percent(50);
    if (faults) ::testing::internal::CaptureStderr();  // a directory not made is diagnosed there
    const bool written =
        by_type ? AppendKlineBinary(dir_.path(), link_, std::string_view(target.row->type),
                                    target.instrument, target.day, bar, nullptr, faulty_)
                : AppendKlineBinary(dir_.path(), link_, *FindPeriodConfig(target.row->id),
                                    target.instrument, target.day, bar, nullptr, faulty_);
    if (faults) ::testing::internal::GetCapturedStderr();
    const int64_t injected = faulty_.faults_injected();
    faulty_.ClearFaults();
    Trace("binary " + path + " t=" + std::to_string(bar.t) + (written ? "" : " refused") +
          (faults ? " (" + std::to_string(injected - faults_seen_) + " faults)" : ""));
    const bool faulted = injected != faults_seen_;
    faults_seen_ = injected;
    if (!faulted) {
      EXPECT_EQ(written, expected) << path << " t=" << bar.t;
    } else if (written) {
      ++stats_.faulted_written;
      EXPECT_TRUE(expected) << path << ": written into a file that must be refused";
    } else {
      ++stats_.faulted_failed;
      file = AfterFailedAppend(path, before, bar);
    }
    if (!expected && !faulted) {
      ++stats_.refused;
    } else if (written && before && file->size() == before->size()) {
      ++stats_.merged;
    } else if (written && before && before->size() % 64 != 0) {
      ++stats_.torn_overwritten;
    }
    // What the call reported is what the file holds.
    if (file) {
      EXPECT_EQ(testing::ReadFileBytes(path), *file) << path << (written ? "" : " (failed)");
    } else {
      EXPECT_FALSE(fs::exists(path)) << path;
    }
    EXPECT_FALSE(fs::exists(path + ".undo")) << path;
    host_.Clear();
  }

  // The file after an append that failed: what it held, or, when the record's write was
  // cut short and not taken back, its whole records with the first bytes of the new
  // record behind them (a torn end the next append writes over; never a whole record). A merge that failed
  // leaves the old record, or the undo record that puts it back: it is settled here as
  // the next append would.
  std::optional<std::string> AfterFailedAppend(const std::string& path,
                                               const std::optional<std::string>& before,
                                               const KlineData& bar) {
    if (fs::exists(path + ".undo")) {
      ++stats_.undone;
      EXPECT_NE(SettleUndoRecord(DefaultFileSystem(), path), UndoSettled::kFailed) << path;
    }
    std::optional<std::string> actual;
    if (fs::exists(path)) actual = testing::ReadFileBytes(path);
    if (actual == before) return actual;
    const std::string old = before.value_or("");
    const std::string whole = old.substr(0, old.size() - old.size() % 64);
    const std::string record = BytesOf(bar);
    // The first k bytes of the record over the torn end (or behind the whole records),
    // the rest of an older torn end still behind them.
    bool torn = actual == whole;
    for (size_t k = 1; k < 64 && actual && !torn; ++k) {
      std::string cut = whole + record.substr(0, k);
      if (old.size() > cut.size()) cut += old.substr(cut.size());
      torn = *actual == cut;
    }
    EXPECT_TRUE(torn) << path << ": a failed append left " << (actual ? actual->size() : 0)
                      << " bytes, the file had " << old.size();
    if (torn) ++stats_.torn_left;
    return actual;
  }

  void AppendText(int form) {
    Target target = RandomTarget();
    const std::string probe_day = DayText(static_cast<int64_t>(random_.Below(4)));
    std::vector<KlineData>& probe =
        text_[Path(form, *target.row, target.instrument, probe_day)];
    const KlineData bar = RandomBar(probe, *target.row);
    if (probe.empty()) text_.erase(Path(form, *target.row, target.instrument, probe_day));
    target.day = std::strcmp(target.row->id, "sec5") == 0 && random_.Percent(70)
                     ? probe_day
                     : AppendDay(bar);
    const std::string path = Path(form, *target.row, target.instrument, target.day);
    std::vector<KlineData>& bars = text_[path];
    const auto keep = [form](const KlineData& b) {
      return form == kXml ? AsXmlKeepsIt(b) : b;
    };
    if (!bars.empty() && bars.back().t == bar.t) {
      bars.back() = keep(Merge(bars.back(), bar));
    } else {
      bars.push_back(keep(bar));
    }
    const PeriodConfig& row = *FindPeriodConfig(target.row->id);
    const bool written =
        form == kXml
            ? xml_.Append(dir_.path(), link_, row, target.instrument, target.day, bar)
            : json_.Append(dir_.path(), link_, row, target.instrument, target.day, bar);
    Trace(std::string(form == kXml ? "xml " : "json ") + path + " t=" +
          std::to_string(bar.t));
    EXPECT_TRUE(written) << path << ": " << ::testing::PrintToString(host_.messages());
    host_.Clear();
  }

  // Leaves a binary file as a crash or another program can.
  void Damage() {
    if (binary_.empty()) return;
    auto entry = binary_.begin();
    std::advance(entry, static_cast<long>(random_.Below(binary_.size())));
    const std::string& path = entry->first;
    std::optional<std::string>& file = entry->second;
    if (directories_.erase(path) != 0) fs::remove_all(path);
    const uint64_t kind = random_.Below(20);  // 0-5 cut, 6-11 added, 12-13 empty, 14-16 gone
    std::string what;
    if (kind <= 5 && file && !file->empty()) {
      file->resize(random_.Below(file->size()));  // cut, most often inside a record
      what = "cut to " + std::to_string(file->size());
    } else if (kind <= 11 && file) {
      const size_t extra = 1 + random_.Below(random_.Percent(30) ? 130 : 63);
      const bool zeros = random_.Percent(80);
      for (size_t i = 0; i < extra; ++i) {
        *file += zeros ? '\0' : static_cast<char>(random_.Below(256));
      }
      what = std::to_string(extra) + (zeros ? " zero bytes" : " random bytes") + " added";
    } else if (kind <= 13) {
      file = std::string();
      what = "emptied";
    } else if (kind <= 15) {
      file.reset();
      what = "removed";
    } else if (kind == 16) {
      file.reset();
      directories_.insert(path);
      what = "made a directory";
    } else {
      // Another form's content at the binary path: a text file of this system.
      std::string foreign;
      for (const auto& [text_path, bars] : text_) {
        if (!bars.empty() && random_.Percent(50)) {
          foreign = testing::ReadFileBytes(text_path);
          break;
        }
      }
      if (foreign.empty()) foreign = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";
      file = foreign;
      what = "replaced by " + std::to_string(foreign.size()) + " bytes of text";
    }
    if (file) {
      fs::create_directories(fs::path(path).parent_path());
      testing::WriteFileBytes(path, *file);
    } else {
      fs::remove(path);
      if (directories_.count(path) != 0) fs::create_directories(path);
    }
    Trace("damage " + path + ": " + what);
  }

  struct Expected {
    int32_t count = 0;
    std::vector<KlineData> records;
    std::string message;  // empty: none (no callback)
    bool message_prefix_only = false;
  };

  // What GetKlines must answer, in the order it checks.
  Expected Model(const char* instrument, bool unsafe_instrument, const char* day,
                 bool unsafe_day, const char* period, int32_t max_count, bool has_out,
                 testing::FileCall fault) const {
    Expected e;
    if (instrument == nullptr || instrument[0] == '\0' || period == nullptr ||
        period[0] == '\0') {
      e.message = msg::kGetKlinesArgsEmpty;
      return e;
    }
    const Row* row = FindRow(period);
    if (row == nullptr) {
      e.message = msg::kGetKlinesPeriodUnsupportedPrefix + std::string(period);
      return e;
    }
    const std::string day_text = day == nullptr ? "" : day;
    if (unsafe_instrument || unsafe_day) {
      e.message = msg::kUnsafeFileNamePartPrefix;
      e.message_prefix_only = true;
      return e;
    }
    if (!has_out) {
      e.message = msg::kBatchResultPointerNull;
      return e;
    }
    const std::string path = Path(kBinary, *row, instrument, day_text);
    const auto found = binary_.find(path);
    if (found == binary_.end() || !found->second || fault == testing::FileCall::kOpen) {
      e.message = msg::kGetKlinesOpenFailedPrefix + path;
      return e;
    }
    const std::string& bytes = *found->second;
    if (bytes.size() % 64 != 0 || fault == testing::FileCall::kSize) {
      e.message = msg::kGetKlinesSizeNotMultiple;
      return e;
    }
    if (bytes.empty()) {
      e.message = msg::kGetKlinesFileEmpty;
      return e;
    }
    if (fault == testing::FileCall::kRead) {
      e.message = msg::kGetKlinesReadFailed;
      return e;
    }
    std::vector<KlineData> selected;
    for (size_t i = 0; i < bytes.size() / 64; ++i) {
      const KlineData record = RecordAt(bytes, i);
      if (day_text.empty() || LocalDate(record.t) == day_text) selected.push_back(record);
    }
    if (selected.empty()) {
      e.message = msg::kGetKlinesNoMatch;
      return e;
    }
    size_t count = selected.size();
    if (max_count >= 1 && static_cast<size_t>(max_count) < count) {
      count = static_cast<size_t>(max_count);
    }
    e.records.assign(selected.end() - static_cast<long>(count), selected.end());
    e.count = static_cast<int32_t>(count);
    e.message = msg::kGetKlinesSuccessPrefix + std::to_string(count) +
                msg::kGetKlinesSuccessSuffix;
    return e;
  }

  void Query() {
    // Instrument: a recorded one mostly.
    const char* instrument = nullptr;
    bool unsafe_instrument = false;
    const char* period = nullptr;
    std::string day_storage;
    const char* day = nullptr;
    bool unsafe_day = false;
    const bool written_target = !binary_targets_.empty() && random_.Percent(50);
    if (written_target) {
      const Target& target = random_.Pick(binary_targets_);
      instrument = target.instrument.c_str();
      period = random_.Percent(50) ? target.row->id : target.row->type;
      const std::vector<KlineData> records =
          BinaryRecords(Path(kBinary, *target.row, target.instrument, target.day));
      const uint64_t how = random_.Below(10);
      const std::optional<std::string> date =
          records.empty() ? std::nullopt : LocalDate(random_.Pick(records).t);
      if (how < 2 && std::strcmp(target.row->id, "sec5") != 0) {
        day = how == 0 ? nullptr : "";
      } else if (how < 5 || !date || *date >= "30000101") {
        day_storage = target.day;
        day = day_storage.c_str();
      } else {
        day_storage = *date;
        day = day_storage.c_str();
      }
    } else if (random_.Percent(85)) {
      instrument = random_.Pick(instruments_).c_str();
    } else {
      const OddText& odd = random_.Pick(kOddInstruments);
      instrument = odd.text;
      unsafe_instrument = odd.unsafe;
    }
    if (!written_target) {
      period = random_.Percent(88) ? (random_.Percent(50) ? kRows[random_.Below(4)].id
                                                          : kRows[random_.Below(4)].type)
                                   : random_.Pick(kOddPeriods);
    }
    // Trading day: none, empty, a day of the sequence, the date of a stored record, or
    // a text in another form.
    const uint64_t day_kind = written_target ? 100 : random_.Below(100);
    if (day_kind >= 100) {
    } else if (day_kind < 15) {
      day = nullptr;
    } else if (day_kind < 25) {
      day = "";
    } else if (day_kind < 80) {
      day_storage = DayText(static_cast<int64_t>(random_.Below(6)) - 1);
      day = day_storage.c_str();
    } else if (day_kind < 92) {
      day_storage = DayOfSomeRecord();
      day = day_storage.c_str();
    } else {
      const OddText& odd = random_.Pick(kOddDays);
      day = odd.text;
      unsafe_day = odd.unsafe;
    }
    const int32_t max_count = RandomMaxCount(instrument, day, period);
    const bool has_out = !random_.Percent(2);
    const bool silent = random_.Percent(5);
    testing::FileCall fault = testing::FileCall::kCount_;
    if (random_.Percent(8)) {
      const std::vector<testing::FileCall> calls{testing::FileCall::kOpen,
                                                 testing::FileCall::kSize,
                                                 testing::FileCall::kRead};
      fault = random_.Pick(calls);
      testing::FaultRule rule;
      rule.call = fault;
      rule.fault = fault == testing::FileCall::kOpen
                       ? random_.Pick(std::vector<testing::Fault>{
                             testing::Fault::kNotFound, testing::Fault::kAccessDenied,
                             testing::Fault::kSharingViolation})
                       : testing::Fault::kIoError;
      faulty_.AddRule(rule);
    }

    const Expected expected = Model(instrument, unsafe_instrument, day, unsafe_day, period,
                                    max_count, has_out, fault);
    const auto shown = [](const char* text) {
      return text == nullptr ? std::string("(none)") : "\"" + std::string(text) + "\"";
    };
    const std::string call = "GetKlines(" + shown(instrument) + ", " + shown(day) + ", " +
                             shown(period) + ", " + std::to_string(max_count) +
                             (has_out ? "" : ", no result pointer") +
                             (fault != testing::FileCall::kCount_
                                  ? std::string(", failing ") + testing::FileCallName(fault)
                                  : "") +
                             (silent ? ", no callback" : "") + ")";
    Trace(call + " -> " + std::to_string(expected.count));
    SCOPED_TRACE(call);

    host_.Clear();
    HostLink silent_link;
    KlineData* out = reinterpret_cast<KlineData*>(&host_);  // must be set to none
    const int32_t count = GetKlines(settings_, silent ? silent_link : link_, instrument, day,
                                    period, max_count, has_out ? &out : nullptr, faulty_);
    faulty_.ClearFaults();
    EXPECT_EQ(count, expected.count);
    ++stats_.queries;
    if (expected.count > 0) ++stats_.answered;
    stats_.returned += static_cast<uint64_t>(expected.count);
    if (has_out) {
      if (count > 0) {
        ASSERT_NE(out, nullptr);
        ASSERT_EQ(static_cast<size_t>(count), expected.records.size());
        for (size_t i = 0; i < expected.records.size(); ++i) {
          EXPECT_EQ(BytesOf(out[i]), BytesOf(expected.records[i]))
              << "record " << i << ": t " << out[i].t << ", expected t "
              << expected.records[i].t;
        }
        ReleaseHostMemory(out);
      } else {
        EXPECT_EQ(out, nullptr);
      }
    }
    const std::vector<std::string> messages = host_.messages();
    if (silent) {
      EXPECT_TRUE(host_.events().empty());
    } else if (expected.message_prefix_only) {
      ASSERT_EQ(messages.size(), 1u);
      EXPECT_EQ(messages[0].rfind(expected.message, 0), 0u) << messages[0];
    } else {
      EXPECT_EQ(messages, std::vector<std::string>{expected.message});
    }
    // A read changes nothing.
    if (instrument != nullptr && !unsafe_instrument && !unsafe_day && FindRow(period)) {
      const std::string path =
          Path(kBinary, *FindRow(period), instrument, day == nullptr ? "" : day);
      const auto found = binary_.find(path);
      if (found != binary_.end() && found->second) {
        EXPECT_EQ(testing::ReadFileBytes(path), *found->second) << path;
      } else {
        EXPECT_EQ(fs::exists(path), directories_.count(path) != 0) << path;
      }
    }
  }

  std::string DayOfSomeRecord() {
    std::vector<std::string> days;
    for (const auto& [path, file] : binary_) {
      if (!file) continue;
      for (size_t i = 0; i < file->size() / 64; ++i) {
        const std::optional<std::string> date = LocalDate(RecordAt(*file, i).t);
        // Beyond the year 3000 some runtimes convert no time.
        if (date && *date < "30000101") days.push_back(*date);
      }
    }
    return days.empty() ? DayText(0) : random_.Pick(days);
  }

  // The boundaries of the count: none, one, around the number of records selected,
  // and the ends of the range.
  int32_t RandomMaxCount(const char* instrument, const char* day, const char* period) {
    int32_t selected = 0;
    if (instrument != nullptr && FindRow(period) != nullptr) {
      const std::string day_text = day == nullptr ? "" : day;
      for (const KlineData& record :
           BinaryRecords(Path(kBinary, *FindRow(period), instrument, day_text))) {
        if (day_text.empty() || LocalDate(record.t) == day_text) ++selected;
      }
    }
    const std::vector<int32_t> choices{INT32_MIN, -1, 0, 1, 2, selected - 1, selected,
                                       selected + 1, INT32_MAX,
                                       static_cast<int32_t>(random_.Below(40))};
    return random_.Pick(choices);
  }

  // Every file is what the model says, and no side file stays behind.
  void CheckFiles() {
    for (const auto& [path, file] : binary_) {
      if (file) {
        EXPECT_EQ(testing::ReadFileBytes(path), *file) << path;
      } else {
        EXPECT_EQ(fs::is_directory(path), directories_.count(path) != 0) << path;
        EXPECT_FALSE(fs::is_regular_file(path)) << path;
      }
    }
    for (const auto& [path, bars] : text_) {
      bool well_formed = true;
      std::string problem;
      const int form = path.ends_with(".xml") ? kXml : kJson;
      const std::vector<KlineData> read = testing::ReadBarFile(form, path, &well_formed, &problem);
      EXPECT_TRUE(well_formed) << problem;
      ASSERT_EQ(read.size(), bars.size()) << path;
      for (size_t i = 0; i < bars.size(); ++i) {
        EXPECT_EQ(BytesOf(read[i]), BytesOf(bars[i]))
            << path << " bar " << i << " t " << bars[i].t << ": o " << read[i].o << "/"
            << bars[i].o << " to " << read[i].to << "/" << bars[i].to;
      }
    }
    for (const auto& entry : fs::recursive_directory_iterator(dir_.path())) {
      if (!entry.is_regular_file()) continue;
      const std::string path = entry.path().string();
      EXPECT_TRUE(binary_.count(path) != 0 || text_.count(path) != 0) << "stray file " << path;
    }
  }

  Random random_;
  Stats& stats_;
  testing::TempDir dir_;
  testing::RecordingHost host_;
  HostLink link_;
  SessionSettings settings_;
  testing::FaultyFileSystem faulty_;
  KlineXmlAppender xml_;
  KlineJsonAppender json_;
  std::vector<std::string> instruments_;
  std::vector<Target> binary_targets_;
  int64_t faults_seen_ = 0;
  int64_t first_day_ = 0;
  // Binary files by path: none when the file must not exist.
  std::map<std::string, std::optional<std::string>> binary_;
  // Paths of binary files where a directory stands instead.
  std::set<std::string> directories_;
  // XML and JSON files by path: their bars as a reader gets them back.
  std::map<std::string, std::vector<KlineData>> text_;
  bool trace_ = EnvNumber("TORVA_KLINES_TRACE", 0) != 0;
};

TEST(GetKlinesModelTest, RandomFilesAndQueriesAnswerAsTheModelSays) {
  std::tm tm{};
  ASSERT_TRUE(platform::LocalTimeOf(0, &tm));
  ASSERT_EQ(tm.tm_hour, 8) << "the model's calendar is UTC+8: run with TZ=CST-8";
  const uint64_t only = EnvNumber("TORVA_KLINES_SEED", 0);
  const uint64_t base = EnvNumber("TORVA_KLINES_BASE", 1);
  const uint64_t sequences = only != 0 ? 1 : EnvNumber("TORVA_KLINES_SEQUENCES", 50);
  const int ops = static_cast<int>(EnvNumber("TORVA_KLINES_OPS", 200));
  Stats stats;
  for (uint64_t i = 0; i < sequences; ++i) {
    const uint64_t seed = only != 0 ? only : base + i;
    SCOPED_TRACE("seed " + std::to_string(seed) + ", replay with TORVA_KLINES_SEED=" +
                 std::to_string(seed) + " TORVA_KLINES_OPS=" + std::to_string(ops));
    Sequence(seed, stats).Run(ops);
    if (::testing::Test::HasFailure()) {
      std::printf("klines model: seed %llu failed\n", static_cast<unsigned long long>(seed));
      return;
    }
  }
  std::printf(
      "klines model: %llu sequences of %d operations held: %llu reads (%llu answered, %llu "
      "bars), %llu merges, %llu torn ends written over, %llu appends refused; under faults "
      "%llu appends written, %llu failed (%llu torn ends left, %llu undo records)\n",
      static_cast<unsigned long long>(sequences), ops,
      static_cast<unsigned long long>(stats.queries),
      static_cast<unsigned long long>(stats.answered),
      static_cast<unsigned long long>(stats.returned),
      static_cast<unsigned long long>(stats.merged),
      static_cast<unsigned long long>(stats.torn_overwritten),
      static_cast<unsigned long long>(stats.refused),
      static_cast<unsigned long long>(stats.faulted_written),
      static_cast<unsigned long long>(stats.faulted_failed),
      static_cast<unsigned long long>(stats.torn_left),
      static_cast<unsigned long long>(stats.undone));
}

}  // namespace
}  // namespace torva
