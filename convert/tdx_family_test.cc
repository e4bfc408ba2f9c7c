/*
 * Checks family detection in two ways, both built from RawRecord. A table of names and hand-made
 * records goes through ParseTdxFileName into ResolveFamily, each row pinning one pairing of name
 * and bytes. Then seeded random files are made as a model and as raw bits side by side, encoded
 * into a memory file and read back through ReadTdxKlines, and the bars are compared with the model
 * by index.
 */
#include "convert/tdx_family.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "convert/tdx_reader.h"
#include "core/host_memory.h"
#include "core/testing/memory_file.h"
#include "platform/platform.h"
#include "testing/recording_host.h"

namespace torva::tdx {
namespace {

// One record with every field given as its raw 32 bits.
struct RawRecord {
  // The table rows leave date and volume at their defaults, since ResolveFamily reads neither.
  uint32_t date = 20210602;
  uint32_t price[4] = {};
  uint32_t field20 = 0;
  int32_t volume = 1;
  uint32_t field28 = 0;
};

uint32_t FloatBits(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof(bits));
  return bits;
}

RawRecord FloatPrices(float price) {
  RawRecord r;
  for (uint32_t& p : r.price) p = FloatBits(price);
  return r;
}

// IntPrices(0) gives prices that are zero in both readings, so the name alone has to decide.
RawRecord IntPrices(uint32_t hundredths) {
  RawRecord r;
  for (uint32_t& p : r.price) p = hundredths;
  return r;
}

// The record is taken by value, so a row can vary a shared sample such as `futures` without
// changing it for the rows after it.
RawRecord With20(RawRecord r, uint32_t bits) {
  r.field20 = bits;
  return r;
}

RawRecord With28(RawRecord r, uint32_t bits) {
  r.field28 = bits;
  return r;
}

std::string Encode(const std::vector<RawRecord>& records) {
  std::string bytes;
  for (const RawRecord& r : records) {
    // The array starts uninitialised; the five copies below, 4 + 16 + 4 + 4 + 4 bytes, fill all
    // 32.
    char record[kRecordSize];
    std::memcpy(record + kDateOffset, &r.date, 4);
    // One copy fills open, high, low and close, which relies on their offsets being adjacent and
    // in that order.
    std::memcpy(record + kOpenOffset, r.price, 16);
    std::memcpy(record + kInterestOffset, &r.field20, 4);
    std::memcpy(record + kVolumeOffset, &r.volume, 4);
    std::memcpy(record + kSettlementOffset, &r.field28, 4);
    bytes.append(record, sizeof(record));
  }
  return bytes;
}

Family Resolve(const std::string& name, const std::vector<RawRecord>& records) {
  const TdxFileName parsed = ParseTdxFileName(name);
  const std::string bytes = Encode(records);
  return ResolveFamily(parsed.hint, parsed.bar_extension,
                       reinterpret_cast<const unsigned char*>(bytes.data()), records.size());
}

TEST(TdxFamily, NameAndBytesTellTheFamily) {
  // The three samples differ in what offset 20 and the prices hold: an int32 open interest beside
  // float prices, a float turnover beside float prices, and a float turnover beside int32 prices.
  const RawRecord futures = With28(With20(FloatPrices(216), 216), FloatBits(221));
  const RawRecord turnover = With20(FloatPrices(36.7f), FloatBits(2384077));
  const RawRecord stock = With20(IntPrices(1920), FloatBits(4.6e8f));
  struct Case {
    const char* name;
    std::vector<RawRecord> records;
    FamilyKind kind;
    int32_t divisor;
  } cases[] = {
      {"4#CF7D0LLS.day", {futures}, FamilyKind::kExtendedDaily, 100},
      // Open interest beyond 2^23 reads as a tiny normal float, still no price.
      {"28#RB2510.day", {With20(futures, 9'000'000)}, FamilyKind::kExtendedDaily, 100},
      // A name of the form stands for its family while the bytes leave it open ...
      {"4#X.day", {With20(futures, 0)}, FamilyKind::kExtendedDaily, 100},
      // ... and the bytes alone need to show it under any other name.
      {"CF7D0LLS.day", {futures}, FamilyKind::kExtendedDaily, 100},
      {"CF7D0LLS.day", {With20(futures, 0)}, FamilyKind::kFloatBars, 100},
      // Bytes that contradict the name: the float layout.
      {"4#X.day", {turnover}, FamilyKind::kFloatBars, 100},
      {"4#X.day", {With28(futures, 5)}, FamilyKind::kFloatBars, 100},
      {"4#X.day", {stock}, FamilyKind::kFloatBars, 100},
      {"X.day", {futures, turnover}, FamilyKind::kFloatBars, 100},  // mixed
      {"sh600000.day", {futures}, FamilyKind::kFloatBars, 100},
      {"sh600000.day", {turnover}, FamilyKind::kFloatBars, 100},
      {"sh600000.day", {stock}, FamilyKind::kStockDaily, 100},
      {"D:\\vipdoc\\sz\\lday\\SZ000001.DAY", {stock}, FamilyKind::kStockDaily, 100},
      {"bj430047.day", {stock}, FamilyKind::kStockDaily, 100},
      {"sh000001.day", {stock}, FamilyKind::kStockDaily, 100},
      {"sh510300.day", {stock}, FamilyKind::kStockDaily, 1000},
      {"sh113050.day", {stock}, FamilyKind::kStockDaily, 1000},
      {"sh900901.day", {stock}, FamilyKind::kStockDaily, 1000},
      {"sz159915.day", {stock}, FamilyKind::kStockDaily, 1000},
      {"sz200002.day", {stock}, FamilyKind::kStockDaily, 100},
      {"sh600000.day", {IntPrices(0)}, FamilyKind::kStockDaily, 100},
      {"000001.day", {stock}, FamilyKind::kStockDaily, 100},
      {"000001.day", {IntPrices(0)}, FamilyKind::kFloatBars, 100},
      {"sh6000001.day", {futures}, FamilyKind::kExtendedDaily, 100},  // seven digits: no stock
      {"47#IF2506.lc1", {futures}, FamilyKind::kExtendedMinute, 100},
      {"IF2506.lc5", {futures}, FamilyKind::kExtendedMinute, 100},
      {"47#IF2506.lc1", {turnover}, FamilyKind::kFloatBars, 100},
      {"sh688001.lc1", {futures}, FamilyKind::kFloatBars, 100},
      {"sh688001.lc5", {turnover}, FamilyKind::kFloatBars, 100},
      {"sh600000.lc1", {stock}, FamilyKind::kFloatBars, 100},
      {"47#IF2506.lc9", {futures}, FamilyKind::kFloatBars, 100},
      {"47#IF2506", {futures}, FamilyKind::kFloatBars, 100},
      // A "#" in a directory says nothing about the file.
      {"D:\\4#a\\X.day", {With20(futures, 0)}, FamilyKind::kFloatBars, 100},
      {"28#.day", {With20(futures, 0)}, FamilyKind::kFloatBars, 100},
  };
  for (const Case& c : cases) {
    const Family family = Resolve(c.name, c.records);
    EXPECT_EQ(family.kind, c.kind) << c.name;
    // The divisor has a meaning for stock daily files only, so the column is filler in the other
    // rows.
    if (c.kind == FamilyKind::kStockDaily) {
      EXPECT_EQ(family.price_divisor, c.divisor) << c.name;
    }
  }
}

// The fields a family stores, as a generator knows them before encoding.
struct ModelBar {
  int32_t date;
  double price[4];
  int32_t volume;
  double turnover;
  int32_t open_interest;
};

// Random files of each family, written in their own layout and read through
// ReadTdxKlines under the family's name and under a neutral one; the bars must show the
// generated values. Sizes reach past one read piece (8192 records), so the open
// interest change carries across pieces. A failure names its seed; the same seed
// replays the same file.
TEST(TdxFamily, RandomFilesOfEachFamilyDecodeToTheirValues) {
  testing::RecordingHost host;
  const HostLink link(host.callback());
  const SessionSettings settings;
  for (uint32_t seed = 1; seed <= 24; ++seed) {
    // The order of the draws is part of what a seed stands for: one more random() call changes
    // every later value of that file.
    std::mt19937 random(seed);
    const int family =
        static_cast<int>(seed % 3);  // 0 stock daily, 1 futures daily, 2 futures minute
    // Seeds 8, 16 and 24 give the long files, and seed % 3 makes these futures minute, futures
    // daily and stock daily, so each family crosses a piece boundary once.
    const size_t n = seed % 8 == 0 ? 9000 + random() % 3000 : 1 + random() % 60;
    const int32_t divisor = family == 0 && seed % 2 == 0 ? 1000 : 100;
    std::vector<ModelBar> model;
    std::vector<RawRecord> records;
    int32_t interest = static_cast<int32_t>(random() % 1000);
    for (size_t i = 0; i < n; ++i) {
      // Zeroed because a family sets only the fields it stores; the checks below then expect a
      // turnover of 0 for futures.
      ModelBar bar{};
      RawRecord raw;
      // Month and day stay within 1..12 and 1..28, so every date is valid. They do not rise
      // steadily: i = 11 gives 20001212 and i = 12 gives 20000113.
      bar.date = 20000101 + static_cast<int32_t>(i % 12) * 100 + static_cast<int32_t>(i % 28);
      // A minute file gets 240 stamps a day from 9:00 to 12:59, then moves to the next month: i =
      // 240 is 1 February, 9:00.
      raw.date = family == 2 ? EncodeMinuteStamp(2021, 1 + static_cast<int>(i / 240 % 12),
                                                 1 + static_cast<int>(i / 240 / 12 % 28),
                                                 9 + static_cast<int>(i % 240 / 60),
                                                 static_cast<int>(i % 60))
                             : static_cast<uint32_t>(bar.date);
      for (int k = 0; k < 4; ++k) {
        // Never zero and far below the integer limit, so as an int32 each price reads as kInteger.
        const uint32_t units = 1 + random() % 5'000'000;
        if (family == 0) {
          raw.price[k] = units;
          bar.price[k] = static_cast<double>(units) / divisor;
        } else {
          // Exact in float32: the units are below 2^23 and 64 is a power of two, so the bars can
          // be compared with == later.
          const float price = static_cast<float>(units) / 64.0f;
          raw.price[k] = FloatBits(price);
          bar.price[k] = price;
        }
      }
      bar.volume = static_cast<int32_t>(random() % 100000);
      raw.volume = bar.volume;
      if (family == 0) {
        // Whole numbers below 2^24: exact in float32 on every floating-point unit.
        const float turnover = static_cast<float>(1 + random() % 16'000'000);
        raw.field20 = FloatBits(turnover);
        bar.turnover = turnover;
        raw.field28 = random();  // reserved: no bar field
      } else {
        // A walk of at most 100 either way, held at 1 or more: a negative int32 would read as a
        // float and push the file into the float layout.
        interest = std::max<int32_t>(1, interest + static_cast<int32_t>(random() % 201) - 100);
        raw.field20 = static_cast<uint32_t>(interest);
        bar.open_interest = interest;
        // Daily files store the close, raised to at least 1.0, so the field reads as a float in
        // every record.
        raw.field28 =
            family == 1 ? FloatBits(bar.price[3] > 1 ? static_cast<float>(bar.price[3]) : 1.0f) : 0;
      }
      model.push_back(bar);
      records.push_back(raw);
    }
    // The code selects the divisor: "sh510300" begins with 5 and gives 1000, "sz000001" gives 100.
    const std::string market =
        family == 0 ? (divisor == 1000 ? "sh510300" : "sz000001") : "47#IF2506";
    const std::string extension = family == 2 ? ".lc1" : ".day";
    // "plain" matches neither name form, so the second pass has to find the family from the bytes
    // alone.
    for (const std::string& name : {market + extension, std::string("plain") + extension}) {
      // Under "plain" the divisor would be 100, making each price ten times too large.
      if (family == 0 && divisor == 1000 && name[0] == 'p') continue;  // thousandths need the code
      testing::MemoryFile file(Encode(records));
      KlineData* out = nullptr;
      ASSERT_EQ(ReadTdxKlines(settings, link, file, ParseTdxFileName(name), &out, 0),
                static_cast<int32_t>(n))
          << "seed " << seed << " " << name;
      int64_t interest_sum = 0;
      for (size_t i = 0; i < n; ++i) {
        const KlineData& bar = out[i];
        const ModelBar& m = model[i];
        const std::string where =
            "seed " + std::to_string(seed) + " " + name + " bar " + std::to_string(i);
        ASSERT_EQ(bar.o, m.price[0]) << where;
        ASSERT_EQ(bar.h, m.price[1]) << where;
        ASSERT_EQ(bar.l, m.price[2]) << where;
        ASSERT_EQ(bar.c, m.price[3]) << where;
        ASSERT_EQ(bar.v, static_cast<uint64_t>(m.volume)) << where;
        ASSERT_EQ(bar.to, m.turnover) << where;
        // `pc` holds the change from the bar before, so the running sum must equal the stored open
        // interest: 500 then 530 come back as 500 and 30.
        interest_sum += bar.pc;
        ASSERT_EQ(family == 0 ? bar.pc : interest_sum, family == 0 ? 0 : m.open_interest) << where;
        // Daily bars must carry local midnight of their date; minute times are not compared here.
        if (family != 2) {
          const DailyDate d = DecodeDailyDate(m.date);
          ASSERT_EQ(bar.t,
                    static_cast<uint64_t>(platform::MakeLocalTime(d.year, d.month, d.day, 0, 0, 0)))
              << where;
        }
      }
      ReleaseHostMemory(out);
    }
  }
  // One host serves all the seeds, so a message from any of the reads fails the test here.
  EXPECT_TRUE(host.messages().empty());
}

}  // namespace
}  // namespace torva::tdx
