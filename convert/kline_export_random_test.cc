// Seeded random bar exports against a small model of the file each must leave: random
// bar arrays (bars over several days, prices that need the exponent form, the absent-
// price marker, times without a calendar date) exported in every form, with every
// period name and refused modes, answered Yes or No, into an empty folder and over
// what earlier exports, a crash (a torn file, the undo record of a merge cut short) or
// another program left. After each export the file is read back as its next writer
// finds it (that writer first settles an undo record left beside it) and sometimes a
// live append follows, which must add its bar behind the exported ones.
//
// A failing run names its seed; TORVA_EXPORT_SEED=<seed> replays that one alone, and
// TORVA_EXPORT_SEEDS=<n> runs seeds 1 to n (the test command runs 150).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "bars/kline_binary_file.h"
#include "bars/kline_json_file.h"
#include "bars/kline_xml_file.h"
#include "bars/period_table.h"
#include "convert/kline_export.h"
#include "convert/testing/seeded_runs.h"
#include "convert/testing/tdx_fixture.h"
#include "core/messages.h"
#include "core/testing/faulty_file_system.h"
#include "core/undoable_overwrite.h"
#include "platform/platform.h"
#include "testing/recording_host.h"
#include "testing/temp_dir.h"

namespace torva {
namespace {

struct Period {
  const char* name;  // as passed
  const char* id;    // directory; null: not in the table
};
const Period kPeriods[] = {{"sec5", "sec5"},    {"KLineS5", "sec5"}, {"min1", "min1"},
                           {"KLineM1", "min1"}, {"min5", "min5"},    {"KLineM5", "min5"},
                           {"Day", "Day"},      {"KLineD1", "Day"},  {"MIN1", nullptr},
                           {"min15", nullptr}};

// ---- The model ------------------------------------------------------------------

// The local calendar date of a bar time; times that have none are labelled "00000000".
std::string DateLabel(uint64_t t) {
  if (t > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) / 2) return "00000000";
  const std::time_t time = static_cast<std::time_t>(t);
  const std::tm* local = std::localtime(&time);
  if (local == nullptr) return "00000000";
  char text[32];
  std::snprintf(text, sizeof(text), "%04d%02d%02d", local->tm_year + 1900, local->tm_mon + 1,
                local->tm_mday);
  return text;
}

std::string Format(const char* format, double value) {
  char text[512];
  std::snprintf(text, sizeof(text), format, value);
  return text;
}

std::string XmlBlock(const KlineData& bar) {
  return "    <K>\r\n      <t>" + std::to_string(bar.t) + "</t>\r\n      <o>" +
         Format("%g", bar.o) + "</o>\r\n      <h>" + Format("%g", bar.h) + "</h>\r\n      <l>" +
         Format("%g", bar.l) + "</l>\r\n      <c>" + Format("%g", bar.c) + "</c>\r\n      <v>" +
         std::to_string(bar.v) + "</v>\r\n      <to>" + Format("%.2f", bar.to) +
         "</to>\r\n      <pc>" + std::to_string(bar.pc) + "</pc>\r\n      <tc>" +
         std::to_string(bar.tc) + "</tc>\r\n    </K>\r\n";
}

std::string XmlHeader(const std::string& instrument, const std::string& type, int64_t now) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<KlineData instrumentID=\"" + instrument +
         "\" type=\"" + type + "\" createTime=\"" + std::to_string(now) + "\">\r\n";
}

std::string ModelXml(const std::string& instrument, const std::string& period, int64_t now,
                     const std::vector<KlineData>& bars) {
  std::string text = XmlHeader(instrument, period, now) + "  <TradingDay day=\"" +
                     DateLabel(bars[0].t) + "\">\r\n";
  for (const KlineData& bar : bars) text += XmlBlock(bar);
  return text + "  </TradingDay>\r\n</KlineData>\r\n";
}

