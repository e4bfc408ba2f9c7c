/*
 * Feeds made-up market data updates to a TickStore and checks what comes out on both sides: the
 * events and messages that reach the host, and the tick files, read back as raw bytes, XML or
 * JSON. The tests change mode, interval and data path while the store lives, because it reads them
 * at every use, and they step the fixture's clock to make pending ticks old enough to flush.
 * Resetting store_ runs the store's last flush and close, so a test that holds ticks back resets
 * it, or calls FinishAllTickFiles, before it reads their files. Two tests replay seeded random
 * runs and compare the store with expectations they compute themselves.
 */
#include "ticks/tick_store.h"

#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "core/host_memory.h"
#include "core/messages.h"
#include "core/instrument_id.h"
#include "core/vendor_text.h"
#include "ticks/testing/tick_fixtures.h"
#include "ticks/tick_file_format.h"
#include "ticks/tick_path.h"

namespace torva {
namespace {

using testing::FileExists;
using testing::JoinPath;
using testing::MakeUpdate;
using testing::ReadWholeFile;

constexpr const char* kDay = "20250801";

class TickStoreTest : public testing::TickFixture {
 protected:
  TickStoreTest() : store_(std::make_unique<TickStore>(settings_, link_)) {}

  // `volume` is the running total, not the size of one trade, so recording 100 and then 130 must
  // give a record with v 30 and tv 130. The price follows from it (volume 120 gives 3120), which
  // keeps successive updates distinct.
  void Record(const std::string& instrument, int32_t volume, const std::string& day = kDay,
              const std::string& time = "09:30:00") {
    const CThostFtdcDepthMarketDataField update =
        MakeUpdate(instrument, day, time, volume, 3000 + volume);
    store_->RecordTick(&update);
  }
  // Gives the count the header claims, not the number of records present, so tests pair it with
  // VolumesIn to see that both agree. A file that is absent or shorter than a header gives -1,
  // which no expected count equals.
  int32_t RecordCountOf(const std::string& path) const {
    const std::string bytes = ReadWholeFile(path);
    if (bytes.size() < sizeof(TickFileHeader)) return -1;
    TickFileHeader header;
    std::memcpy(&header, bytes.data(), sizeof(header));
    return header.recordCount;
  }
  // Cumulative volumes (tv) stored in a binary file, in file order.
  std::vector<uint64_t> VolumesIn(const std::string& path) const {
    const std::string bytes = ReadWholeFile(path);
    std::vector<uint64_t> volumes;
    // Records start after the 170-byte header and are 102 bytes each: two records make a file of
    // 374 bytes, read at offsets 170 and 272. A partial record at the end is left out, so only
    // whole records count as stored.
    for (size_t offset = 170; offset + 102 <= bytes.size(); offset += 102) {
      TickData tick;
      std::memcpy(&tick, bytes.data() + offset, sizeof(tick));
      volumes.push_back(testing::Value(tick.tv));
    }
    return volumes;
  }
  size_t CountOf(const std::string& text, const std::string& piece) const {
    size_t count = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) {
      ++count;
    }
    return count;
  }
  bool AnyTickDirectory() const {
    for (const char* directory : {"TickBinary", "TickXML", "TickJSON"}) {
      if (platform::PathExists(JoinPath({data_path(), directory}))) return true;
    }
    return false;
  }

