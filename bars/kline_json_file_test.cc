#include "bars/kline_json_file.h"

#include <cstdio>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "bars/kline_json_text.h"
#include "bars/testing/bar_fixtures.h"
#include "platform/platform.h"
#include "platform/process.h"
#include "core/messages.h"
#include "core/testing/faulty_file_system.h"
#include "testing/recording_host.h"
#include "testing/temp_dir.h"

namespace torva {
namespace {

using nlohmann::json;
using testing::JoinPath;

constexpr int64_t kNow = 1735693200;

std::string CrLf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// The whole-document procedure: parse, add the bar, print with an indentation of 4.
// None when the bar is dropped (the content does not parse or is not an object).
std::optional<std::string> ReferenceAppend(const std::string* content, const char* type,
                                           const std::string& day, const KlineData& bar) {
  json document;
  if (content != nullptr) {
    document = json::parse(*content, nullptr, false);
    if (document.is_discarded() || !document.is_object()) return std::nullopt;
  } else {
    document = {{"instrumentID", "I"}, {"type", type}, {"createTime", kNow},
                {"klines", json::array()}};
  }
  document["klines"].push_back({{"T", bar.t}, {"O", bar.o}, {"H", bar.h}, {"L", bar.l},
                                {"C", bar.c}, {"V", bar.v}, {"To", bar.to}, {"Pc", bar.pc},
                                {"Tc", bar.tc}, {"Td", day}});
  return CrLf(document.dump(4)) + "\r\n";
}

class KlineJsonFileTest : public ::testing::Test {
 protected:
  KlineJsonFileTest() : link_(host_.callback()) {
    platform::Hooks hooks;
    hooks.system_time_100ns = [] { return kNow * 10'000'000; };
    platform::SetHooks(hooks);
    path_ = JoinPath({dir_.path(), "KLineJSON", "min1", "I.json"});
  }
  ~KlineJsonFileTest() override { platform::ResetHooks(); }

  bool Append(KlineJsonAppender& appender, const KlineData& bar, const std::string& day = "D") {
    return appender.Append(dir_.path(), link_, row_, "I", day, bar);
  }
  std::string Content() const { return testing::ReadFileBytes(path_); }

