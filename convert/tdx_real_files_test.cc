// Real TDX files read through GetTDXKlines, checked against the values a trader reads
// off them in the TDX software.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "convert/batch_operations.h"
#include "convert/tdx_reader.h"
#include "convert/testing/real_tdx_files.h"
#include "convert/testing/tdx_fixture.h"
#include "core/host_memory.h"
#include "platform/platform.h"
#include "testing/recording_host.h"
#include "testing/temp_dir.h"

namespace torva {
namespace {

// Writes an embedded file to a temporary directory and reads it through GetTDXKlines, so that name
// parsing, family detection and decoding run together. Expects the file to exist and the read to
// report no message.
class RealTdxFilesTest : public ::testing::Test {
 protected:
  // The real file `real` read under the name `as` (its own by default).
  std::vector<KlineData> Read(const std::string& real, std::string as = "") {
    // The checks here are EXPECT and not ASSERT because a fatal assertion returns without a value,
    // which a function returning a vector cannot do.
    const std::string bytes = testing::RealTdxFile(real);
    EXPECT_FALSE(bytes.empty()) << real;
    // The name is part of the input: the reader uses it together with the first bytes to tell the
    // family, so `as` can take away that hint while the bytes stay the same.
    const std::string path = dir_.path() + "/" + (as.empty() ? real : as);
    EXPECT_TRUE(testing::WriteFileBytes(path, bytes));
    KlineData* out = nullptr;
    // Export mode 0 only reads; an export needs a mode above 1.
    const int32_t n = GetTDXKlines(settings_, link_, path.c_str(), &out, 0);
    // A count of 0 or less makes an empty range, so a null result is never read. The bars are
    // copied here because the host array is released next.
    std::vector<KlineData> bars(out, out + (n > 0 ? n : 0));
    ReleaseHostMemory(out);
    EXPECT_TRUE(host_.messages().empty()) << real;
    return bars;
  }

  static uint64_t Midnight(int year, int month, int day) {
    return static_cast<uint64_t>(platform::MakeLocalTime(year, month, day, 0, 0, 0));
  }