  // As a member of the derived class it is destroyed before the base fixture's settings_ and
  // link_. The store keeps references to both, and its destructor still reads the mode and reports
  // through the link.
  std::unique_ptr<TickStore> store_;
};

TEST_F(TickStoreTest, NullUpdateIsReported) {
  store_->RecordTick(nullptr);
  EXPECT_EQ(Messages(), std::vector<std::string>{msg::kTickNullUpdate});
}

TEST_F(TickStoreTest, ModesZeroAndOneWriteNothing) {
  for (int32_t mode : {0, 1}) {
    host_.Clear();
    SetMode(mode);
    Record("rb2510", 100);
    Record("rb2510", 120);
    // Two events for two ticks: modes 0 and 1 turn off the files only, while the host still gets
    // every record.
    EXPECT_EQ(host_.Count(kEventRecordedTick), 2u) << mode;
  }
  store_->FinishAllTickFiles();
  EXPECT_FALSE(AnyTickDirectory());
}

TEST_F(TickStoreTest, HandsEachRecordToTheHostWithItsInstrument) {
  SetMode(1);
  Record("rb2510", 100);
  Record("rb2510", 130);
  const auto events = host_.events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1].code, kEventRecordedTick);
  EXPECT_EQ(events[1].n, 0u);
  EXPECT_EQ(events[1].text, "rb2510");
  ASSERT_EQ(events[1].record.size(), sizeof(TickData));
  TickData record;
  std::memcpy(&record, events[1].record.data(), sizeof(record));
  // v is the difference to the instrument's previous total (130 - 100), while tv is the total
  // itself.
  EXPECT_EQ(testing::Value(record.v), 30u);
  EXPECT_EQ(testing::Value(record.tv), 130u);
  // 09:30:00 on 2025-08-01 read as UTC+8, that is 01:30:00 UTC: 1754006400 for midnight UTC plus
  // 5400 seconds.
  EXPECT_EQ(testing::Value(record.t), 1754011800);
}

TEST_F(TickStoreTest, IntervalZeroWritesEveryTickAtOnce) {
  SetMode(2);
  // No SetInterval call comes first: the test relies on the fixture starting with interval 0, as
  // do the others that read a file right after Record.
  Record("rb2510", 100);
  const std::string path = TickPath(2, "rb2510", kDay);
  EXPECT_EQ(VolumesIn(path), std::vector<uint64_t>{100});
  Record("rb2510", 120);
  EXPECT_EQ(VolumesIn(path), (std::vector<uint64_t>{100, 120}));
  EXPECT_EQ(RecordCountOf(path), 2);
  TickData* ticks = nullptr;
  // A maxCount of 0 does not cut the result: both stored ticks come back. The array belongs to the
  // host, so the test has to release it.
  ASSERT_EQ(store_->GetTicks("rb2510", kDay, 0, &ticks), 2);
  EXPECT_EQ(testing::Value(ticks[1].v), 20u);
  ReleaseHostMemory(ticks);
}

TEST_F(TickStoreTest, PositiveIntervalWritesAgedEntriesWhenAnyTickArrives) {
  SetMode(3);
  SetInterval(5);
  const std::string path = TickPath(3, "rb2510", kDay);
  Record("rb2510", 100);
  AdvanceSeconds(2);
  Record("rb2510", 110);
  AdvanceSeconds(2);
  Record("rb2510", 120);
  // Four seconds after the first tick the entry is still younger than the interval of 5, although
  // it holds three ticks: age is counted from the oldest pending one.
  EXPECT_FALSE(FileExists(path));
  AdvanceSeconds(2);
  Record("ag2512", 5);  // another instrument's tick starts the sweep
  const std::string document = ReadWholeFile(path);
  EXPECT_EQ(CountOf(document, "<tick>"), 3u);
  // The sweep at second 6 finds rb2510 due (age 6) but not ag2512, whose only tick has just
  // arrived.
  EXPECT_FALSE(FileExists(TickPath(3, "ag2512", kDay)));
  EXPECT_TRUE(HasMessage(msg::kTickXmlWrittenPrefix + std::string("3") +
                         msg::kTickWrittenFileSep + path));
  // The sweep restarted the entry's time: its next tick waits again.
  Record("rb2510", 130);
  AdvanceSeconds(4.9);
  Record("rb2510", 140);
  // Tick 130 arrived at second 6 and tick 140 at 10.9, so the oldest pending tick is 4.9 seconds
  // old and nothing is due. Had the entry kept its first time, second 0, this tick would have
  // flushed it.
  EXPECT_EQ(CountOf(ReadWholeFile(path), "<tick>"), 3u);
}