  testing::TempDir dir_;
  testing::RecordingHost host_;
  HostLink link_;
  const PeriodConfig& row_ = *FindPeriodConfig("min1");
  std::string path_;
  KlineJsonAppender appender_;
};

TEST_F(KlineJsonFileTest, NewFileBytes) {
  KlineData bar{};
  bar.t = 1735693200;
  bar.o = 3500;
  bar.h = 3501.5;
  bar.l = 0.1;
  bar.c = 1e21;
  bar.v = 12;
  bar.to = 1234.5;
  bar.pc = -3;
  bar.tc = 7;
  ASSERT_TRUE(Append(appender_, bar, "20250102"));
  EXPECT_EQ(Content(),
            "{\r\n"
            "    \"createTime\": 1735693200,\r\n"
            "    \"instrumentID\": \"I\",\r\n"
            "    \"klines\": [\r\n"
            "        {\r\n"
            "            \"C\": 1e+21,\r\n"
            "            \"H\": 3501.5,\r\n"
            "            \"L\": 0.1,\r\n"
            "            \"O\": 3500.0,\r\n"
            "            \"Pc\": -3,\r\n"
            "            \"T\": 1735693200,\r\n"
            "            \"Tc\": 7,\r\n"
            "            \"Td\": \"20250102\",\r\n"
            "            \"To\": 1234.5,\r\n"
            "            \"V\": 12\r\n"
            "        }\r\n"
            "    ],\r\n"
            "    \"type\": \"KLineM1\"\r\n"
            "}\r\n");
  EXPECT_TRUE(host_.events().empty());
  EXPECT_FALSE(testing::FileExists(path_ + ".tmp"));
}

TEST_F(KlineJsonFileTest, SameBytesAsTheWholeDocumentProcedureAlsoAfterForeignChanges) {
  std::mt19937 random(11);
  for (int i = 0; i < 300; ++i) {
    if (testing::FileExists(path_) && random() % 8 == 0) {
      json document = json::parse(Content());
      std::string changed;
      switch (random() % 6) {
        case 0: changed = document.dump(); break;  // compact
        case 1: document["zz"] = 1; changed = CrLf(document.dump(4)) + "\r\n"; break;
        case 2: document["aa"] = {1, 2}; changed = document.dump(2); break;
        case 3: document["klines"].back()["O"] = 1.25; changed = CrLf(document.dump(4)) + "\r\n"; break;
        case 4: document.erase("klines"); changed = document.dump(4); break;
        case 5: changed = "{\"type\":7,\"klines\":[1,\"x\",{}]}  \n"; break;
      }
      testing::WriteFileBytes(path_, changed);
    }
    const bool exists = testing::FileExists(path_);
    const std::string before = Content();
    const KlineData bar = testing::SampleBar(i);
    const std::string day = i % 3 == 0 ? "20250102" : "20250103";
    const std::optional<std::string> expected = ReferenceAppend(exists ? &before : nullptr,
                                                                "KLineM1", day, bar);
    ASSERT_TRUE(expected.has_value());
    ASSERT_TRUE(Append(appender_, bar, day)) << i;
    ASSERT_EQ(Content(), *expected) << "append " << i;
  }
  EXPECT_TRUE(host_.events().empty());
}

TEST_F(KlineJsonFileTest, EmptyFileIsNeverOverwritten) {
  ASSERT_TRUE(platform::CreateDirectoryChain(JoinPath({dir_.path(), "KLineJSON", "min1"})));
  testing::WriteFileBytes(path_, "");
  for (int i = 0; i < 2; ++i) {
    host_.Clear();
    EXPECT_FALSE(Append(appender_, testing::SampleBar(i)));
    ASSERT_EQ(host_.messages().size(), 1u);
    EXPECT_EQ(host_.messages()[0].rfind(msg::kBarJsonReadFailedPrefix + std::string("[json.exception.parse_error.101]"), 0), 0u)
        << host_.messages()[0];
    EXPECT_EQ(Content(), "");
  }
}

TEST_F(KlineJsonFileTest, DocumentsOfAnotherShapeAreNeverOverwritten) {
  ASSERT_TRUE(platform::CreateDirectoryChain(JoinPath({dir_.path(), "KLineJSON", "min1"})));
  for (const char* content : {"[]", "5", "\"text\"", "null", "{\"klines\": 5}",
                              "{\"klines\": {}}"}) {
    testing::WriteFileBytes(path_, content);
    host_.Clear();
    EXPECT_FALSE(Append(appender_, testing::SampleBar(1)));
    EXPECT_EQ(host_.messages(),
              std::vector<std::string>{std::string(msg::kBarJsonBadDocumentPrefix) + path_})
        << content;
    EXPECT_EQ(Content(), content);
  }
  // A "klines" of null is extended like a missing one.
  testing::WriteFileBytes(path_, "{\"klines\": null}");
  const std::string before = Content();
  EXPECT_TRUE(Append(appender_, testing::SampleBar(1)));
  EXPECT_EQ(Content(), *ReferenceAppend(&before, "KLineM1", "D", testing::SampleBar(1)));
}

TEST_F(KlineJsonFileTest, UnreadableFileIsReported) {
  ASSERT_TRUE(platform::CreateDirectoryChain(path_));  // a directory in the file's place
  EXPECT_FALSE(Append(appender_, testing::SampleBar(1)));
  EXPECT_EQ(host_.messages(),
            std::vector<std::string>{std::string(msg::kBarJsonUnreadablePrefix) + path_});
}

TEST_F(KlineJsonFileTest, TornTailsOfAnInPlaceAppendAreRepaired) {
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(Append(appender_, testing::SampleBar(i)));
  const std::string valid = Content();
  const std::string closing = OwnTextAfterLastBar("KLineM1");
  const size_t bar_end = valid.size() - closing.size();
  const std::string tail = ",\r\n" + NestedBarText(testing::SampleBar(3), "D") + closing;
  std::vector<std::string> torn_files;
  for (size_t k = 1; k < tail.size(); ++k) {
    std::string torn = valid.substr(0, bar_end) + tail.substr(0, k);
    if (bar_end + k < valid.size()) torn += valid.substr(bar_end + k);
    torn_files.push_back(torn);
  }
  torn_files.push_back(valid + std::string(100, '\0'));  // an extension never written
  torn_files.push_back(valid.substr(0, bar_end) + std::string(200, '\0'));
  for (size_t i = 0; i < torn_files.size(); ++i) {
    testing::WriteFileBytes(path_, torn_files[i]);
    host_.Clear();
    KlineJsonAppender fresh;  // a new process: nothing remembered
    ASSERT_TRUE(Append(fresh, testing::SampleBar(9))) << i;
    const json document = json::parse(Content());
    const json& klines = document["klines"];
    ASSERT_GE(klines.size(), 4u) << i;
    ASSERT_LE(klines.size(), 5u) << i;
    for (int b = 0; b < 3; ++b) EXPECT_EQ(klines[b]["T"], testing::SampleBar(b).t) << i;
    if (klines.size() == 5) {
      EXPECT_EQ(klines[3]["T"], testing::SampleBar(3).t) << i;
    }
    EXPECT_EQ(klines.back()["T"], testing::SampleBar(9).t);
    EXPECT_EQ(Content(), CrLf(document.dump(4)) + "\r\n") << i;
    const bool was_valid = json::accept(torn_files[i]);
    EXPECT_EQ(host_.messages().size(), was_valid ? 0u : 1u) << i;
    if (!was_valid) {
      EXPECT_EQ(host_.messages()[0], std::string(msg::kBarJsonTailRepairedPrefix) + path_);
    }
    testing::WriteFileBytes(path_, valid);
  }
}

TEST_F(KlineJsonFileTest, DamageThatNoAppendLeavesIsNotRepaired) {
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(Append(appender_, testing::SampleBar(i)));
  const std::string valid = Content();
  std::string colon_lost = valid;
  colon_lost[colon_lost.rfind("\"O\":") + 3] = ' ';
  const std::string damaged[] = {
      colon_lost,                     // broken inside the last bar
      valid + "trailing",             // something behind the document
      valid.substr(0, 60),            // cut before the first bar ends
  };
  for (const std::string& content : damaged) {
    testing::WriteFileBytes(path_, content);
    host_.Clear();
    KlineJsonAppender fresh;
    EXPECT_FALSE(Append(fresh, testing::SampleBar(9)));
    ASSERT_EQ(host_.messages().size(), 1u);
    EXPECT_EQ(host_.messages()[0].rfind(msg::kBarJsonReadFailedPrefix, 0), 0u);
    EXPECT_EQ(Content(), content);
  }
}

// An append reads the start and the end of the file, not the bars between: damage
// there is neither repaired nor spread, and the new bar is added behind the last one.
TEST_F(KlineJsonFileTest, DamageBetweenTheFirstAndTheLastBarIsLeftAsItIs) {
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(Append(appender_, testing::SampleBar(i)));
  std::string damaged = Content();
  const size_t second = damaged.find("\"O\":", damaged.find("\"O\":") + 1);
  damaged[second + 3] = ' ';
  testing::WriteFileBytes(path_, damaged);
  KlineJsonAppender fresh;
  ASSERT_TRUE(Append(fresh, testing::SampleBar(9)));
  const std::string content = Content();
  const std::string closing = OwnTextAfterLastBar("KLineM1");
  EXPECT_EQ(content, damaged.substr(0, damaged.size() - closing.size()) + ",\r\n" +
                         NestedBarText(testing::SampleBar(9), "D") + closing);
}

// The first append of a session to a long file of this library's own form reads and
// writes only the file's ends: nothing is rewritten, nothing renamed.
TEST_F(KlineJsonFileTest, AppendToALongFileWritesOnlyItsEnd) {
  for (int i = 0; i < 300; ++i) ASSERT_TRUE(Append(appender_, testing::SampleBar(i)));
  const std::string before = Content();
  testing::FaultyFileSystem counted;
  KlineJsonAppender session(counted);
  const KlineData bar = testing::SampleBar(1000);
  ASSERT_TRUE(session.Append(dir_.path(), link_, row_, "I", "D", bar));
  const std::string written = ",\r\n" + NestedBarText(bar, "D") + OwnTextAfterLastBar("KLineM1");
  EXPECT_EQ(counted.bytes_written(), static_cast<int64_t>(written.size()));
  EXPECT_EQ(counted.calls(testing::FileCall::kRename), 0);
  EXPECT_EQ(Content(), *ReferenceAppend(&before, "KLineM1", "D", bar));
  EXPECT_TRUE(host_.events().empty());
}

// When the file cannot be replaced in one step (Windows, while another process holds
// it open), the new document is written in place: the bar is not dropped.
TEST_F(KlineJsonFileTest, RefusedReplacementFallsBackToWritingInPlace) {
  testing::FaultyFileSystem faulty;
  faulty.AddRule({testing::FileCall::kRename, testing::Fault::kSharingViolation, nullptr, 1, -1});
  KlineJsonAppender held(faulty);
  const auto append = [&](int i) {
    return held.Append(dir_.path(), link_, row_, "I", "D", testing::SampleBar(i));
  };
  ASSERT_TRUE(Append(appender_, testing::SampleBar(0)));  // only an existing file is held
  // A document of another shape takes the whole path; shorter and longer than before.
  for (const std::string& foreign :
       {json::parse(Content()).dump(), json::parse(Content()).dump(8) + std::string(400, ' ')}) {
    testing::WriteFileBytes(path_, foreign);
    ASSERT_TRUE(append(1));
    EXPECT_EQ(Content(), *ReferenceAppend(&foreign, "KLineM1", "D", testing::SampleBar(1)));
  }
  EXPECT_EQ(faulty.faults_injected(), 2);
  EXPECT_FALSE(testing::FileExists(path_ + ".tmp"));
  EXPECT_TRUE(host_.events().empty());
}

// Another process (a host reading the file) holds it open with the C runtime's default
// sharing, which on Windows forbids replacing it: every bar still reaches the file, on
// the tail path as on the whole-document path.
TEST_F(KlineJsonFileTest, FileHeldOpenByAnotherProcessStillTakesEveryBar) {
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(Append(appender_, testing::SampleBar(i)));
  const std::string own = Content();
  const std::string foreign = json::parse(own).dump();  // takes the whole-document path
  int n = 10;
  for (const std::string& content : {own, foreign}) {
    testing::WriteFileBytes(path_, content);
    const std::string ready = path_ + ".ready";
    const std::string release = path_ + ".release";
    const int64_t holder = platform::StartProcess(
        platform::ThisModuleDirectory() + TORVA_FILE_HOLDER, {path_, ready, release});
    ASSERT_NE(holder, platform::kNoProcess);
    for (int wait = 0; wait < 3000 && !testing::FileExists(ready); ++wait) {
      platform::SleepMilliseconds(10);
    }
    ASSERT_TRUE(testing::FileExists(ready));
    for (int k = 0; k < 3; ++k, ++n) {
      KlineJsonAppender session;  // each the first append of a session
      const std::string before = Content();
      ASSERT_TRUE(Append(session, testing::SampleBar(n))) << ::testing::PrintToString(host_.messages());
      EXPECT_EQ(Content(), *ReferenceAppend(&before, "KLineM1", "D", testing::SampleBar(n)));
    }
    testing::WriteFileBytes(release, "");
    EXPECT_EQ(platform::WaitProcess(holder), 0);
    EXPECT_FALSE(testing::FileExists(path_ + ".tmp"));
  }
  EXPECT_TRUE(host_.events().empty());
}

// A price that is not a number is written as null, as the JSON library writes it: the
// file still parses, and later bars are added to it.
TEST_F(KlineJsonFileTest, NonFinitePricesAreNull) {
  KlineData bar = testing::SampleBar(0);
  bar.o = std::numeric_limits<double>::quiet_NaN();
  bar.h = std::numeric_limits<double>::infinity();
  ASSERT_TRUE(Append(appender_, bar));
  KlineJsonAppender session;
  ASSERT_TRUE(Append(session, testing::SampleBar(1)));
  const json document = json::parse(Content());
  ASSERT_EQ(document["klines"].size(), 2u);
  EXPECT_TRUE(document["klines"][0]["O"].is_null());
  EXPECT_TRUE(document["klines"][0]["H"].is_null());
  EXPECT_TRUE(host_.events().empty());
}

// An instrument in GBK (the library's own encoding) is written as UTF-8; its bars are
// added like any other's.
TEST_F(KlineJsonFileTest, GbkInstrumentIsWrittenAsUtf8) {
  const std::string gbk = "\xB2\xE2\xCA\xD4";  // 测试
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(appender_.Append(dir_.path(), link_, row_, gbk, "D", testing::SampleBar(i)));
  }
  const std::string path = JoinPath({dir_.path(), "KLineJSON", "min1", gbk + ".json"});
  const json document = json::parse(testing::ReadFileBytes(path));
  EXPECT_EQ(document["instrumentID"], "\u6d4b\u8bd5");
  EXPECT_EQ(document["klines"].size(), 3u);
  EXPECT_TRUE(host_.events().empty());
}

TEST_F(KlineJsonFileTest, OtherInstrumentsTornFileIsNotTakenForOurs) {
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(Append(appender_, testing::SampleBar(i)));
  std::string content = Content();
  const std::string closing = OwnTextAfterLastBar("KLineM1");
  content = content.substr(0, content.size() - closing.size()) + "," + closing.substr(1);
  const size_t at = content.find("\"I\"");
  content.replace(at, 3, "\"J\"");
  EXPECT_FALSE(RepairTornBarDocument(content, "I", "KLineM1").has_value());
  EXPECT_TRUE(RepairTornBarDocument(content, "J", "KLineM1").has_value());
}

// A merge into the last bar whose write fails, and every write that would put the bar
// back as well (a disk failing for a while), leaves that bar restorable: the next
// append, in a new process, puts it back and adds its own bar. The file is never left
// without the piece of the interval it held, nor in a state no append repairs.
TEST_F(KlineJsonFileTest, MergeCutShortIsUndoneByTheNextAppend) {
  for (const int bars_before : {1, 3}) {
    for (const size_t landed : {size_t{0}, size_t{1}, size_t{12}, size_t{150}, size_t{400}}) {
      SCOPED_TRACE(std::to_string(bars_before) + " bars, " + std::to_string(landed) + " bytes");
      std::remove(path_.c_str());
      for (int i = 0; i < bars_before; ++i) ASSERT_TRUE(Append(appender_, testing::SampleBar(i)));
      const std::string before = Content();
      KlineData later = testing::SampleBar(bars_before - 1);  // the same interval, continued
      later.h += 10;
      later.v = 7;
      testing::FaultyFileSystem faulty;
      faulty.AddRule({testing::FileCall::kWrite, testing::Fault::kShortWrite,
                      testing::PathEndsWith("I.json"), 1, -1, landed});
      KlineJsonAppender failing(faulty);
      EXPECT_FALSE(failing.Append(dir_.path(), link_, row_, "I", "D", later));
      faulty.ClearFaults();
      host_.Clear();
      KlineJsonAppender next;
      const KlineData bar = testing::SampleBar(50);
      ASSERT_TRUE(Append(next, bar));
      EXPECT_EQ(Content(), *ReferenceAppend(&before, "KLineM1", "D", bar));
      EXPECT_FALSE(testing::FileExists(path_ + ".undo"));
      EXPECT_EQ(host_.messages(),
                std::vector<std::string>{std::string(msg::kBarWriteUndonePrefix) + path_});
    }
  }
}

}  // namespace
}  // namespace torva
