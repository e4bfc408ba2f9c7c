#include "dispatch/tick_text_line.h"

#include <bit>
#include <cfloat>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "core/vendor_text.h"

namespace torva {
namespace {

// The largest double has 309 integer digits; with sign, point and four decimals
// every value fits.
constexpr size_t kNumberBufferSize = 320;
constexpr size_t kLineBufferSize = TickTextLine::kBufferSize;
constexpr size_t kIntegerSize = 12;

// The C++ standard defines std::to_chars with a precision as printf's "%.4f" in the C locale:
// the exact binary value rounded half to even to four decimals. Handles every value.
std::string Fixed4ByLibrary(double value) {
  char buffer[kNumberBufferSize];
  const std::to_chars_result result =
      std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::fixed, 4);
  return std::string(buffer, result.ptr);
}

// "00" to "99", for writing two digits at a time.
constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Writes the two digits of `pair` (below 100) before `end`.
char* PutPairBefore(uint32_t pair, char* end) {
  end -= 2;
  std::memcpy(end, kDigitPairs + 2 * pair, 2);
  return end;
}

// Writes `value` in decimal, ending right before `end`; returns its first character.
// Values below 2^32 stay in 32-bit arithmetic, which the 32-bit build does natively.
char* PutDecimalBefore(uint64_t value, char* end) {
  while (value > UINT32_MAX) {
    const uint32_t low = static_cast<uint32_t>(value % 100);
    value /= 100;
    end = PutPairBefore(low, end);
  }
  auto small = static_cast<uint32_t>(value);
  while (small >= 100) {
    end = PutPairBefore(small % 100, end);
    small /= 100;
  }
  if (small >= 10) return PutPairBefore(small, end);
  *--end = static_cast<char>('0' + small);
  return end;
}

// The same result as the library in integer arithmetic for finite values below about
// 1.8e15 (every price, volume and turnover a feed sends); nullptr leaves the rest to
// the library. value = m * 2^e exactly, so value * 10^4 = (m * 625) * 2^(e + 4), where
// m * 625 stays below 2^63; the shift is rounded half to even like the library does.
// Writes at most 22 characters at `out`; returns the end.
char* PutFixed4Exact(double value, char* out) {
  const uint64_t bits = std::bit_cast<uint64_t>(value);
  const bool negative = (bits >> 63) != 0;
  const int biased_exponent = static_cast<int>((bits >> 52) & 0x7FF);
  const uint64_t fraction = bits & ((uint64_t{1} << 52) - 1);
  if (biased_exponent == 0x7FF) return nullptr;  // NaN and infinities
  const uint64_t mantissa = biased_exponent == 0 ? fraction : (fraction | (uint64_t{1} << 52));
  const int exponent = (biased_exponent == 0 ? 1 : biased_exponent) - 1075;
  const uint64_t scaled = mantissa * 625;  // < 2^63
  const int shift = -(exponent + 4);
  uint64_t units;  // value * 10^4, rounded
  if (shift <= 0) {
    if (-shift >= 64 || scaled > (UINT64_MAX >> -shift)) return nullptr;
    units = scaled << -shift;
  } else if (shift >= 64) {
    units = 0;  // below half a unit: scaled < 2^63 <= 2^(shift - 1)
  } else {
    units = scaled >> shift;
    const uint64_t rest = scaled & ((uint64_t{1} << shift) - 1);
    const uint64_t half = uint64_t{1} << (shift - 1);
    if (rest > half || (rest == half && (units & 1) != 0)) ++units;
  }
  // Written backwards: four decimals, the point, the integer digits, the sign.
  char buffer[24];
  char* const end = buffer + sizeof(buffer);
  const uint64_t whole = units / 10000;
  const auto decimals = static_cast<uint32_t>(units - whole * 10000);
  char* begin = PutPairBefore(decimals / 100, PutPairBefore(decimals % 100, end));
  *--begin = '.';
  begin = PutDecimalBefore(whole, begin);
  if (negative) *--begin = '-';
  const auto size = static_cast<size_t>(end - begin);
  std::memcpy(out, begin, size);
  return out + size;
}

// Writes `value` as "%.4f" at `out` (room for kNumberBufferSize); returns the end.
char* PutFixed4(double value, char* out) {
  if (char* end = PutFixed4Exact(value, out)) return end;
  // The largest double is what feeds send for an unset value; its 309 digits take
  // the general routine long, so they are made once.
  static const std::string kLargest = Fixed4ByLibrary(DBL_MAX);
  static const std::string kLargestNegative = Fixed4ByLibrary(-DBL_MAX);
  if (value == DBL_MAX || value == -DBL_MAX) {
    const std::string& text = value > 0 ? kLargest : kLargestNegative;
    std::memcpy(out, text.data(), text.size());
    return out + text.size();
  }
  const std::string text = Fixed4ByLibrary(value);
  std::memcpy(out, text.data(), text.size());
  return out + text.size();
}

// Writes the columns in order, a tab before each but the first, into a buffer of
// kLineBufferSize bytes; when it is full its bytes go to `spill` and it starts again.
class LineWriter {
 public:
  LineWriter(char* buffer, std::string* spill) : buffer_(buffer), end_(buffer), spill_(spill) {}
  LineWriter(const LineWriter&) = delete;
  LineWriter& operator=(const LineWriter&) = delete;

  // Whether some of the line went to `spill`; the rest is [buffer, end()).
  bool spilled() const { return spilled_; }
  char* end() const { return end_; }

  LineWriter& Text(std::string_view text) {
    Separate(text.size());
    if (text.size() > kLineBufferSize) {
      Spill();
      spill_->append(text);
    } else {
      std::memcpy(end_, text.data(), text.size());
      end_ += text.size();
    }
    return *this;
  }
  LineWriter& Double(double value) {
    Separate(kNumberBufferSize);
    end_ = PutFixed4(value, end_);
    return *this;
  }
  LineWriter& Integer(int32_t value) {
    Separate(kIntegerSize);
    end_ = std::to_chars(end_, end_ + kIntegerSize, value).ptr;
    return *this;
  }

 private:
  // The tab, with room for `size` more bytes after it (or an empty buffer).
  void Separate(size_t size) {
    if (static_cast<size_t>(buffer_ + kLineBufferSize - end_) < size + 1) Spill();
    if (first_) {
      first_ = false;
    } else {
      *end_++ = '\t';
    }
  }
  void Spill() {
    spill_->append(buffer_, end_);
    end_ = buffer_;
    spilled_ = true;
  }

  char* const buffer_;
  char* end_;
  std::string* spill_;
  bool spilled_ = false;
  bool first_ = true;
};

void WriteLine(const CThostFtdcDepthMarketDataField& tick, LineWriter* writer) {
  writer->Text(VendorText(tick.reserve1, FieldEnd::kLastButOne))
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
}

}  // namespace

void AppendFixed4(double value, std::string* out) {
  char buffer[kNumberBufferSize];
  out->append(buffer, PutFixed4(value, buffer));
}

std::string MakeTickTextLine(const CThostFtdcDepthMarketDataField& tick) {
  const TickTextLine line(tick);
  return std::string(line.view());
}

TickTextLine::TickTextLine(const CThostFtdcDepthMarketDataField& tick) {
  LineWriter writer(buffer_, &long_line_);
  WriteLine(tick, &writer);
  if (writer.spilled()) {
    long_line_.append(buffer_, writer.end());
    spilled_ = true;
  } else {
    size_ = static_cast<size_t>(writer.end() - buffer_);
    buffer_[size_] = '\0';
  }
}

}  // namespace torva