// Ticks still cached when the store closes end in the text form of their mode, and
// nothing goes to a binary file.
TEST_F(TickStoreTest, CachedTicksEndInTheFormOfTheirModeAtTheClose) {
  for (const int32_t interval : {-1, 5}) {
    for (const int32_t mode : {3, 4}) {
      SCOPED_TRACE("mode " + std::to_string(mode) + " interval " + std::to_string(interval));
      store_ = std::make_unique<TickStore>(settings_, link_);
      // Each combination gets an instrument of its own (m3i0, m4i0, m3i6, m4i6), so each reads a
      // document that no earlier round has written to.
      const std::string instrument = "m" + std::to_string(mode) + "i" + std::to_string(interval + 1);
      SetMode(mode);
      SetInterval(interval);
      Record(instrument, 100);
      AdvanceSeconds(1);
      Record(instrument, 120);
      EXPECT_FALSE(FileExists(TickPath(mode, instrument, kDay)));
      store_.reset();
      EXPECT_FALSE(platform::PathExists(JoinPath({data_path(), "TickBinary"})));
      // The close step of the other text form finds no document and creates nothing.
      if (mode == 3 && interval == -1) {
        EXPECT_FALSE(platform::PathExists(JoinPath({data_path(), "TickJSON"})));
      }
      const std::string text = ReadWholeFile(TickPath(mode, instrument, kDay));
      if (mode == 3) {
        tinyxml2::XMLDocument document;
        ASSERT_EQ(document.Parse(text.c_str(), text.size()), tinyxml2::XML_SUCCESS);
        EXPECT_EQ(CountOf(text, "<tv>100</tv>") + CountOf(text, "<tv>120</tv>"), 2u);
      } else {
        const nlohmann::json parsed = nlohmann::json::parse(text);
        ASSERT_EQ(parsed.size(), 2u);
        EXPECT_EQ(parsed[0]["tv"], 100);
        EXPECT_EQ(parsed[1]["tv"], 120);
      }
    }
  }
}

TEST_F(TickStoreTest, EmptyTradingDayKeepsTicksPendingAndReportsEachFlush) {
  SetMode(2);
  Record("rb2510", 100, "");
  Record("rb2510", 120, "");
  const std::string reason = msg::kTickPathArgsEmpty;
  const std::vector<std::string> one_flush{msg::kTickPathBuildFailedPrefix + reason,
                                           msg::kTickFlushFailedPrefix + reason};
  // Two reports per flush, the failed path and then the failed flush. The second tick causes a new
  // attempt with both ticks pending, hence four messages and not two.
  EXPECT_EQ(Messages(), (std::vector<std::string>{one_flush[0], one_flush[1], one_flush[0],
                                                  one_flush[1]}));
  EXPECT_FALSE(AnyTickDirectory());
}

TEST_F(TickStoreTest, OverlongPathKeepsTicksPendingUntilItFits) {
  SetMode(2);
  // 222 bytes: the directory (240) can be made everywhere, the file's path (261) is too long.
  const std::string long_root =
      JoinPath({data_path(), std::string(222 - data_path().size() - 1, 'd')});
  settings_.SetDataPath(long_root);
  Record("rb2510", 100);
  const std::string long_path = JoinPath(
      {long_root, "TickBinary", "rb2510", std::string("rb2510_") + kDay + ".tick"});
  const std::string reason = msg::kTickPathTooLongPrefix + long_path;
  EXPECT_EQ(Messages(), (std::vector<std::string>{msg::kTickPathBuildFailedPrefix + reason,
                                                  msg::kTickFlushFailedPrefix + reason}));
  // The next flush builds its path from the settings again, so the batch that failed under the
  // long root goes to the short one, with tick 100 ahead of 120.
  settings_.SetDataPath(data_path());
  Record("rb2510", 120);
  EXPECT_EQ(VolumesIn(TickPath(2, "rb2510", kDay)), (std::vector<uint64_t>{100, 120}));
}

