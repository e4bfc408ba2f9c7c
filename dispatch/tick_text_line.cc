#include "dispatch/tick_text_line.h"

#include <bit>
#include <cfloat>
#include <charconv>
#include <cstdint>
#include <string_view>

#include "core/vendor_text.h"

namespace torva {
namespace {

// The largest double has 309 integer digits; with sign, point and four decimals
// every value fits.
constexpr size_t kNumberBufferSize = 320;
// Typical lines are about 300 bytes; one allocation covers them.
constexpr size_t kTypicalLineSize = 512;

// The C++ standard defines std::to_chars with a precision as printf's "%.4f" in the C locale:
// the exact binary value rounded half to even to four decimals. Handles every value.
std::string Fixed4ByLibrary(double value) {
  char buffer[kNumberBufferSize];
  const std::to_chars_result result =
      std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::fixed, 4);
  return std::string(buffer, result.ptr);
}

// The same result in integer arithmetic for finite values below about 1.8e15 (every
// price, volume and turnover a feed sends); false leaves the rest to the library.
// value = m * 2^e exactly, so value * 10^4 = (m * 625) * 2^(e + 4), where m * 625 stays
// below 2^63; the shift is rounded half to even like the library does.
bool AppendFixed4Exact(double value, std::string* out) {
  const uint64_t bits = std::bit_cast<uint64_t>(value);
  const bool negative = (bits >> 63) != 0;
  const int biased_exponent = static_cast<int>((bits >> 52) & 0x7FF);
  const uint64_t fraction = bits & ((uint64_t{1} << 52) - 1);
  if (biased_exponent == 0x7FF) return false;  // NaN and infinities
  const uint64_t mantissa = biased_exponent == 0 ? fraction : (fraction | (uint64_t{1} << 52));
  const int exponent = (biased_exponent == 0 ? 1 : biased_exponent) - 1075;
  const uint64_t scaled = mantissa * 625;  // < 2^63
  const int shift = -(exponent + 4);
  uint64_t units;  // value * 10^4, rounded
  if (shift <= 0) {
    if (-shift >= 64 || scaled > (UINT64_MAX >> -shift)) return false;
    units = scaled << -shift;
  } else if (shift >= 64) {
    units = 0;  // below half a unit: scaled < 2^63 <= 2^(shift - 1)
  } else {
    units = scaled >> shift;
    const uint64_t rest = scaled & ((uint64_t{1} << shift) - 1);
    const uint64_t half = uint64_t{1} << (shift - 1);
    if (rest > half || (rest == half && (units & 1) != 0)) ++units;
  }
  char buffer[32];
  char* end = buffer;
  if (negative) *end++ = '-';
  end = std::to_chars(end, buffer + sizeof(buffer), units / 10000).ptr;
  const unsigned decimals = static_cast<unsigned>(units % 10000);
  end[0] = '.';
  end[1] = static_cast<char>('0' + decimals / 1000);
  end[2] = static_cast<char>('0' + decimals / 100 % 10);
  end[3] = static_cast<char>('0' + decimals / 10 % 10);
  end[4] = static_cast<char>('0' + decimals % 10);
  out->append(buffer, end + 5);
  return true;
}

void AppendInteger(int32_t value, std::string* out) {
  char buffer[16];
  const std::to_chars_result result = std::to_chars(buffer, buffer + sizeof(buffer), value);
  out->append(buffer, result.ptr);
}

// Writes the columns in order, a tab before each but the first.
class LineWriter {
 public:
  explicit LineWriter(std::string* out) : out_(out) {}
  LineWriter& Text(std::string_view text) {
    Separate();
    out_->append(text);
    return *this;
  }
  LineWriter& Double(double value) {
    Separate();
    AppendFixed4(value, out_);
    return *this;
  }
  LineWriter& Integer(int32_t value) {
    Separate();
    AppendInteger(value, out_);
    return *this;
  }

 private:
  void Separate() {
    if (first_) {
      first_ = false;
    } else {
      out_->push_back('\t');
    }
  }
  std::string* out_;
  bool first_ = true;
};

}  // namespace

void AppendFixed4(double value, std::string* out) {
  if (AppendFixed4Exact(value, out)) return;
  // The largest double is what feeds send for an unset value; its 309 digits take
  // the general routine long, so they are made once.
  static const std::string kLargest = Fixed4ByLibrary(DBL_MAX);
  static const std::string kLargestNegative = Fixed4ByLibrary(-DBL_MAX);
  if (value == DBL_MAX) {
    out->append(kLargest);
  } else if (value == -DBL_MAX) {
    out->append(kLargestNegative);
  } else {
    out->append(Fixed4ByLibrary(value));
  }
}

std::string MakeTickTextLine(const CThostFtdcDepthMarketDataField& tick) {
  std::string line;
  line.reserve(kTypicalLineSize);
  LineWriter(&line)
      .Text(VendorText(tick.reserve1, FieldEnd::kLastButOne))
      .Text(VendorText(tick.TradingDay, FieldEnd::kLastButOne))
      .Text(VendorText(tick.UpdateTime, FieldEnd::kLastButOne))
      .Double(tick.LastPrice)
      .Double(tick.AveragePrice)
      .Double(tick.BidPrice1)
      .Integer(tick.BidVolume1)
      .Double(tick.AskPrice1)
      .Integer(tick.AskVolume1)
      .Double(tick.PreSettlementPrice)
      .Double(tick.OpenPrice)
      .Double(tick.PreClosePrice)
      .Double(tick.HighestPrice)
      .Double(tick.LowestPrice)
      .Integer(tick.Volume)
      .Double(tick.Turnover)
      .Double(tick.OpenInterest)
      .Double(tick.SettlementPrice)
      .Double(tick.UpperLimitPrice)
      .Double(tick.LowerLimitPrice)
      .Double(tick.PreDelta)
      .Text(VendorText(tick.UpdateTime, FieldEnd::kLastButOne))
      .Integer(tick.UpdateMillisec)
      .Text(VendorText(tick.ActionDay, FieldEnd::kLastButOne))
      .Text(VendorText(tick.InstrumentID, FieldEnd::kLastButOne))
      .Text(VendorText(tick.ExchangeInstID, FieldEnd::kLastButOne))
      .Double(tick.BandingUpperPrice)
      .Double(tick.BandingLowerPrice);
  return line;
}

}  // namespace torva