nlohmann::json JsonBar(const KlineData& bar, const std::string& day) {
  nlohmann::json object;
  object["C"] = bar.c;
  object["H"] = bar.h;
  object["L"] = bar.l;
  object["O"] = bar.o;
  object["Pc"] = bar.pc;
  object["T"] = bar.t;
  object["Tc"] = bar.tc;
  object["Td"] = day;
  object["To"] = bar.to;
  object["V"] = bar.v;
  return object;
}

std::string DocumentBytes(const nlohmann::json& document) {
  const std::string lf = document.dump(4);
  std::string text;
  for (const char c : lf) {
    if (c == '\n') text += '\r';
    text += c;
  }
  return text + "\r\n";
}

nlohmann::json ModelJson(const std::string& instrument, const std::string& period, int64_t now,
                         const std::vector<KlineData>& bars) {
  nlohmann::json document;
  document["createTime"] = now;
  document["instrumentID"] = instrument;
  document["klines"] = nlohmann::json::array();
  for (const KlineData& bar : bars) document["klines"].push_back(JsonBar(bar, DateLabel(bar.t)));
  document["type"] = period;
  return document;
}

// ---- The generator --------------------------------------------------------------

class ExportGenerator {
 public:
  explicit ExportGenerator(uint64_t seed) : random_(seed) {}
  int Uniform(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
  bool Chance(int percent) { return Uniform(1, 100) <= percent; }

  double Price() {
    switch (Uniform(0, 12)) {
      case 0: return std::numeric_limits<double>::max();  // the feed's absent price
      case 1: return 1234567.0 + Uniform(0, 99);          // exponent form
      case 2: return 0.00001 * Uniform(1, 9);             // small exponent form
      case 3: return 0;
      case 4: return -0.5 * Uniform(1, 9);
      default: return 3500 + 0.25 * Uniform(-400, 400);
    }
  }

  std::vector<KlineData> Bars() {
    const int count = Chance(20) ? Uniform(1, 3) : Uniform(4, 200);
    // Minute bars from a random day on, now and then jumping a day ahead.
    uint64_t t = static_cast<uint64_t>(
        platform::MakeLocalTime(2025, Uniform(1, 12), Uniform(1, 28), 9, 0, 0));
    std::vector<KlineData> bars;
    for (int i = 0; i < count; ++i) {
      t += Chance(3) ? 86400 : static_cast<uint64_t>(60 * Uniform(1, 5));
      KlineData bar{};
      bar.t = t;
      if (Chance(1)) bar.t = Chance(50) ? std::numeric_limits<uint64_t>::max() : uint64_t{1} << 62;
      bar.o = Price();
      bar.h = Price();
      bar.l = Price();
      bar.c = Price();
      bar.v = Chance(2) ? std::numeric_limits<uint64_t>::max()
                        : static_cast<uint64_t>(Uniform(0, 9999));
      bar.to = Chance(10) ? -1234.5 * Uniform(0, 9) : 0.005 * Uniform(0, 100000000);
      bar.pc = Uniform(-100000, 100000);
      bar.tc = Chance(5) ? 8088 : Uniform(0, 500);
      bars.push_back(bar);
    }
    return bars;
  }

 private:
  std::mt19937_64 random_;
};

// ---- The test ---------------------------------------------------------------------

std::string Sep() { return std::string(1, platform::PathSeparator()); }

std::string TargetPath(const std::string& root, int32_t mode, const std::string& instrument,
                       const char* id) {
  const char* top = mode == 2 ? "KLineBinary" : mode == 3 ? "KLineXML" : "KLineJSON";
  const bool sec5 = std::strcmp(id, "sec5") == 0;
  const std::string extension = mode == 2 ? id : mode == 3 ? "xml" : "json";
  return root + Sep() + top + Sep() + id + Sep() + instrument + (sec5 ? "_." : ".") + extension;
}

void ExpectSameBytes(const std::string& got, const std::string& expected, const char* what) {
  if (got == expected) return;
  size_t at = 0;
  while (at < got.size() && at < expected.size() && got[at] == expected[at]) ++at;
  const size_t from = at > 60 ? at - 60 : 0;
  ADD_FAILURE() << what << ": the file (" << got.size() << " bytes) differs from the model ("
                << expected.size() << " bytes) at byte " << at << ":\n"
                << ::testing::PrintToString(got.substr(from, 160)) << "\nexpected\n"
                << ::testing::PrintToString(expected.substr(from, 160));
}

// Leaves at `path` what may lie there before an export. False when the export is
// bound to fail to open the file (a directory in its place).
bool PrepareTarget(ExportGenerator& gen, const std::string& path, std::string* trace) {
  std::string content = std::filesystem::is_regular_file(path) ? testing::ReadFileBytes(path) : "";
  const int roll = gen.Uniform(1, 100);
  if (roll <= 35) return true;  // as the last export left it, or none
  if (roll <= 50) {
    if (content.empty()) return true;
    // A write cut short by a crash.
    content.resize(static_cast<size_t>(gen.Uniform(0, static_cast<int>(content.size()) - 1)));
    *trace += " torn";
  } else if (roll <= 60) {
    content = std::string(static_cast<size_t>(gen.Uniform(1, 3000)), '\x7f');
    *trace += " foreign";
  } else if (roll <= 85) {
    // A merge into the end cut short: an undo record that still applies to the file.
    if (content.empty()) content = std::string(64 * static_cast<size_t>(gen.Uniform(1, 3)), 'k');
    const int64_t offset = gen.Chance(50) ? 0 : static_cast<int64_t>(content.size()) - 1;
    UndoRecord undo;
    undo.offset = offset;
    undo.context_digest = testing::UndoContextDigest(content, offset);
    undo.old_end = "old bytes of an earlier write";
    EXPECT_TRUE(testing::WriteFileBytes(UndoRecordPath(path), EncodeUndoRecord(undo)));
    *trace += " undo@" + std::to_string(offset);
  } else if (roll <= 92) {
    EXPECT_TRUE(testing::WriteFileBytes(path + ".tmp", "{ a side file"));
    *trace += " tmp";
    return true;
  } else {
    std::filesystem::remove(path);
    std::filesystem::create_directories(path);
    *trace += " directory";
    return false;
  }
  EXPECT_TRUE(testing::WriteFileBytes(path, content));
  return true;
}

TEST(KlineExportRandomTest, ExportsLeaveTheModelsFiles) {
  int failing_seeds = 0;
  for (const uint64_t seed : testing::SeedsToRun("TORVA_EXPORT_SEED", "TORVA_EXPORT_SEEDS", 150)) {
    const int failures_before = testing::FailuresSoFar();
    const auto seed_failed = [&] { return testing::FailuresSoFar() > failures_before; };
    testing::TempDir dir;
    SessionSettings settings;
    settings.SetDataPath(dir.path());
    testing::RecordingHost host;
    HostLink link{host.callback()};
    ExportGenerator gen(seed);
    bool answer = true;
    int64_t now = 0;
    platform::Hooks hooks;
    hooks.ask_yes_no = [&answer](const char*, const char*) { return answer; };
    hooks.system_time_100ns = [&now] { return now * 10'000'000; };
    platform::SetHooks(hooks);
    struct HooksReset {
      ~HooksReset() { platform::ResetHooks(); }
    } hooks_reset;
    KlineXmlAppender xml_appender;
    KlineJsonAppender json_appender;
    const std::string instrument = gen.Chance(50) ? "rb2510" : "IF2503";
    std::string trace;

    const int exports = gen.Uniform(1, 5);
    for (int call = 0; call < exports; ++call) {
      const Period& period = kPeriods[gen.Uniform(0, static_cast<int>(std::size(kPeriods)) - 1)];
      static const int32_t kModes[] = {2, 3, 4, 2, 3, 4, 2, 3, 4, 1, 0, 5, 7, -1};
      const int32_t mode = kModes[gen.Uniform(0, static_cast<int>(std::size(kModes)) - 1)];
      answer = !gen.Chance(8);
      now = 1739000000 + gen.Uniform(0, 1000000);
      const std::vector<KlineData> bars = gen.Bars();
      trace += " | " + std::string(period.name) + " mode " + std::to_string(mode) +
               (answer ? "" : " no") + " " + std::to_string(bars.size()) + " bars";
      const bool valid = answer && mode >= 2 && mode <= 4 && period.id != nullptr;
      std::string path;
      bool openable = true;
      if (mode >= 2 && mode <= 4 && period.id != nullptr) {
        path = TargetPath(dir.path(), mode, instrument, period.id);
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        openable = PrepareTarget(gen, path, &trace);
      }
      SCOPED_TRACE("seed " + std::to_string(seed) + ":" + trace +
                   " (replay: TORVA_EXPORT_SEED=" + std::to_string(seed) + ")");
      const bool existed = !path.empty() && std::filesystem::is_regular_file(path);
      const std::string before = existed ? testing::ReadFileBytes(path) : "";
      // The same once the undo record beside it is settled (worked out on a copy).
      std::string before_settled = before;
      if (existed && std::filesystem::exists(UndoRecordPath(path))) {
        const std::string copy = path + ".copy";
        ASSERT_TRUE(testing::WriteFileBytes(copy, before));
        ASSERT_TRUE(testing::WriteFileBytes(UndoRecordPath(copy),
                                            testing::ReadFileBytes(UndoRecordPath(path))));
        EXPECT_NE(SettleUndoRecord(DefaultFileSystem(), copy), UndoSettled::kFailed);
        before_settled = testing::ReadFileBytes(copy);
        std::filesystem::remove(copy);
      }
      // Now and then one call on the file (or its undo record) fails.
      testing::FaultyFileSystem files;
      if (valid && openable && gen.Chance(30)) {
        static const testing::FileCall kCalls[] = {
            testing::FileCall::kOpen,  testing::FileCall::kRead,   testing::FileCall::kWrite,
            testing::FileCall::kWrite, testing::FileCall::kWrite,  testing::FileCall::kClose,
            testing::FileCall::kClose, testing::FileCall::kRemove, testing::FileCall::kSize};
        testing::FaultRule rule;
        rule.call = kCalls[gen.Uniform(0, static_cast<int>(std::size(kCalls)) - 1)];
        rule.fault = rule.call != testing::FileCall::kWrite ? testing::Fault::kIoError
                     : gen.Chance(50)                       ? testing::Fault::kShortWrite
                                                            : testing::Fault::kDiskFull;
        rule.short_bytes = static_cast<size_t>(gen.Uniform(1, 5000));
        rule.path_matches = [path](const std::string& p) {
          return p == path || p == UndoRecordPath(path);
        };
        files.AddRule(rule);
      }
      host.Clear();
      const bool written = TdxKlineWriteFile(settings, link, instrument, period.name, bars.data(),
                                             static_cast<int32_t>(bars.size()), mode, files);
      const auto messages = host.messages();
      ASSERT_EQ(messages.size(), 1u);
      const char* form = mode == 2   ? msg::kExportFormBinary
                         : mode == 3 ? msg::kExportFormXml
                                     : msg::kExportFormJson;
      const char* open_failed = mode == 2   ? msg::kExportBinaryOpenFailedPrefix
                                : mode == 3 ? msg::kExportXmlOpenFailedPrefix
                                            : msg::kExportJsonOpenFailedPrefix;
      if (files.faults_injected() > 0 && !written) {
        // A failure is reported as one; one before the file was opened leaves it as it
        // was. (What a failed write leaves of the old content is not kept: there is no
        // backup.)
        SCOPED_TRACE("faults: " + ::testing::PrintToString(files.journal()));
        trace += " fault";
        if (messages[0] == open_failed + path) {
          EXPECT_EQ(std::filesystem::is_regular_file(path), existed);
          EXPECT_NE(SettleUndoRecord(DefaultFileSystem(), path), UndoSettled::kFailed);
          if (existed) {
            EXPECT_TRUE(testing::ReadFileBytes(path) == before_settled) << "file touched";
          }
        } else {
          EXPECT_EQ(messages[0], std::string(msg::kExportWriteFailedPrefix) + form +
                                     msg::kExportWriteFailedFileSep + path);
        }
        if (seed_failed()) break;
        continue;
      }
      if (!valid || !openable) {
        EXPECT_FALSE(written);
        if (!path.empty()) {
          EXPECT_EQ(std::filesystem::is_regular_file(path), existed);
          if (existed) {
            EXPECT_TRUE(testing::ReadFileBytes(path) == before) << "file touched";
          }
        }
        std::string reason;
        if (!answer) {
          reason = msg::kExportCancelled;
        } else if (mode == 1) {
          reason = msg::kExportNoCacheModeUnsupported;
        } else if (mode < 2 || mode > 4) {
          reason = msg::kExportModeUnsupported;
        } else if (period.id == nullptr) {
          reason = std::string(msg::kExportPeriodNotFoundPrefix) + period.name;
        } else {
          reason = open_failed + path;
        }
        EXPECT_EQ(messages[0], reason);
        if (!openable) std::filesystem::remove_all(path);
        if (seed_failed()) break;
        continue;
      }
      ASSERT_TRUE(written) << messages[0];
      EXPECT_EQ(messages[0], std::string(msg::kBarsWrittenPrefix) + std::to_string(bars.size()) +
                                 msg::kExportWrittenFormSep + form + msg::kExportWrittenFileSep +
                                 path);
      // The file as its next writer finds it.
      EXPECT_NE(SettleUndoRecord(DefaultFileSystem(), path), UndoSettled::kFailed);
      std::string expected;
      nlohmann::json document;
      if (mode == 2) {
        expected.assign(reinterpret_cast<const char*>(bars.data()),
                        bars.size() * sizeof(KlineData));
      } else if (mode == 3) {
        expected = ModelXml(instrument, period.name, now, bars);
      } else {
        document = ModelJson(instrument, period.name, now, bars);
        expected = DocumentBytes(document);
      }
      ExpectSameBytes(testing::ReadFileBytes(path), expected, "export");
      if (mode == 2) {
        ExpectSameBytes(testing::BarsReadBack(settings, instrument, period.name), expected,
                        "export read back");
      }

      if (seed_failed()) break;
      // (A file whose first or last bar has no calendar time is not one the live
      // writers add to.)
      const bool plausible = std::all_of(bars.begin(), bars.end(), [](const KlineData& bar) {
        return bar.t < (uint64_t{1} << 33);
      });
      if (!plausible || !gen.Chance(30)) continue;
      // The live engine goes on with the file: its bar lands behind the exported ones.
      const PeriodConfig* row = FindPeriodConfig(period.name);
      ASSERT_NE(row, nullptr);
      KlineData live = bars.back();
      live.t = bars.back().t + 3600;
      live.o = 3600.5;
      // (The "sec5" file of the export is the one whose name has an empty trading-day field.)
      const std::string day = std::strcmp(period.id, "sec5") == 0 ? "" : "20990101";
      trace += " +live";
      host.Clear();
      bool appended = false;
      if (mode == 2) {
        appended = AppendKlineBinary(settings.DataPath(), link, *row, instrument, day, live);
        expected.append(reinterpret_cast<const char*>(&live), sizeof(live));
      } else if (mode == 3) {
        appended = xml_appender.Append(settings.DataPath(), link, *row, instrument, day, live);
        expected += "  <TradingDay day=\"" + day + "\">\r\n" + XmlBlock(live) + "</KlineData>\r\n";
      } else {
        appended = json_appender.Append(settings.DataPath(), link, *row, instrument, day, live);
        document["klines"].push_back(JsonBar(live, day));
        expected = DocumentBytes(document);
      }
      EXPECT_TRUE(appended);
      EXPECT_EQ(host.messages(), std::vector<std::string>{});
      ExpectSameBytes(testing::ReadFileBytes(path), expected, "live append after the export");
      if (seed_failed()) break;
    }
    if (seed_failed() && ++failing_seeds == testing::kFailingSeedsShown) return;
  }
}

}  // namespace
}  // namespace torva