TEST_F(TickStoreTest, FailedAppendKeepsTheBatchForTheNextFlush) {
  SetMode(2);
  Record("rb2510", 100);
  const std::string path = TickPath(2, "rb2510", kDay);
  std::remove(path.c_str());
  // A directory now stands where the file should be, so the append must fail whatever rights the
  // test runs with.
  ASSERT_TRUE(platform::CreateDirectoryChain(path));  // no file can be made there
  host_.Clear();
  Record("rb2510", 120);
  // The reason depends on the system (a directory opens for reading on POSIX only).
  const auto messages = Messages();
  EXPECT_TRUE(std::any_of(messages.begin(), messages.end(), [](const std::string& m) {
    return m.starts_with(msg::kTickFlushFailedPrefix);
  }));
  // std::filesystem::remove takes away a directory only when it is empty, so this also shows that
  // the failed flush left nothing inside.
  ASSERT_TRUE(std::filesystem::remove(path));
  Record("rb2510", 130);
  // Tick 100 went with the file removed above. Tick 120 is the batch kept from the failed flush
  // and comes before 130 in the new file.
  EXPECT_EQ(VolumesIn(path), (std::vector<uint64_t>{120, 130}));
  EXPECT_EQ(RecordCountOf(path), 2);
}

// A file of the day that another program left with a header of its own: the session's
// ticks go to a new file, the foreign one is kept beside it.
TEST_F(TickStoreTest, ForeignFileOfTheDayLosesNoTickOfTheSession) {
  SetMode(2);
  const std::string path = TickPath(2, "rb2510", kDay);
  ASSERT_TRUE(platform::CreateDirectoryChain(path.substr(0, path.find_last_of("/\\"))));
  std::string foreign(170, '\0');
  // Sixteen characters replace sixteen, so the content stays 170 bytes, a full header with a known
  // opening. Being too short is therefore not what sets the file aside.
  foreign.replace(0, 16, "V202508_TickData");
  testing::WriteWholeFile(path, foreign);  // recordSize 0
  Record("rb2510", 100);
  Record("rb2510", 120);
  store_.reset();
  EXPECT_EQ(VolumesIn(path), (std::vector<uint64_t>{100, 120}));
  EXPECT_EQ(RecordCountOf(path), 2);
  EXPECT_EQ(ReadWholeFile(path + ".damaged"), foreign);
}

TEST_F(TickStoreTest, DocumentsAreClosedOnceHoweverOftenTheStoreCloses) {
  SetMode(3);
  Record("rb2510", 100);
  SetMode(4);
  Record("rb2510", 120);
  // Three closes follow, these two calls and the destructor, all with mode 4 in force. The XML
  // document still has to be whole, since closing goes by the keys seen and not by the current
  // mode, and neither document may get a second end.
  store_->FinishAllTickFiles();
  store_->FinishAllTickFiles();
  store_.reset();
  const std::string xml = ReadWholeFile(TickPath(3, "rb2510", kDay));
  const std::string json = ReadWholeFile(TickPath(4, "rb2510", kDay));
  EXPECT_EQ(CountOf(xml, "</TickDataList>"), 1u);
  EXPECT_TRUE(xml.ends_with("</TickDataList>\r\n"));
  EXPECT_EQ(CountOf(json, "]"), 1u);
  EXPECT_TRUE(json.ends_with("\r\n]\r\n"));
}

