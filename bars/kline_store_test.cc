#include "bars/kline_store.h"

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "bars/get_klines.h"
#include "bars/testing/bar_fixtures.h"
#include "core/testing/faulty_file_system.h"
#include "core/host_memory.h"
#include "core/messages.h"
#include "testing/recording_host.h"
#include "testing/temp_dir.h"

namespace torva {
namespace {

using testing::JoinPath;
using testing::LocalSeconds;
using testing::MakeTick;

class KlineStoreTest : public ::testing::Test {
 protected:
  KlineStoreTest() : link_(host_.callback()) {
    settings_.SetDataPath(dir_.path());
    settings_.bar_save_mode.store(1);
  }

  void Tick(const std::string& day, const std::string& time, int ms, double price,
            int volume = 0, double turnover = 0, double oi = 0,
            const std::string& instrument = "IF2501") {
    const auto tick = MakeTick(instrument, day, time, ms, price, volume, turnover, oi);
    store_.UpdateKlines(&tick);
  }

  // Bars delivered with `code`, in order.
  std::vector<KlineData> Bars(int32_t code) const {
    std::vector<KlineData> bars;
    for (const auto& event : host_.events()) {
      if (event.code != code) continue;
      KlineData bar;
      EXPECT_EQ(event.record.size(), sizeof(bar));
      std::memcpy(&bar, event.record.data(), sizeof(bar));
      bars.push_back(bar);
    }
    return bars;
  }

  // The bars of a bar file of `form` below `root`/<form dir>/`row`/`name`; the file must
  // read as a sound file of its form.
  static std::vector<KlineData> FileBars(int form, const std::string& root, const char* row,
                                         const std::string& name) {
    static const char* const kDirs[] = {"KLineBinary", "KLineXML", "KLineJSON"};
    bool well_formed = true;
    std::string problem;
    auto bars = testing::ReadBarFile(form, JoinPath({root, kDirs[form - 2], row, name}),
                                     &well_formed, &problem);
    EXPECT_TRUE(well_formed) << problem;
    return bars;
  }

  std::string BinaryPath(const std::string& period, const std::string& file) const {
    return JoinPath({dir_.path(), "KLineBinary", period, file});
  }

