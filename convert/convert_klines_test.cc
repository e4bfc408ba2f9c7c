#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "convert/batch_operations.h"
#include "core/host_memory.h"
#include "core/messages.h"
#include "testing/recording_host.h"

namespace torva {
namespace {

// A day's 09:00 in UTC seconds (a multiple of 300; no time zone is involved here).
constexpr uint64_t k0900 = 1739437200;
static_assert(k0900 % 300 == 0);

KlineData Bar(uint64_t t, double o, double h, double l, double c, uint64_t v = 1,
              double to = 10, int32_t pc = 1, int32_t tc = 2) {
  return KlineData{t, o, h, l, c, v, to, pc, tc};
}

// One-minute bars stamped first, first + 60, ...; prices rise by one per bar.
std::vector<KlineData> Minutes(uint64_t first, int n) {
  std::vector<KlineData> bars;
  for (int i = 0; i < n; ++i) {
    bars.push_back(Bar(first + 60 * i, 100 + i, 105 + i, 95 + i, 101 + i));
  }
  return bars;
}

class ConvertKlinesTest : public ::testing::Test {
 protected:
  std::vector<KlineData> Run(const std::vector<KlineData>& bars, int32_t target,
                             int32_t* result = nullptr) {
    KlineData* out = nullptr;
    const int32_t n =
        ConvertKlines(link_, bars.data(), static_cast<int32_t>(bars.size()), target, &out);
    if (result != nullptr) *result = n;
    std::vector<KlineData> merged(out, out + (n > 0 ? n : 0));
    ReleaseHostMemory(out);
    return merged;
  }