TEST_F(TickStoreTest, SwitchingModesWritesPendingTicksInTheModeOfTheirFlush) {
  SetMode(3);
  SetInterval(5);
  Record("rb2510", 100);
  SetMode(4);
  AdvanceSeconds(6);
  Record("rb2510", 120);  // the sweep writes 100 as JSON; 120 waits
  EXPECT_FALSE(FileExists(TickPath(3, "rb2510", kDay)));
  // The comma in the search text makes it match the whole number: a tv of 1000 would not count.
  EXPECT_EQ(CountOf(ReadWholeFile(TickPath(4, "rb2510", kDay)), "\"tv\":100,"), 1u);
  SetMode(1);
  AdvanceSeconds(6);
  Record("rb2510", 130);  // mode 1 caches nothing and flushes nothing
  store_->FinishAllTickFiles();  // 120 was cached in mode 4: it ends in the JSON file
  EXPECT_FALSE(FileExists(TickPath(2, "rb2510", kDay)));
  const nlohmann::json parsed = nlohmann::json::parse(ReadWholeFile(TickPath(4, "rb2510", kDay)));
  // Exactly two entries: tick 130 came in mode 1 and was never cached, and tick 100 was not
  // written again at the close.
  ASSERT_EQ(parsed.size(), 2u);
  EXPECT_EQ(parsed[1]["tv"], 120);
}

// An instrument identifier with an underscore lives in its own directory and reads back.
TEST_F(TickStoreTest, UnderscoreInstrumentIsStoredWhereGetTicksLooks) {
  SetMode(2);
  Record("ab_cd", 100);
  Record("ab_cd", 150);
  // The cache key here is ab_cd_20250801. Splitting it at its first underscore would give
  // instrument ab, so the path and both header fields are checked.
  const std::string path = TickPath(2, "ab_cd", kDay);
  ASSERT_EQ(RecordCountOf(path), 2);
  TickFileHeader header;
  // The string returned by ReadWholeFile lives until the end of this statement, so memcpy reads
  // valid bytes. The count asserted above is not -1, so the file holds at least one whole header.
  std::memcpy(&header, ReadWholeFile(path).data(), sizeof(header));
  EXPECT_EQ(VendorText(header.instrumentID, FieldEnd::kWhole), "ab_cd");
  EXPECT_EQ(VendorText(header.tradingDay, FieldEnd::kWhole), kDay);
  TickData* ticks = nullptr;
  ASSERT_EQ(store_->GetTicks("ab_cd", kDay, 0, &ticks), 2);
  EXPECT_EQ(testing::Value(ticks[1].v), 50u);
  ReleaseHostMemory(ticks);
}

TEST_F(TickStoreTest, UnsafeInstrumentReachesTheHostButNoFile) {
  SetMode(2);
  Record("../../escape", 100);
  EXPECT_EQ(host_.Count(kEventRecordedTick), 1u);
  const std::string reason = UnsafeInstrumentIdText("../../escape");
  EXPECT_TRUE(HasMessage(msg::kTickPathBuildFailedPrefix + reason));
  EXPECT_TRUE(HasMessage(msg::kTickFlushFailedPrefix + reason));
  // Joined below TickBinary, the two steps up would lead out of the data directory to a neighbour
  // named escape. That place is checked, and the data directory itself.
  EXPECT_FALSE(platform::PathExists(JoinPath({data_path(), "..", "escape"})));
  EXPECT_FALSE(platform::PathExists(JoinPath({data_path(), "escape"})));
}

// A new store (a new login or a new process) extends the closed documents of the day.
TEST_F(TickStoreTest, ReopenedDocumentsStayWellFormed) {
  for (int32_t mode : {3, 4}) {
    SetMode(mode);
    for (int session = 0; session < 3; ++session) {
      store_ = std::make_unique<TickStore>(settings_, link_);
      Record("rb2510", 100 + session);
      // The reset closes the document, so the next session finds a finished one and has to put its
      // tick before the end mark. The three sessions record totals 100, 101 and 102.
      store_.reset();
    }
  }
  const std::string xml = ReadWholeFile(TickPath(3, "rb2510", kDay));
  tinyxml2::XMLDocument document;
  ASSERT_EQ(document.Parse(xml.data(), xml.size()), tinyxml2::XML_SUCCESS);
  EXPECT_EQ(CountOf(xml, "<tick>"), 3u);
  EXPECT_EQ(CountOf(xml, "</TickDataList>"), 1u);
  const nlohmann::json json = nlohmann::json::parse(ReadWholeFile(TickPath(4, "rb2510", kDay)));
  ASSERT_EQ(json.size(), 3u);
  EXPECT_EQ(json[2]["tv"].get<uint64_t>(), 102u);
}