  testing::TempDir dir_;
  testing::RecordingHost host_;
  HostLink link_;
  SessionSettings settings_;
  KlineStore store_{settings_, link_};
};

TEST_F(KlineStoreTest, FirstTickOpensBarsSilentlyAndOneTickBarIsEmpty) {
  Tick("20250102", "09:00:01", 0, 3500, 100, 5000, 20);
  EXPECT_TRUE(host_.events().empty());
  Tick("20250102", "09:00:05", 0, 3501, 110, 5500, 25);
  const auto bars = Bars(kEventBar5s);
  ASSERT_EQ(bars.size(), 1u);
  EXPECT_EQ(bars[0].t, LocalSeconds(2025, 1, 2, 9, 0, 0));
  EXPECT_EQ(bars[0].o, 3500);
  EXPECT_EQ(bars[0].c, 3500);
  EXPECT_EQ(bars[0].v, 0u);
  EXPECT_EQ(bars[0].to, 0);
  EXPECT_EQ(bars[0].pc, 0);
  EXPECT_EQ(bars[0].tc, 1);
  EXPECT_EQ(host_.events()[0].text, "IF2501");
  EXPECT_EQ(host_.events()[0].n, 0u);
}

TEST_F(KlineStoreTest, AggregatesPricesAndDifferencesOfTotals) {
  Tick("20250102", "09:00:00", 0, 3500, 100, 1000.0, 50);
  Tick("20250102", "09:00:01", 500, 3503, 104, 1400.5, 53.9);
  Tick("20250102", "09:00:02", 0, 3498, 109, 1900.25, 51);
  Tick("20250102", "09:00:04", 999, 3499, 120, 2000.0, 49);  // still the 09:00:00 bar
  EXPECT_EQ(host_.Count(kEventBar5s), 0u);
  Tick("20250102", "09:00:05", 0, 3600, 130, 2500.0, 60);
  const auto bars = Bars(kEventBar5s);
  ASSERT_EQ(bars.size(), 1u);
  EXPECT_EQ(bars[0].t, LocalSeconds(2025, 1, 2, 9, 0, 0));
  EXPECT_EQ(bars[0].o, 3500);
  EXPECT_EQ(bars[0].h, 3503);
  EXPECT_EQ(bars[0].l, 3498);
  EXPECT_EQ(bars[0].c, 3499);
  EXPECT_EQ(bars[0].v, 20u);
  EXPECT_DOUBLE_EQ(bars[0].to, 1000.0);
  // 53.9-50 -> 3, then last = 53; 51-53 -> -2; 49-51 -> -2.
  EXPECT_EQ(bars[0].pc, -1);
  EXPECT_EQ(bars[0].tc, 4);
}

TEST_F(KlineStoreTest, PauseOutOfOrderAndNightTicks) {
  Tick("20250102", "09:00:01", 0, 1);
  Tick("20250102", "09:00:41", 0, 2);  // 40 s later: one bar, none for the gap
  Tick("20250102", "09:00:30", 0, 3);  // out of order: updates the 09:00:40 bar
  Tick("20250102", "09:00:45", 0, 4);
  auto bars = Bars(kEventBar5s);
  ASSERT_EQ(bars.size(), 2u);
  EXPECT_EQ(bars[0].t, LocalSeconds(2025, 1, 2, 9, 0, 0));
  EXPECT_EQ(bars[1].t, LocalSeconds(2025, 1, 2, 9, 0, 40));
  EXPECT_EQ(bars[1].c, 3);
  EXPECT_EQ(bars[1].tc, 2);

  // Night session: 23:59:58 then 00:00:01 of the same trading day is earlier.
  host_.Clear();
  Tick("20250103", "23:59:58", 0, 10);
  Tick("20250103", "00:00:01", 0, 11);
  Tick("20250103", "00:00:03", 0, 12);
  bars = Bars(kEventBar5s);
  ASSERT_EQ(bars.size(), 1u);  // 09:00:45 completed by 23:59:58; the rest merged
  Tick("20250103", "23:59:59", 0, 13);
  EXPECT_EQ(Bars(kEventBar5s).size(), 1u);
}

TEST_F(KlineStoreTest, EventCodesPerRow) {
  Tick("20250102", "09:00:00", 0, 1);
  Tick("20250102", "09:05:00", 0, 2);
  EXPECT_EQ(host_.Count(kEventBar5s), 1u);
  EXPECT_EQ(host_.Count(kEventBar60s), 2u);  // "min1" and "Day"
  EXPECT_EQ(host_.Count(kEventBar300s), 1u);
  const auto minute = Bars(kEventBar60s);
  EXPECT_EQ(std::memcmp(&minute[0], &minute[1], sizeof(KlineData)), 0);
  const auto events = host_.events();
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0].code, kEventBar5s);  // table order
  EXPECT_EQ(events[1].code, kEventBar60s);
  EXPECT_EQ(events[2].code, kEventBar300s);
  EXPECT_EQ(events[3].code, kEventBar60s);
  EXPECT_EQ(BarEventCode(5), kEventBar5s);
  EXPECT_EQ(BarEventCode(60), kEventBar60s);
  EXPECT_EQ(BarEventCode(300), kEventBar300s);
  EXPECT_EQ(BarEventCode(86400), 0);
}

TEST_F(KlineStoreTest, InstrumentsAreIndependent) {
  Tick("20250102", "09:00:00", 0, 1, 0, 0, 0, "A");
  Tick("20250102", "09:00:07", 0, 2, 0, 0, 0, "B");
  EXPECT_TRUE(host_.events().empty());
  Tick("20250102", "09:00:08", 0, 3, 0, 0, 0, "A");
  ASSERT_EQ(host_.Count(kEventBar5s), 1u);
  EXPECT_EQ(host_.events()[0].text, "A");
}

