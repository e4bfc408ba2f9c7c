/*
 * Checks the packed tick record down to single bytes: its layout, the value of each field, the
 * range rules and the text limits. Each test that fills a record starts from the same sample tick
 * and changes just the fields it is about. Three of them read the result at fixed offsets in the
 * raw bytes and not through the struct, so a field that moved would be noticed even though writer
 * and struct still agree. The last test covers the allocating variant and frees what it gets.
 */
#include "dispatch/delivered_tick_record.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <string>

#include "dispatch/tick_test_records.h"
#include "core/host_memory.h"

namespace torva {
namespace {

using testing::SampleTick;
using testing::SetText;

// Pairs the offset and size a field must have with the ones the compiler gave it, so that one loop
// can compare them and name the field that differs.
struct FieldPlace {
  const char* name;
  size_t offset;
  size_t size;
  size_t actual_offset;
  size_t actual_size;
};

// Takes the field name once and uses it for the label, offsetof and sizeof, so a table row can't
// measure one field and report another.
#define TORVA_FIELD(name, offset, size) \
  {#name, offset, size, offsetof(DeliveredTick, name), sizeof(DeliveredTick::name)}

TEST(DeliveredTickRecord, EveryFieldSitsAtItsOffsetWithItsWidth) {
  const FieldPlace places[] = {
      TORVA_FIELD(InstrumentID, 0, 81),         TORVA_FIELD(ExchangeInstID, 81, 81),
      TORVA_FIELD(ExchangeID, 162, 9),          TORVA_FIELD(TradingDay, 171, 9),
      TORVA_FIELD(ActionDay, 180, 9),           TORVA_FIELD(UpdateTime, 189, 9),
      TORVA_FIELD(UpdateMillisec, 198, 4),      TORVA_FIELD(LastPrice, 202, 8),
      TORVA_FIELD(AveragePrice, 210, 8),        TORVA_FIELD(PreClosePrice, 218, 8),
      TORVA_FIELD(OpenPrice, 226, 8),           TORVA_FIELD(HighestPrice, 234, 8),
      TORVA_FIELD(LowestPrice, 242, 8),         TORVA_FIELD(ClosePrice, 250, 8),
      TORVA_FIELD(Volume, 258, 4),              TORVA_FIELD(Turnover, 262, 8),
      TORVA_FIELD(OpenInterest, 270, 8),        TORVA_FIELD(PreOpenInterest, 278, 8),
      TORVA_FIELD(PreSettlementPrice, 286, 8),  TORVA_FIELD(SettlementPrice, 294, 8),
      TORVA_FIELD(UpperLimitPrice, 302, 8),     TORVA_FIELD(LowerLimitPrice, 310, 8),
      TORVA_FIELD(PreDelta, 318, 8),            TORVA_FIELD(CurrDelta, 326, 8),
      TORVA_FIELD(BandingUpperPrice, 334, 8),   TORVA_FIELD(BandingLowerPrice, 342, 8),
      TORVA_FIELD(BidPrice1, 350, 8),           TORVA_FIELD(BidVolume1, 358, 4),
      TORVA_FIELD(AskPrice1, 362, 8),           TORVA_FIELD(AskVolume1, 370, 4),
      TORVA_FIELD(BidPrice2, 374, 8),           TORVA_FIELD(BidVolume2, 382, 4),
      TORVA_FIELD(AskPrice2, 386, 8),           TORVA_FIELD(AskVolume2, 394, 4),
      TORVA_FIELD(BidPrice3, 398, 8),           TORVA_FIELD(BidVolume3, 406, 4),
      TORVA_FIELD(AskPrice3, 410, 8),           TORVA_FIELD(AskVolume3, 418, 4),
      TORVA_FIELD(BidPrice4, 422, 8),           TORVA_FIELD(BidVolume4, 430, 4),
      TORVA_FIELD(AskPrice4, 434, 8),           TORVA_FIELD(AskVolume4, 442, 4),
      TORVA_FIELD(BidPrice5, 446, 8),           TORVA_FIELD(BidVolume5, 454, 4),
      TORVA_FIELD(AskPrice5, 458, 8),           TORVA_FIELD(AskVolume5, 466, 4),
  };
  // Holds the offset just behind the previous field. InstrumentID ends at 0 + 81 = 81, which is
  // where ExchangeInstID must start; a gap or an overlap in the table breaks this chain, and the
  // last field must end at 466 + 4 = 470.
  size_t end = 0;
  for (const FieldPlace& place : places) {
    EXPECT_EQ(place.actual_offset, place.offset) << place.name;
    EXPECT_EQ(place.actual_size, place.size) << place.name;
    EXPECT_EQ(place.offset, end) << place.name << " leaves a gap";
    end = place.offset + place.size;
  }
  EXPECT_EQ(end, 470u);
  EXPECT_EQ(sizeof(DeliveredTick), 470u);
}

#undef TORVA_FIELD

template <typename T>
T At(const unsigned char* bytes, size_t offset) {
  // Copied out with memcpy because the offsets are often unaligned for T, and reading through a
  // cast pointer would also break the aliasing rules.
  T value;
  std::memcpy(&value, bytes + offset, sizeof(T));
  return value;
}

std::string TextAt(const unsigned char* bytes, size_t offset, size_t size) {
  // Built with an explicit size, so the zero bytes behind the text become part of the string and
  // are compared too.
  return std::string(reinterpret_cast<const char*>(bytes) + offset, size);
}

// The text must not be longer than `size`: the subtraction is unsigned and would wrap round to a
// huge length.
std::string Padded(const std::string& text, size_t size) {
  return text + std::string(size - text.size(), '\0');
}

TEST(DeliveredTickRecord, SampleFillsEveryFieldFromTheVendorFieldOfTheSameName) {
  const CThostFtdcDepthMarketDataField tick = SampleTick();
  DeliveredTick record;
  std::memset(&record, 0xAB, sizeof(record));  // nothing of this may survive
  FillDeliveredTick(tick, &record);
  const auto* b = reinterpret_cast<const unsigned char*>(&record);

  EXPECT_EQ(TextAt(b, 0, 81), Padded("rb2510", 81));
  EXPECT_EQ(TextAt(b, 81, 81), Padded("rb2510.SHFE", 81));
  EXPECT_EQ(TextAt(b, 162, 9), Padded("SHFE", 9));
  EXPECT_EQ(TextAt(b, 171, 9), Padded("20250808", 9));
  EXPECT_EQ(TextAt(b, 180, 9), Padded("20250807", 9));
  EXPECT_EQ(TextAt(b, 189, 9), Padded("21:30:15", 9));
  EXPECT_EQ(At<int32_t>(b, 198), 500);
  EXPECT_EQ(At<double>(b, 202), 3500.0);
  EXPECT_EQ(At<double>(b, 210), 3499.25);
  EXPECT_EQ(At<double>(b, 218), 3497.5);
  EXPECT_EQ(At<double>(b, 226), 3490.0);
  EXPECT_EQ(At<double>(b, 234), 3510.0);
  EXPECT_EQ(At<double>(b, 242), 3485.0);
  EXPECT_EQ(At<double>(b, 250), 3502.0);
  EXPECT_EQ(At<int32_t>(b, 258), 45678);
  EXPECT_EQ(At<double>(b, 262), 1598730000.5);
  EXPECT_EQ(At<int64_t>(b, 270), 12345);  // 12345.9 truncated
  EXPECT_EQ(At<int64_t>(b, 278), 1234567);
  EXPECT_EQ(At<double>(b, 286), 3498.0);
  EXPECT_EQ(At<double>(b, 294), DBL_MAX);  // unchanged, not a missing value
  EXPECT_EQ(At<double>(b, 302), 3778.0);
  EXPECT_EQ(At<double>(b, 310), 3218.0);
  EXPECT_EQ(At<double>(b, 318), -0.5);
  EXPECT_EQ(At<double>(b, 326), 0.25);
  EXPECT_EQ(At<double>(b, 334), 0.1);
  EXPECT_EQ(At<double>(b, 342), 3100.0);
  for (int level = 0; level < 5; ++level) {
    // One price level takes 8 + 4 + 8 + 4 = 24 bytes: bid price, bid volume, ask price, ask
    // volume. Level index 2 starts at 350 + 48 = 398, where BidPrice3 lies, and must hold 3497.0,
    // then 13 at 406, 3503.0 at 410 and 23 at 418.
    const size_t base = 350 + 24 * static_cast<size_t>(level);
    EXPECT_EQ(At<double>(b, base), 3499.0 - level) << level;
    EXPECT_EQ(At<int32_t>(b, base + 8), 11 + level) << level;
    EXPECT_EQ(At<double>(b, base + 12), 3501.0 + level) << level;
    EXPECT_EQ(At<int32_t>(b, base + 20), 21 + level) << level;
  }
}

TEST(DeliveredTickRecord, UpdateMillisecIsClampedToTheMillisecondRange) {
  const struct {
    int32_t vendor;
    int32_t delivered;
  } cases[] = {{-5, 0}, {INT_MIN, 0}, {0, 0}, {999, 999}, {1000, 999}, {1500, 999},
               {INT_MAX, 999}};
  for (const auto& c : cases) {
    CThostFtdcDepthMarketDataField tick = SampleTick();
    // The cases include both sides of the upper limit, 999 and 1000, and the extreme integers,
    // which must not wrap on the way.
    tick.UpdateMillisec = c.vendor;
    DeliveredTick record;
    FillDeliveredTick(tick, &record);
    const int32_t delivered = record.UpdateMillisec;  // packed: copy before binding
    EXPECT_EQ(delivered, c.delivered) << c.vendor;
  }
}

TEST(DeliveredTickRecord, OpenInterestIsTruncatedTowardZeroAndOutOfRangeGivesTheMinimum) {
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  // Doubles just below 2^63 are 1024 apart, so the largest one that still fits is 2^63 - 1024 =
  // 9223372036854774784. It must convert exactly, while 2^63 itself is already out of range. On
  // the negative side -2^63 fits, and its correct result equals the out-of-range value.
  const double two_to_63 = std::ldexp(1.0, 63);
  const struct {
    double vendor;
    int64_t delivered;
  } cases[] = {
      {12345.9, 12345},
      {-12345.9, -12345},
      {0.9, 0},
      {-0.9, 0},
      {std::nextafter(two_to_63, 0.0), 9223372036854774784},
      {-std::nextafter(two_to_63, 0.0), -9223372036854774784},
      {-two_to_63, kMin},
      {two_to_63, kMin},
      {DBL_MAX, kMin},
      {-DBL_MAX, kMin},
      {std::numeric_limits<double>::infinity(), kMin},
      {-std::numeric_limits<double>::infinity(), kMin},
      {std::numeric_limits<double>::quiet_NaN(), kMin},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(OpenInterestToInt64(c.vendor), c.delivered) << c.vendor;
    CThostFtdcDepthMarketDataField tick = SampleTick();
    tick.OpenInterest = c.vendor;
    // Both open-interest fields get the same input, so a rule applied to one of them only would
    // show up.
    tick.PreOpenInterest = c.vendor;
    DeliveredTick record;
    FillDeliveredTick(tick, &record);
    const int64_t open_interest = record.OpenInterest;  // packed: copy before binding
    const int64_t pre_open_interest = record.PreOpenInterest;
    EXPECT_EQ(open_interest, c.delivered) << c.vendor;
    EXPECT_EQ(pre_open_interest, c.delivered) << c.vendor;
  }
}

TEST(DeliveredTickRecord, DoublesAreCopiedBitForBit) {
  // A signalling NaN would come out quiet from an x87 load and store.
  const uint64_t signalling_nan = 0x7FF0000000000001ull;
  // This NaN is already quiet, but it has its sign bit set and a payload in the low bits; both
  // must survive, not just the fact that it is a NaN.
  const uint64_t negative_nan_payload = 0xFFF8000000ABCDEFull;
  const double denormal = std::numeric_limits<double>::denorm_min();
  // Negative zero compares equal to 0.0, so a lost sign would escape a comparison by value. That
  // is why it is checked with memcmp further down.
  const double negative_zero = -0.0;
  CThostFtdcDepthMarketDataField tick = SampleTick();
  std::memcpy(&tick.LastPrice, &signalling_nan, 8);
  std::memcpy(&tick.AskPrice5, &negative_nan_payload, 8);
  tick.Turnover = denormal;
  tick.BandingLowerPrice = negative_zero;
  DeliveredTick record;
  FillDeliveredTick(tick, &record);
  const auto* b = reinterpret_cast<const unsigned char*>(&record);
  EXPECT_EQ(At<uint64_t>(b, 202), signalling_nan);
  EXPECT_EQ(At<uint64_t>(b, 458), negative_nan_payload);
  EXPECT_EQ(std::memcmp(b + 262, &denormal, 8), 0);
  EXPECT_EQ(std::memcmp(b + 342, &negative_zero, 8), 0);
}

TEST(DeliveredTickRecord, TextsAreBoundedByTheirFieldsAndZeroPadded) {
  CThostFtdcDepthMarketDataField tick = SampleTick();
  // No terminator anywhere in these fields: the copy keeps the field's last byte
  // for the terminator.
  std::memset(tick.InstrumentID, 'I', sizeof(tick.InstrumentID));
  std::memset(tick.UpdateTime, 'T', sizeof(tick.UpdateTime));
  // Bytes after a terminator are not copied.
  SetText(tick.ExchangeID, std::string("DCE\0junk", 8));
  DeliveredTick record;
  FillDeliveredTick(tick, &record);
  const auto* b = reinterpret_cast<const unsigned char*>(&record);
  // The field has 81 bytes and the source fills them all, so 80 characters are kept and the last
  // byte is zero. By the same rule the 9-byte time keeps 8.
  EXPECT_EQ(TextAt(b, 0, 81), std::string(80, 'I') + '\0');
  EXPECT_EQ(TextAt(b, 189, 9), std::string(8, 'T') + '\0');
  EXPECT_EQ(TextAt(b, 162, 9), Padded("DCE", 9));
  EXPECT_EQ(TextAt(b, 81, 81), Padded("rb2510.SHFE", 81));
}

TEST(DeliveredTickRecord, MadeRecordIsHostOwnedAndFilled) {
  const CThostFtdcDepthMarketDataField tick = SampleTick();
  DeliveredTick* made = MakeDeliveredTick(tick);
  ASSERT_NE(made, nullptr);
  DeliveredTick filled;
  FillDeliveredTick(tick, &filled);
  // Comparing whole records with memcmp works because the fill sets every byte and the packed
  // layout has no padding; the contents `filled` had before play no part.
  EXPECT_EQ(std::memcmp(made, &filled, sizeof(filled)), 0);
  ReleaseHostMemory(made);  // the host's release routine frees it (ASan checks the pairing)
}

}  // namespace
}  // namespace torva