// Seeded random runs of ticks, clock steps and interval changes against a model of the
// flush rules that visits every key in key order on every tick. The flushes must come
// out in the same order with the same batches, including a key that can never be
// written. TORVA_TICK_SWEEP_SEED replays one seed.
TEST_F(TickStoreTest, SweepWritesWhatAVisitOfEveryKeyWouldWrite) {
  const char* const kInstruments[] = {"rb2510", "ag2512", "IF2509", "ab_cd", "cu2509", "zn2509"};
  std::vector<uint32_t> seeds = {1, 2, 3};
  if (const char* env = std::getenv("TORVA_TICK_SWEEP_SEED")) {
    seeds = {static_cast<uint32_t>(std::strtoul(env, nullptr, 10))};
  }
  for (const uint32_t seed : seeds) {
    SCOPED_TRACE("TORVA_TICK_SWEEP_SEED=" + std::to_string(seed));
    // The old store goes before the messages are cleared: its closing flush reports too, and those
    // reports would otherwise count as this seed's.
    store_.reset();
    host_.Clear();
    store_ = std::make_unique<TickStore>(settings_, link_);
    SetMode(2);
    std::mt19937 random(seed);
    struct ModelEntry {
      std::string instrument, day;
      int pending = 0;
      int64_t oldest = 0;
    };
    std::map<std::string, ModelEntry> model;
    std::vector<std::string> expected;
    // The model's FlushEntry. An entry without a trading day has no path, so it reports a failure
    // and keeps both its ticks and its age. It is therefore due again at every later tick while an
    // interval of 1 or more is in force.
    const auto flush = [&](ModelEntry& entry) {
      if (entry.pending == 0) return;
      if (entry.day.empty()) {
        expected.push_back(msg::kTickFlushFailedPrefix);
        return;
      }
      expected.push_back(msg::kTickBinaryWrittenPrefix + std::to_string(entry.pending) +
                         msg::kTickWrittenFileSep + TickPath(2, entry.instrument, entry.day));
      entry.pending = 0;
      entry.oldest = now_100ns_.load();
    };
    int32_t interval = 2;
    SetInterval(interval);
    for (int step = 0; step < 400; ++step) {
      const uint32_t dice = random() % 100;
      // About three steps in a hundred change the interval and record nothing. Ticks held back
      // under -1 thus meet a positive interval later, or are written along with the next tick of
      // their own key under 0.
      if (dice < 3) {
        const int32_t choices[] = {-1, 0, 1, 2, 5};
        interval = choices[random() % 5];
        SetInterval(interval);
        continue;
      }
      AdvanceSeconds(static_cast<double>(random() % 12) / 10.0);
      // The seventh choice is rb2510 with an empty day, whose key rb2510_ can never be written.
      // The others move to the second day for the last ten of every fifty steps and then return to
      // the first, so an entry left earlier is used again.
      const size_t which = random() % 7;
      const std::string instrument = which < 6 ? kInstruments[which] : "rb2510";
      const std::string day = which < 6 ? (step % 50 < 40 ? "20250801" : "20250804") : "";
      // The sweep comes before the new tick is cached, so a batch that is due does not include the
      // tick that set it off. std::map visits the keys in order, which gives the order the store's
      // flushes must match.
      if (interval >= 1) {
        const int64_t now = now_100ns_.load();
        for (auto& [key, entry] : model) {
          // The clock counts in units of 100 ns, ten million to the second: an interval of 2 is
          // due from 20,000,000 units, the exact limit included.
          if (entry.pending > 0 && now - entry.oldest >= int64_t{interval} * 10'000'000) {
            flush(entry);
          }
        }
      }
      ModelEntry& entry = model[instrument + "_" + day];
      entry.instrument = instrument;
      entry.day = day;
      if (++entry.pending == 1) entry.oldest = now_100ns_.load();
      // At interval 0 only the entry of this tick is flushed. Other keys keep what they hold until
      // their own next tick or a later sweep.
      if (interval == 0) flush(entry);
      Record(instrument, step, day);
    }
    std::vector<std::string> flushes;
    for (const std::string& text : Messages()) {
      // A successful flush is compared as a whole message, so batch size and path must match as
      // well as the order. A failed one is cut to its prefix because the model does not work out
      // the reason.
      if (text.rfind(msg::kTickBinaryWrittenPrefix, 0) == 0) flushes.push_back(text);
      if (text.rfind(msg::kTickFlushFailedPrefix, 0) == 0) {
        flushes.push_back(msg::kTickFlushFailedPrefix);
      }
    }
    ASSERT_EQ(flushes, expected);
  }
}