TEST_F(KlineStoreTest, MalformedTickTimesAreSkippedWithAMessage) {
  const std::string prefix = msg::kBarTickTimeInvalidPrefix;
  struct Case { const char* day; const char* time; };
  const Case cases[] = {{"2025010", "09:00:00"}, {"2025O102", "09:00:00"}, {"", "09:00:00"},
                        {"20250102", "9:00:00"}, {"20250102", "09:00"}, {"20250102", ""},
                        {"20250102", "09:0a:00"}};
  Tick("20250102", "09:00:00", 0, 1);
  for (const Case& c : cases) {
    host_.Clear();
    Tick(c.day, c.time, 0, 99);
    const auto messages = host_.messages();
    ASSERT_EQ(messages.size(), 1u) << c.day << " " << c.time;
    EXPECT_EQ(messages[0], prefix + "IF2501" + msg::kBarTickTimeInvalidDaySep + c.day +
                               msg::kBarTickTimeInvalidTimeSep + c.time);
    EXPECT_EQ(host_.events().size(), 1u);
  }
  host_.Clear();
  Tick("20250102", "09:00:05", 0, 2);  // the feed goes on; the bad ticks were left out
  const auto bars = Bars(kEventBar5s);
  ASSERT_EQ(bars.size(), 1u);
  EXPECT_EQ(bars[0].tc, 1);
  EXPECT_EQ(bars[0].h, 1);
}

TEST_F(KlineStoreTest, BinaryModeFilesBarsUnderTheOpeningTicksTradingDay) {
  settings_.bar_save_mode.store(2);
  Tick("20250102", "14:59:58", 0, 1);
  Tick("20250103", "21:00:00", 0, 2);  // the next trading day completes the bars
  Tick("20250103", "21:00:01", 0, 2);  // once its next tick confirms the jump
  const auto day_one = testing::ReadBinaryBars(BinaryPath("sec5", "IF2501_20250102.sec5"));
  ASSERT_EQ(day_one.size(), 1u);
  EXPECT_EQ(day_one[0].t, LocalSeconds(2025, 1, 2, 14, 59, 55));
  EXPECT_FALSE(testing::FileExists(BinaryPath("sec5", "IF2501_20250103.sec5")));
  EXPECT_EQ(testing::ReadBinaryBars(BinaryPath("min1", "IF2501.min1")).size(), 1u);
  EXPECT_EQ(testing::ReadBinaryBars(BinaryPath("min5", "IF2501.min5")).size(), 1u);
  EXPECT_EQ(testing::ReadBinaryBars(BinaryPath("Day", "IF2501.Day")).size(), 1u);
  // Reading the first day back finds its last bar.
  KlineData* bars = nullptr;
  ASSERT_EQ(GetKlines(settings_, link_, "IF2501", "20250102", "sec5", 0, &bars), 1);
  EXPECT_EQ(bars[0].t, LocalSeconds(2025, 1, 2, 14, 59, 55));
  ReleaseHostMemory(bars);
  ASSERT_EQ(GetKlines(settings_, link_, "IF2501", "20250102", "min1", 0, &bars), 1);
  ReleaseHostMemory(bars);
}

TEST_F(KlineStoreTest, XmlAndJsonLabelBarsWithTheOpeningTicksTradingDay) {
  settings_.bar_save_mode.store(3);
  Tick("20250102", "14:59:58", 0, 1);
  Tick("20250103", "21:00:00", 0, 2);
  Tick("20250103", "21:00:01", 0, 2);
  const std::string xml =
      testing::ReadFileBytes(JoinPath({dir_.path(), "KLineXML", "min1", "IF2501.xml"}));
  EXPECT_NE(xml.find("<TradingDay day=\"20250102\">"), std::string::npos);
  EXPECT_EQ(xml.find("20250103"), std::string::npos);

  settings_.bar_save_mode.store(4);
  Tick("20250103", "21:00:07", 0, 3);
  const auto document = nlohmann::json::parse(
      testing::ReadFileBytes(JoinPath({dir_.path(), "KLineJSON", "sec5", "IF2501_20250103.json"})));
  EXPECT_EQ(document["klines"][0]["Td"], "20250103");
  EXPECT_EQ(document["type"], "KLineS5");
}

