#include "bars/kline_store.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "bars/get_klines.h"
#include "bars/testing/bar_fixtures.h"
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

TEST_F(KlineStoreTest, FlushWritesBinaryInEveryModeAndKeepsBarsOpen) {
  for (int mode : {1, 3, 4}) {
    testing::TempDir dir;
    settings_.SetDataPath(dir.path());
    settings_.bar_save_mode.store(mode);
    KlineStore store(settings_, link_);
    const auto a = MakeTick("IF2501", "20250102", "09:00:01", 0, 1);
    store.UpdateKlines(&a);
    store.FlushKlines();
    const auto sec5 = testing::ReadBinaryBars(
        JoinPath({dir.path(), "KLineBinary", "sec5", "IF2501_.sec5"}));
    ASSERT_EQ(sec5.size(), 1u) << mode;
    EXPECT_EQ(sec5[0].tc, 1);
    for (const char* row : {"min1", "min5", "Day"}) {
      EXPECT_EQ(testing::ReadBinaryBars(JoinPath({dir.path(), "KLineBinary", row,
                                                  std::string("IF2501.") + row}))
                    .size(),
                1u)
          << mode << row;
    }
  }
}

TEST_F(KlineStoreTest, FlushThenMoreTicksGivesTwoRecordsWithTheSameTime) {
  settings_.bar_save_mode.store(2);
  Tick("20250102", "09:00:01", 0, 1);
  store_.FlushKlines();
  Tick("20250102", "09:00:30", 0, 2);
  Tick("20250102", "09:01:00", 0, 3);
  const auto bars = testing::ReadBinaryBars(BinaryPath("min1", "IF2501.min1"));
  ASSERT_EQ(bars.size(), 2u);
  EXPECT_EQ(bars[0].t, bars[1].t);
  EXPECT_EQ(bars[0].tc, 1);
  EXPECT_EQ(bars[1].tc, 2);
  store_.FlushKlines();
  store_.FlushKlines();  // two flushes without ticks write the same bar twice
  const auto flushed = testing::ReadBinaryBars(BinaryPath("min1", "IF2501.min1"));
  ASSERT_EQ(flushed.size(), 4u);
  EXPECT_EQ(std::memcmp(&flushed[2], &flushed[3], sizeof(KlineData)), 0);
}

}  // namespace
}  // namespace torva