// Seeded ticks of a few instruments that hop between trading days: each record's volume
// difference follows its instrument across days, and at the close each file holds the
// ticks of its instrument and day in arrival order.
TEST_F(TickStoreTest, InterleavedInstrumentsAndDaysEndInTheirOwnFiles) {
  const char* const kInstruments[] = {"rb2510", "ag2512", "IF2509", "ab_cd", "cu2509"};
  const char* const kDays[] = {"20250801", "20250804", "20250805"};
  const uint32_t seed = 20251225;
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  SetMode(2);
  SetInterval(-1);
  std::map<std::string, int32_t> last;  // by instrument
  std::map<std::string, std::vector<uint64_t>> files;  // by path: the volumes written
  std::vector<uint32_t> expected_v;
  for (int step = 0; step < 300; ++step) {
    const std::string instrument = kInstruments[random() % 5];
    const std::string day = kDays[random() % 10 < 8 ? 0 : 1 + random() % 2];
    const auto previous = last.find(instrument);
    const int32_t volume = random() % 20 == 0 ? 0 : static_cast<int32_t>(random() % 100000);
    // The difference is 0 for an instrument's first tick and after a total of 0. A falling total
    // wraps in 32 bits: 500 followed by 200 gives 4294966996. `last` has no day in its key, so a
    // change of day does not restart the difference.
    expected_v.push_back(previous == last.end() || previous->second == 0
                             ? 0
                             : static_cast<uint32_t>(volume) -
                                   static_cast<uint32_t>(previous->second));
    last[instrument] = volume;
    files[TickPath(2, instrument, day)].push_back(static_cast<uint64_t>(volume));
    Record(instrument, volume, day);
  }
  std::vector<uint32_t> v;
  for (const auto& event : host_.events()) {
    if (event.code != kEventRecordedTick || event.record.size() != sizeof(TickData)) continue;
    TickData record;
    std::memcpy(&record, event.record.data(), sizeof(record));
    v.push_back(testing::Value(record.v));
  }
  EXPECT_EQ(v, expected_v);
  // With interval -1 nothing has been written so far. This close writes every key, and only then
  // can the files be read.
  store_.reset();
  for (const auto& [path, volumes] : files) EXPECT_EQ(VolumesIn(path), volumes) << path;
}

TEST_F(TickStoreTest, WithoutACallbackMessagesGoToTheDebuggerOutput) {
  std::vector<std::string> output;
  platform::Hooks hooks;
  // The new set of hooks carries the fixture's clock as well, so the store still runs on test time
  // while debug output is captured.
  hooks.system_time_100ns = [this] { return now_100ns_.load(); };
  hooks.debug_output = [&output](const char* text) { output.emplace_back(text); };
  platform::SetHooks(hooks);
  HostLink silent;
  // Declared after `silent` and `output`, so destroyed before them: the store's closing step can
  // still report through the link and into the list.
  TickStore store(settings_, silent);
  store.RecordTick(nullptr);
  EXPECT_EQ(output, std::vector<std::string>{msg::kDebugOutputPrefix +
                                             std::string(msg::kTickNullUpdate) + "\n"});
}

}  // namespace
}  // namespace torva