TEST_F(KlineStoreTest, ModeOneWritesNoFileAndNoCallbackStillFiles) {
  Tick("20250102", "09:00:00", 0, 1);
  Tick("20250102", "09:01:00", 0, 2);
  EXPECT_FALSE(testing::FileExists(JoinPath({dir_.path(), "KLineBinary"})));

  HostLink silent;  // no host callback: bars are filed, nothing is sent
  KlineStore store(settings_, silent);
  settings_.bar_save_mode.store(2);
  host_.Clear();
  const auto a = MakeTick("IF2501", "20250102", "09:00:00", 0, 1);
  const auto b = MakeTick("IF2501", "20250102", "09:01:00", 0, 2);
  store.UpdateKlines(&a);
  store.UpdateKlines(&b);
  store.UpdateKlines(nullptr);
  EXPECT_TRUE(host_.events().empty());
  EXPECT_EQ(testing::ReadBinaryBars(BinaryPath("min1", "IF2501.min1")).size(), 1u);
}

// Open bars at a flush go to the file of the bar mode (none in modes 0 and 1), the
// 5-second one under its trading day, where GetKlines finds it.
TEST_F(KlineStoreTest, FlushWritesOpenBarsInTheFormOfTheBarMode) {
  const char* kDirs[] = {"KLineBinary", "KLineXML", "KLineJSON"};
  for (int mode = 0; mode <= 4; ++mode) {
    SCOPED_TRACE("mode " + std::to_string(mode));
    testing::TempDir dir;
    settings_.SetDataPath(dir.path());
    settings_.bar_save_mode.store(mode);
    KlineStore store(settings_, link_);
    const auto a = MakeTick("IF2501", "20250102", "09:00:01", 0, 7);
    store.UpdateKlines(&a);
    store.FlushKlines();
    for (int form = 2; form <= 4; ++form) {
      const bool wanted = form == mode;
      EXPECT_EQ(testing::FileExists(JoinPath({dir.path(), kDirs[form - 2]})), wanted) << form;
    }
    if (mode < 2) continue;
    const std::string ext = mode == 2 ? "" : mode == 3 ? "xml" : "json";
    for (const char* row : {"sec5", "min1", "min5", "Day"}) {
      const std::string name =
          std::string(row) == "sec5" ? "IF2501_20250102." + (ext.empty() ? "sec5" : ext)
                                     : "IF2501." + (ext.empty() ? std::string(row) : ext);
      const auto bars = FileBars(mode, dir.path(), row, name);
      ASSERT_EQ(bars.size(), 1u) << row;
      EXPECT_EQ(bars[0].o, 7);
      EXPECT_EQ(bars[0].tc, 1);
    }
    if (mode == 2) {
      KlineData* read = nullptr;
      ASSERT_EQ(GetKlines(settings_, link_, "IF2501", "20250102", "sec5", 0, &read), 1);
      ReleaseHostMemory(read);
    }
  }
}

// An interval written open at a disconnect and continued by the next handler (or the
// next process) ends as one record per file covering the whole interval; a flush of
// an unchanged bar writes nothing more.
TEST_F(KlineStoreTest, IntervalWrittenOpenAndContinuedIsMergedIntoOneRecord) {
  const char* kSec5[] = {"IF2501_20250102.sec5", "IF2501_20250102.xml", "IF2501_20250102.json"};
  const char* kMin1[] = {"IF2501.min1", "IF2501.xml", "IF2501.json"};
  for (int mode = 2; mode <= 4; ++mode) {
    SCOPED_TRACE("mode " + std::to_string(mode));
    testing::TempDir dir;
    settings_.SetDataPath(dir.path());
    settings_.bar_save_mode.store(mode);
    const auto feed = [](KlineStore& store, const char* time, double price, int volume,
                         double turnover, double oi) {
      const auto tick = MakeTick("IF2501", "20250102", time, 0, price, volume, turnover, oi);
      store.UpdateKlines(&tick);
    };
    {
      KlineStore first(settings_, link_);
      feed(first, "09:00:01", 10, 100, 1000, 10);
      feed(first, "09:00:02", 12, 110, 1100, 12);
      first.FlushKlines();  // the disconnect
      first.FlushKlines();  // the teardown of the same handler: nothing new
    }
    KlineStore second(settings_, link_);
    feed(second, "09:00:03", 8, 130, 1300, 11);
    second.FlushKlines();  // a part of the second part
    feed(second, "09:00:04", 11, 150, 1500, 15);
    feed(second, "09:00:05", 9, 160, 1600, 15);  // completes the 09:00:00 bar
    const auto sec5 = FileBars(mode, dir.path(), "sec5", kSec5[mode - 2]);
    ASSERT_EQ(sec5.size(), 1u);
    EXPECT_EQ(sec5[0].t, LocalSeconds(2025, 1, 2, 9, 0, 0));
    EXPECT_EQ(sec5[0].o, 10);
    EXPECT_EQ(sec5[0].h, 12);
    EXPECT_EQ(sec5[0].l, 8);
    EXPECT_EQ(sec5[0].c, 11);
    EXPECT_EQ(sec5[0].v, 30u);     // 10 in the first part, 20 in the second
    EXPECT_EQ(sec5[0].to, 300);
    EXPECT_EQ(sec5[0].pc, 6);      // 2 + 4
    EXPECT_EQ(sec5[0].tc, 4);
    // The minute is still open: the first part and the second part as far as flushed.
    const auto min1 = FileBars(mode, dir.path(), "min1", kMin1[mode - 2]);
    ASSERT_EQ(min1.size(), 1u);
    EXPECT_EQ(min1[0].o, 10);
    EXPECT_EQ(min1[0].l, 8);
    EXPECT_EQ(min1[0].c, 8);
    EXPECT_EQ(min1[0].v, 10u);
    EXPECT_EQ(min1[0].tc, 3);
  }
}