  testing::TempDir dir_;
  SessionSettings settings_;
  testing::RecordingHost host_;
  HostLink link_{host_.callback()};
};

// One expected bar. pc is signed because it holds a change of open interest, which can fall.
struct DailyBar {
  int year, month, day;
  double o, h, l, c;
  uint64_t v;
  double to;
  int32_t pc;
};

// Compares doubles exactly, which holds for stock prices because the reader divides the stored
// integer: 1920 / 100 is the same double as the literal 19.20.
void ExpectBars(const std::vector<KlineData>& bars, const std::vector<DailyBar>& expected,
                const std::string& label) {
  // Stops this helper before expected[i] could run past its end; the calling test itself goes on.
  ASSERT_EQ(bars.size(), expected.size()) << label;
  for (size_t i = 0; i < bars.size(); ++i) {
    const DailyBar& e = expected[i];
    const std::string where = label + " bar " + std::to_string(i);
    EXPECT_EQ(bars[i].t,
              static_cast<uint64_t>(platform::MakeLocalTime(e.year, e.month, e.day, 0, 0, 0)))
        << where;
    EXPECT_EQ(bars[i].o, e.o) << where;
    EXPECT_EQ(bars[i].h, e.h) << where;
    EXPECT_EQ(bars[i].l, e.l) << where;
    EXPECT_EQ(bars[i].c, e.c) << where;
    EXPECT_EQ(bars[i].v, e.v) << where;
    EXPECT_EQ(bars[i].to, e.to) << where;
    EXPECT_EQ(bars[i].pc, e.pc) << where;
    EXPECT_EQ(bars[i].tc, 8088) << where;
  }
}

TEST_F(RealTdxFilesTest, ExtendedMarketDailyFilesGiveOpenInterestChangesAndNoTurnover) {
  // Open interest 157, 216, 206: the changes 157 (from nothing), +59, -10.
  const std::vector<DailyBar> lls = {{2021, 6, 1, 245, 245, 245, 245, 10, 0, 157},
                                     {2021, 6, 2, 216, 225, 207, 217, 140, 0, 59},
                                     {2021, 6, 3, 179, 179, 179, 179, 10, 0, -10}};
  ExpectBars(Read("4#CF7D0LLS.day"), lls, "4#CF7D0LLS.day");
  // Open interest 266, 294, 284.
  ExpectBars(Read("4#CF7D0LAO.day"),
             {{2021, 6, 1, 206, 213, 200, 200, 45, 0, 266},
              {2021, 6, 2, 184, 190, 176, 176, 68, 0, 28},
              {2021, 6, 3, 151, 151, 151, 151, 2, 0, -10}},
             "4#CF7D0LAO.day");

  // The sum of the changes up to a bar is its open interest: 216 on 2 June.
  const auto bars = Read("4#CF7D0LLS.day");
  // 157 + 59 = 216. The first record counts from 0, so no starting value is needed beside the
  // changes.
  EXPECT_EQ(bars[0].pc + bars[1].pc, 216);
  // The bytes alone tell the family when the name does not.
  ExpectBars(Read("4#CF7D0LLS.day", "CF7D0LLS.day"), lls, "renamed");
}

// Turnover is a float32 in the file, so the expected amounts are the rounded values it can hold:
// in steps of 32 near 460704992, and of 32768 near 343860412416. pc is 0 because stock daily
// decoding does not take the last field.
TEST_F(RealTdxFilesTest, StockDailyFilesGiveTheirPricesInYuan) {
  ExpectBars(Read("sz000001.day"),
             {{2000, 2, 14, 19.20, 20.38, 18.70, 20.37, 23370900, 460704992.0, 0},
              {2000, 2, 15, 20.50, 21.01, 19.10, 19.44, 35073200, 703966016.0, 0},
              {2000, 2, 16, 19.30, 19.30, 18.56, 18.83, 21539200, 404820000.0, 0}},
             "sz000001.day");
  // An index: hundredths of a point; the last field (advancing and declining issues)
  // is no open interest.
  ExpectBars(Read("sh000001.day"),
             {{2021, 5, 12, 3429.75, 3466.37, 3428.39, 3462.75, 311444547, 343860412416.0, 0},
              {2021, 5, 13, 3432.14, 3448.02, 3418.38, 3429.54, 319325327, 356376903680.0, 0},
              {2021, 5, 14, 3436.09, 3490.64, 3422.57, 3490.38, 336982309, 411116929024.0, 0}},
             "sh000001.day");
}

TEST_F(RealTdxFilesTest, StockMinuteFilesDecodeInTheFloatLayout) {
  const std::string bytes = testing::RealTdxFile("sh688001.lc5");
  const auto bars = Read("sh688001.lc5");
  // The comparison and bars[47] below rely on this count, so a wrong one ends the test here.
  ASSERT_EQ(bars.size(), 48u);
  std::vector<KlineData> float_layout(bars.size());
  // Decodes the same bytes with the default family, bypassing detection. Equal results show that
  // the name and contents led GetTDXKlines to the float layout too.
  DecodeTdxRecords(link_, reinterpret_cast<const unsigned char*>(bytes.data()), bars.size(),
                   tdx::DateKind::kMinute, float_layout.data());
  EXPECT_EQ(0, std::memcmp(bars.data(), float_layout.data(), bars.size() * sizeof(KlineData)));
  // 1 June 2021, 09:35 to 15:00.
  EXPECT_EQ(bars[0].t, Midnight(2021, 6, 1) + (9 * 60 + 35) * 60);
  // 47 steps of five minutes from 09:35 reach only 13:30; the other 90 minutes are the midday
  // break.
  EXPECT_EQ(bars[47].t, Midnight(2021, 6, 1) + 15 * 3600);
  // 37.69 has no exact float32 form, so the expected value must go through float as well; the
  // plain double 37.69 would differ.
  EXPECT_EQ(bars[0].o, static_cast<double>(37.69f));
  EXPECT_EQ(bars[0].c, static_cast<double>(36.93f));
  EXPECT_EQ(bars[0].v, 64000u);
  EXPECT_EQ(bars[0].to, 2384077.0);
}

}  // namespace
}  // namespace torva
