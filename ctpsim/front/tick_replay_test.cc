// Replay sources: CSV with any subset of the vendor's field names, and the library's binary
// tick file; times back to calendar time, time order, filters and errors.
#include "tick_replay.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <fstream>

#include "byte_codec.h"
#include "temp_dir.h"

namespace ctpsim {
namespace {

// The temporary stream is destroyed at the end of its statement, so the file is flushed and closed
// before the path is handed out. Binary mode keeps the \r\n of the test data unchanged.
std::string Write(const testing::TempDir& dir, const std::string& name, const std::string& text) {
  const std::string path = dir.File(name);
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

TEST(TickReplayTest, CsvWithTradingDayOnlyMapsNightTicksToTheirCalendarDay) {
  testing::TempDir dir;
  // The rows are not in time order, the header has an unknown column, and a blank line stands
  // between ticks; the size check below shows that the blank line adds no tick.
  const std::string path = Write(dir, "t.csv",
                                 "InstrumentID,TradingDay,UpdateTime,UpdateMillisec,LastPrice,"
                                 "Volume,BidPrice1,Unknown\r\n"
                                 "rb2510,20250106,09:00:00,0,3500,10,3499,x\r\n"
                                 "rb2510,20250106,21:00:00,500,3490,1,,y\r\n"
                                 "\r\n"
                                 "rb2510,20250106,00:30:00,0,3495,5,3494,z\r\n");
  std::string error;
  auto replay = TickReplay::Open(path, &error);
  ASSERT_NE(replay, nullptr) << error;
  ASSERT_EQ(replay->size(), 3u);
  MarketEvent e;
  // Friday 21:00 first, then Saturday 00:30, then Monday 09:00.
  ASSERT_TRUE(replay->Next(&e));
  EXPECT_EQ(FormatSimTime(e.time), "20250103-21:00:00");
  EXPECT_STREQ(e.tick.ActionDay, "20250103");
  EXPECT_STREQ(e.tick.TradingDay, "20250106");
  EXPECT_EQ(e.tick.UpdateMillisec, 500);
  EXPECT_EQ(e.tick.BidPrice1, DBL_MAX);  // empty price: no value
  EXPECT_EQ(e.tick.AskPrice1, DBL_MAX);  // absent price: no value
  EXPECT_EQ(e.tick.AskVolume1, 0);
  ASSERT_TRUE(replay->Next(&e));
  // 00:30 falls in the part after midnight, so the day is the business day before 20250106, a
  // Friday, plus one.
  EXPECT_EQ(FormatSimTime(e.time), "20250104-00:30:00");
  ASSERT_TRUE(replay->Next(&e));
  EXPECT_EQ(FormatSimTime(e.time), "20250106-09:00:00");
  EXPECT_EQ(e.tick.LastPrice, 3500);
  EXPECT_EQ(e.tick.Volume, 10);
  EXPECT_STREQ(e.tick.ExchangeID, "SHFE");  // from the product table
  EXPECT_FALSE(replay->Next(&e));
}

TEST(TickReplayTest, CsvWithActionDayUsesItAndFiltersApply) {
  testing::TempDir dir;
  const std::string path = Write(dir, "t.csv",
                                 "ActionDay,TradingDay,InstrumentID,UpdateTime,LastPrice\n"
                                 "20250102,20250102,IF2501,09:30:00,3800\n"
                                 "20250102,20250102,rb2510,09:30:01,3500\n"
                                 "20250102,20250102,IF2501,09:30:02,3801\n");
  std::string error;
  auto replay = TickReplay::Open(path, &error);
  ASSERT_NE(replay, nullptr) << error;
  EXPECT_EQ(replay->instruments(), (std::vector<std::string>{"IF2501", "rb2510"}));
  // Drops the 3800 tick and keeps the rb2510 tick at exactly 09:30:01; KeepOnly then removes that
  // one, which leaves only 3801.
  replay->SkipBefore(*ParseSimTime("20250102-09:30:01"));
  replay->KeepOnly({"IF2501"});
  MarketEvent e;
  ASSERT_TRUE(replay->Next(&e));
  EXPECT_EQ(e.tick.LastPrice, 3801);
  EXPECT_STREQ(e.tick.ExchangeID, "CFFEX");
  EXPECT_FALSE(replay->Next(&e));
}

TEST(TickReplayTest, BadCsvFilesAreRejectedWithAReason) {
  testing::TempDir dir;
  // The cases fail at different stages: no header at all, a header without the required names, a
  // cell that is not a number, a time that fits its field but does not parse, and a date too long
  // for its field.
  const struct {
    const char* text;
    const char* reason;
  } cases[] = {
      {"", "empty"},
      {"LastPrice,Volume\n1,2\n", "header"},
      {"InstrumentID,TradingDay,UpdateTime,Volume\nrb2510,20250102,09:00:00,ten\n", "ten"},
      {"InstrumentID,TradingDay,UpdateTime\nrb2510,20250102,9:00\n", "line 2"},
      {"InstrumentID,TradingDay,UpdateTime\nrb2510,2025-01-02,09:00:00\n", "line 2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::string error;
    EXPECT_EQ(TickReplay::Open(Write(dir, "bad.csv", c.text), &error), nullptr);
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
  std::string error;
  EXPECT_EQ(TickReplay::Open(dir.File("missing.csv"), &error), nullptr);
  EXPECT_NE(error.find("cannot open"), std::string::npos);
}

// One 102-byte record of the binary tick file.
void AppendRecord(std::string* file, std::int64_t t, std::uint16_t ms, double last,
                  std::uint64_t volume) {
  wire::Bytes b;
  wire::ByteWriter w(&b);
  w.U64(static_cast<std::uint64_t>(t));
  w.U16(ms);
  // The offsets from last give each price its own value, so fields read in the wrong order would
  // show: for 3500 the open is 3490, the high 3505 and the low 3480.
  for (double p : {last, last - 10, last + 5, last - 20, last - 2}) w.F64(p);  // lp op hp lop ap
  w.U32(3);          // volume since the previous tick
  w.U64(150000);     // open interest
  w.U64(volume);     // cumulative volume
  w.F64(1.25e8);     // turnover
  w.F64(last - 1);   // bp1
  w.I32(7);          // bv1
  w.F64(last + 1);   // ap1
  w.I32(8);          // av1
  // In a helper a failed ASSERT returns only from the helper, so the record is not appended but
  // the calling test runs on.
  ASSERT_EQ(b.size(), 102u);
  file->append(reinterpret_cast<const char*>(b.data()), b.size());
}

TEST(TickReplayTest, BinaryTickFileIsReadBackIntoDepthRecords) {
  // The zero fill supplies the NUL after the 16-byte tag, which the format check compares as its
  // 17th byte, and also terminates the instrument name.
  std::string file(170, '\0');
  std::memcpy(file.data(), "V202508_TickData", 16);
  std::memcpy(file.data() + 64, "rb2510", 6);
  // ParseBinary does not read this date; each record's trading day comes from its own time stamp.
  std::memcpy(file.data() + 145, "20250106", 8);
  // Low byte first: with three zero bytes after it, offset 154 reads as the 32-bit record size
  // 102.
  file[154] = 102;
  file[158] = 2;
  // Stored times: the trading day plus the update time as local time (TZ=CST-8 in tests):
  // 2025-01-06 21:00:00 +08:00 and 2025-01-06 09:00:00 +08:00.
  const std::int64_t monday_0900 = 1736125200;
  // 12 * 3600 seconds after 09:00 is 21:00 of the same Monday. Ordered by the raw stamps this
  // record would come second; mapped to Friday evening it comes first.
  AppendRecord(&file, monday_0900 + 12 * 3600, 500, 3500, 100);
  AppendRecord(&file, monday_0900, 0, 3510, 200);
  file.append(50, '\0');  // a torn last record is ignored
  testing::TempDir dir;
  std::string error;
  auto replay = TickReplay::Open(Write(dir, "rb2510.tick", file), &error);
  ASSERT_NE(replay, nullptr) << error;
  // 254 bytes follow the header, and 254 / 102 gives two whole records.
  ASSERT_EQ(replay->size(), 2u);
  MarketEvent e;
  ASSERT_TRUE(replay->Next(&e));
  // The night tick happened on Friday evening.
  EXPECT_EQ(FormatSimTime(e.time), "20250103-21:00:00");
  EXPECT_STREQ(e.tick.TradingDay, "20250106");
  EXPECT_STREQ(e.tick.ActionDay, "20250103");
  EXPECT_STREQ(e.tick.UpdateTime, "21:00:00");
  EXPECT_EQ(e.tick.UpdateMillisec, 500);
  EXPECT_EQ(e.tick.LastPrice, 3500);
  EXPECT_EQ(e.tick.OpenPrice, 3490);
  EXPECT_EQ(e.tick.Volume, 100);
  EXPECT_EQ(e.tick.OpenInterest, 150000);
  EXPECT_EQ(e.tick.BidVolume1, 7);
  EXPECT_EQ(e.tick.AskPrice1, 3501);
  // The record stores just one book level, so deeper levels keep the blank value.
  EXPECT_EQ(e.tick.AskPrice2, DBL_MAX);
  ASSERT_TRUE(replay->Next(&e));
  EXPECT_EQ(FormatSimTime(e.time), "20250106-09:00:00");
}

}  // namespace
}  // namespace ctpsim