  testing::RecordingHost host_;
  HostLink link_{host_.callback()};
};

TEST_F(ConvertKlinesTest, EndStampedMinutesMergeIntoFives) {
  const auto merged = Run(Minutes(k0900 + 60, 10), 5);  // 09:01 .. 09:10
  ASSERT_EQ(merged.size(), 2u);
  EXPECT_EQ(merged[0].t, k0900 + 300);
  EXPECT_EQ(merged[1].t, k0900 + 600);
  EXPECT_EQ(merged[0].o, 100);
  EXPECT_EQ(merged[0].h, 109);
  EXPECT_EQ(merged[0].l, 95);
  EXPECT_EQ(merged[0].c, 105);
  EXPECT_EQ(merged[0].v, 5u);
  EXPECT_EQ(merged[0].to, 50.0);
  EXPECT_EQ(merged[0].pc, 5);
  EXPECT_EQ(merged[0].tc, 10);
  EXPECT_EQ(merged[1].o, 105);
  EXPECT_EQ(merged[1].tc, 10);
  EXPECT_TRUE(host_.messages().empty());  // success is silent
}

TEST_F(ConvertKlinesTest, StartStampedMinutesGiveSixThenFour) {
  const auto merged = Run(Minutes(k0900, 10), 5);  // 09:00 .. 09:09
  ASSERT_EQ(merged.size(), 2u);
  EXPECT_EQ(merged[0].t, k0900 + 300);
  EXPECT_EQ(merged[0].v, 6u);
  EXPECT_EQ(merged[1].t, k0900 + 600);
  EXPECT_EQ(merged[1].v, 4u);
}

TEST_F(ConvertKlinesTest, TargetAdjustmentBySource) {
  struct Case {
    uint64_t step;  // source spacing (the first two times decide the source)
    int32_t target;
    uint64_t expected_period;  // 0: refused
  } cases[] = {
      {60, 90, 3600}, {60, 60, 3600}, {60, 1, 0},   {60, 2, 120},
      {300, 12, 600}, {300, 7, 0},    {300, 4, 0},  {300, 15, 900},
      {5, 12, 10},    {5, 5, 0},      {5, 4, 0},    {5, 60, 60},
  };
  for (const Case& c : cases) {
    host_.Clear();
    // Offsets keep a 60-s source off the 300-s grid and a 5-s source off the 60-s grid.
    const uint64_t first = c.step == 300 ? k0900 : c.step == 60 ? k0900 + 60 : k0900 + 5;
    std::vector<KlineData> bars;
    for (int i = 0; i < 4; ++i) bars.push_back(Bar(first + c.step * i, 1, 1, 1, 1));
    int32_t n = -1;
    const auto merged = Run(bars, c.target, &n);
    if (c.expected_period == 0) {
      EXPECT_EQ(n, 0) << c.step << "/" << c.target;
      EXPECT_TRUE(host_.HasMessage(msg::kConvertBarsTargetInvalid));
      continue;
    }
    ASSERT_GT(n, 0) << c.step << "/" << c.target;
    // Every result stamp lies on the target grid and the first closes first's bucket.
    const uint64_t p = c.expected_period;
    EXPECT_EQ(merged[0].t, first - first % p + p) << c.step << "/" << c.target;
    for (const auto& bar : merged) EXPECT_EQ(bar.t % p, 0u);
  }
}

TEST_F(ConvertKlinesTest, SourceRecognisedFromTheFirstTwoTimesOnly) {
  // Two 300-multiples first, then one-minute spacing: still a 5-minute source, so
  // target 5 gives 300 s, not longer than the source: refused.
  std::vector<KlineData> bars = {Bar(k0900, 1, 1, 1, 1), Bar(k0900 + 300, 1, 1, 1, 1),
                                 Bar(k0900 + 360, 1, 1, 1, 1)};
  int32_t n = -1;
  Run(bars, 5, &n);
  EXPECT_EQ(n, 0);
  EXPECT_TRUE(host_.HasMessage(msg::kConvertBarsTargetInvalid));
  // Target 10 on that source: 600-s buckets.
  const auto merged = Run(bars, 10);
  ASSERT_EQ(merged.size(), 1u);
  EXPECT_EQ(merged[0].t, k0900 + 600);  // 09:00 opens; 09:05 and 09:06 join
  EXPECT_EQ(merged[0].v, 3u);
}

TEST_F(ConvertKlinesTest, GapsAndExactClosesMakeNoEmptyBars) {
  // 09:01-09:05 closes the first bucket exactly; then a gap to 09:31.
  auto bars = Minutes(k0900 + 60, 5);
  bars.push_back(Bar(k0900 + 31 * 60, 7, 8, 6, 7));
  bars.push_back(Bar(k0900 + 32 * 60, 7, 9, 6, 8));
  const auto merged = Run(bars, 5);
  ASSERT_EQ(merged.size(), 2u);
  EXPECT_EQ(merged[0].t, k0900 + 300);
  EXPECT_EQ(merged[0].v, 5u);
  EXPECT_EQ(merged[1].t, k0900 + 35 * 60);
  EXPECT_EQ(merged[1].o, 7);
  EXPECT_EQ(merged[1].h, 9);
  EXPECT_EQ(merged[1].c, 8);
}

TEST_F(ConvertKlinesTest, TwoBarsInDifferentBucketsAreCopiesStampedWithBucketEnds) {
  const KlineData a = Bar(k0900 + 60, 1, 2, 0.5, 1.5, 11, 22, -3, 4);
  const KlineData b = Bar(k0900 + 20 * 60, 5, 6, 4, 5.5, 33, 44, 9, 8);
  const auto merged = Run({a, b}, 5);
  ASSERT_EQ(merged.size(), 2u);
  KlineData expected_a = a, expected_b = b;
  expected_a.t = k0900 + 300;
  expected_b.t = k0900 + 25 * 60;
  EXPECT_EQ(0, std::memcmp(&merged[0], &expected_a, sizeof(KlineData)));
  EXPECT_EQ(0, std::memcmp(&merged[1], &expected_b, sizeof(KlineData)));
}

TEST_F(ConvertKlinesTest, TdxMarkerSurvivesMerging) {
  auto bars = Minutes(k0900 + 60, 5);
  for (auto& bar : bars) bar.tc = 8088;
  const auto merged = Run(bars, 5);
  ASSERT_EQ(merged.size(), 1u);
  EXPECT_EQ(merged[0].tc, 8088);
}

TEST_F(ConvertKlinesTest, FailuresBeforeTheResultLeaveOutUntouched) {
  const auto two = Minutes(k0900 + 60, 2);
  const KlineData odd[] = {Bar(k0900 + 7, 1, 1, 1, 1), Bar(k0900 + 14, 1, 1, 1, 1)};
  struct Case {
    const KlineData* bars;
    int32_t count, target;
    const char* message;
  } cases[] = {
      {nullptr, 2, 5, msg::kConvertBarsInvalidArgs},
      {two.data(), 0, 5, msg::kConvertBarsInvalidArgs},
      {two.data(), 2, 0, msg::kConvertBarsInvalidArgs},
      {two.data(), 1, 5, msg::kConvertBarsTooFew},
      {odd, 2, 5, msg::kConvertBarsSourceUnknown},
      {two.data(), 2, 1, msg::kConvertBarsTargetInvalid},
  };
  for (const Case& c : cases) {
    host_.Clear();
    KlineData sentinel{};
    KlineData* out = &sentinel;
    EXPECT_EQ(ConvertKlines(link_, c.bars, c.count, c.target, &out), 0);
    EXPECT_EQ(out, &sentinel);
    EXPECT_EQ(host_.messages(), std::vector<std::string>{c.message});
  }
}

// The merge as the rules state it, one bar at a time, for the random sequences below.
std::vector<KlineData> ModelMerge(const std::vector<KlineData>& bars, uint64_t period) {
  std::vector<KlineData> result;
  uint64_t start = bars[0].t - bars[0].t % period;
  KlineData bucket{};
  bool filled = false;
  for (const KlineData& b : bars) {
    const uint64_t end = start + period;
    if (b.t > end) {
      if (filled) {
        bucket.t = end;
        result.push_back(bucket);
      }
      start += (b.t - start) - (b.t - start) % period;
      bucket = b;
      filled = true;
      continue;
    }
    if (!filled) {
      bucket = b;
      filled = true;
    } else {
      if (b.h > bucket.h) bucket.h = b.h;
      if (b.l < bucket.l) bucket.l = b.l;
      bucket.c = b.c;
      bucket.v += b.v;
      bucket.to += b.to;
      bucket.pc = static_cast<int32_t>(static_cast<uint32_t>(bucket.pc) +
                                       static_cast<uint32_t>(b.pc));
      bucket.tc = b.tc == 8088 ? 8088
                               : static_cast<int32_t>(static_cast<uint32_t>(bucket.tc) +
                                                      static_cast<uint32_t>(b.tc));
    }
    if (b.t == end) {
      bucket.t = end;
      result.push_back(bucket);
      filled = false;
      start = end;
    }
  }
  if (filled) {
    bucket.t = start + period;
    result.push_back(bucket);
  }
  return result;
}

// Field by field, bit for bit, except that any NaN equals any NaN: which of two NaN
// operands an addition passes on is the processor's choice.
bool SameBar(const KlineData& a, const KlineData& b) {
  const auto same = [](double x, double y) {
    return (std::isnan(x) && std::isnan(y)) || std::memcmp(&x, &y, sizeof x) == 0;
  };
  return a.t == b.t && same(a.o, b.o) && same(a.h, b.h) && same(a.l, b.l) && same(a.c, b.c) &&
         a.v == b.v && same(a.to, b.to) && a.pc == b.pc && a.tc == b.tc;
}

TEST_F(ConvertKlinesTest, RandomSequencesFollowTheRules) {
  // Ascending runs with gaps, steps back, repeated and exact-end times, NaN and infinite
  // prices, the TDX marker among counts, and sums that wrap.
  const double specials[] = {std::nan(""), INFINITY, -INFINITY, -0.0, 1e308};
  for (uint32_t seed = 1; seed <= 300; ++seed) {
    std::mt19937 random(seed);
    const uint64_t lengths[] = {300, 60, 5};
    const uint64_t step_length = lengths[seed % 3];
    const int32_t target = static_cast<int32_t>(random() % 40) + 1;
    const size_t n = 2 + random() % 200;
    std::vector<KlineData> bars;
    uint64_t t = k0900 + step_length * (random() % 20);
    for (size_t i = 0; i < n; ++i) {
      const uint32_t step = random() % 16;
      if (i > 0) {
        if (step < 9) t += step_length;
        else if (step < 11) t += step_length * (random() % 50);
        else if (step < 13) t -= step_length * (random() % 8);
      }
      const auto price = [&] {
        return random() % 25 == 0 ? specials[random() % 5]
                                  : static_cast<double>(random() % 10000) / 4;
      };
      // One draw after another (the order of a call's arguments is not fixed).
      KlineData bar{t, price(), 0, 0, 0, 0, 0, 0, 0};
      bar.h = price();
      bar.l = price();
      bar.c = price();
      bar.v = random() % 7 == 0 ? UINT64_MAX - random() % 5 : random() % 100;
      bar.to = price();
      bar.pc = static_cast<int32_t>(random());
      bar.tc = random() % 4 == 0 ? 8088 : static_cast<int32_t>(random() % 50);
      bars.push_back(bar);
    }
    int32_t count = -1;
    const std::vector<KlineData> merged = Run(bars, target, &count);
    // The source as the first two times tell it.
    uint64_t source = 0;
    for (uint64_t length : lengths) {
      if (source == 0 && bars[0].t % length == 0 && bars[1].t % length == 0) source = length;
    }
    const uint64_t period =
        static_cast<uint64_t>(source == 5 ? target - target % 5
                                          : 60 * (source == 60 ? std::min(target, 60)
                                                               : target - target % 5));
    if (period <= source) {
      ASSERT_EQ(count, 0) << "seed " << seed;
      continue;
    }
    const std::vector<KlineData> expected = ModelMerge(bars, period);
    ASSERT_EQ(merged.size(), expected.size()) << "seed " << seed;
    for (size_t k = 0; k < merged.size(); ++k) {
      ASSERT_TRUE(SameBar(merged[k], expected[k])) << "seed " << seed << " bar " << k;
    }
  }
}

}  // namespace
}  // namespace torva