// One tick dated far off (or with a millisecond that is none) leaves the bars exactly
// as they are without it.
TEST_F(KlineStoreTest, OneBadTickDoesNotStopTheBars) {
  struct Bad { const char* day; int ms; const char* reason; };
  const Bad cases[] = {{"20250102", 2147483647, msg::kBarTickTimeInvalidPrefix},
                       {"20991231", 0, msg::kBarTickTimeJumpPrefix},
                       {"19990101", 0, msg::kBarTickTimeJumpPrefix}};
  const auto run = [&](const Bad* bad) {
    host_.Clear();
    KlineStore store(settings_, link_);
    for (int i = 0; i < 120; ++i) {
      char time[32];
      std::snprintf(time, sizeof(time), "09:%02d:%02d", i / 12, i % 12 * 5);
      const auto tick = MakeTick("IF2501", "20250102", time, 0, 100 + i % 7, 10 * i, 50.0 * i);
      store.UpdateKlines(&tick);
      if (i == 3 && bad != nullptr) {
        const auto odd = MakeTick("IF2501", bad->day, time, bad->ms, 999, 10 * i + 5, 1e6);
        store.UpdateKlines(&odd);
      }
    }
    return host_.events();
  };
  const auto clean = run(nullptr);
  ASSERT_EQ(clean.size(), 119u + 2 * 9 + 1);
  for (const Bad& bad : cases) {
    SCOPED_TRACE(bad.day);
    auto events = run(&bad);
    ASSERT_EQ(events.size(), clean.size() + 1);
    // The warning comes before the bar that the next tick completes.
    EXPECT_EQ(events[3].code, kEventMessage);
    EXPECT_TRUE(events[3].text.starts_with(bad.reason)) << events[3].text;
    events.erase(events.begin() + 3);
    for (size_t i = 0; i < clean.size(); ++i) {
      EXPECT_EQ(events[i].code, clean[i].code);
      EXPECT_EQ(events[i].record, clean[i].record) << i;
    }
  }
}

// A feed of bad ticks names the first ten, then counts them at each tenfold count and
// at the flush.
TEST_F(KlineStoreTest, SkippedTicksAreReportedWithoutFlooding) {
  for (int i = 0; i < 1005; ++i) Tick("2025010", "09:00:00", 0, 1);
  store_.FlushKlines();
  const auto messages = host_.messages();
  ASSERT_EQ(messages.size(), 13u);
  for (int i = 0; i < 10; ++i) EXPECT_TRUE(messages[i].starts_with(msg::kBarTickTimeInvalidPrefix));
  EXPECT_EQ(messages[10], msg::kBarTicksSkippedCountPrefix + std::string("100"));
  EXPECT_EQ(messages[11], msg::kBarTicksSkippedCountPrefix + std::string("1000"));
  EXPECT_EQ(messages[12], msg::kBarTicksSkippedCountPrefix + std::string("1005"));
  store_.FlushKlines();
  EXPECT_EQ(host_.messages().size(), 13u);
}

// A bar write cut short is taken back (the file reads as before and takes the next bar),
// and a file that cannot be read is not appended to blindly (that could store an
// interval twice).
TEST_F(KlineStoreTest, FailedBarWritesLeaveTheFileAsItWas) {
  const char* kNames[] = {"IF2501.min1", "IF2501.xml", "IF2501.json"};
  for (int mode = 2; mode <= 4; ++mode) {
    SCOPED_TRACE("mode " + std::to_string(mode));
    testing::TempDir dir;
    settings_.SetDataPath(dir.path());
    settings_.bar_save_mode.store(mode);
    testing::FaultyFileSystem faulty;
    const std::string name = kNames[mode - 2];
    const auto min1 = [&] { return FileBars(mode, dir.path(), "min1", name); };
    const auto feed = [](KlineStore& store, const char* time, double price) {
      const auto tick = MakeTick("IF2501", "20250102", time, 0, price);
      store.UpdateKlines(&tick);
    };
    {
      KlineStore store(settings_, link_, faulty);
      feed(store, "09:00:00", 1);
      feed(store, "09:01:00", 2);
      feed(store, "09:02:00", 3);  // two minutes on file
      ASSERT_EQ(min1().size(), 2u);
      faulty.AddRule({testing::FileCall::kWrite, testing::Fault::kShortWrite,
                      testing::PathEndsWith(name), 1, 1, 7});
      feed(store, "09:03:00", 4);  // the 09:02 bar's write is cut short
      EXPECT_EQ(min1().size(), 2u);
      feed(store, "09:04:00", 5);
      const auto bars = min1();
      ASSERT_EQ(bars.size(), 3u);
      EXPECT_EQ(bars[2].o, 4);
      store.FlushKlines();  // the 09:04 bar, open
    }
    // A new store continues the 09:04 interval, but cannot read the file: it drops the
    // bar for this file rather than append the interval a second time.
    KlineStore next(settings_, link_, faulty);
    faulty.AddRule({testing::FileCall::kRead, testing::Fault::kIoError,
                    testing::PathEndsWith(name), 1, -1});
    feed(next, "09:04:30", 6);
    feed(next, "09:05:00", 7);
    faulty.ClearFaults();
    const auto bars = min1();
    std::set<uint64_t> intervals;
    for (const KlineData& bar : bars) EXPECT_TRUE(intervals.insert(bar.t).second) << bar.t;
    EXPECT_EQ(bars.size(), 4u);
  }
}

// A bar whose bytes landed but whose file's close failed is reported as not written and
// taken back: the store writes it again later, and the file must not count it twice.
TEST_F(KlineStoreTest, BarWhoseCloseFailedIsTakenBack) {
  const char* kNames[] = {"IF2501.min1", "IF2501.xml", "IF2501.json"};
  for (int mode = 2; mode <= 4; ++mode) {
    SCOPED_TRACE("mode " + std::to_string(mode));
    testing::TempDir dir;
    settings_.SetDataPath(dir.path());
    settings_.bar_save_mode.store(mode);
    testing::FaultyFileSystem faulty;
    KlineStore store(settings_, link_, faulty);
    const auto feed = [&](const char* time, double price, int volume) {
      const auto tick = MakeTick("IF2501", "20250102", time, 0, price, volume);
      store.UpdateKlines(&tick);
    };
    feed("09:00:00", 1, 10);
    feed("09:01:00", 2, 20);  // the 09:00 bar on file
    faulty.AddRule({testing::FileCall::kClose, testing::Fault::kIoError,
                    testing::PathEndsWith(kNames[mode - 2]), 1, 1});
    store.FlushKlines();  // the open 09:01 bar: landed, but the close fails
    feed("09:01:30", 3, 25);
    feed("09:02:00", 4, 40);  // completes 09:01
    const auto bars = FileBars(mode, dir.path(), "min1", kNames[mode - 2]);
    ASSERT_EQ(bars.size(), 2u);
    EXPECT_EQ(bars[1].tc, 2);
    EXPECT_EQ(bars[1].v, 5u);
    EXPECT_EQ(bars[1].c, 3);
  }
}

}  // namespace
}  // namespace torva
