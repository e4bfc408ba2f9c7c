/*
 * Decides a bar file's record layout in two steps that share no state: the name yields a hint,
 * then a scan of the raw 32-bit fields confirms or overrides it. ReadFields classes a group of
 * fields over all the records given, and ResolveFamily holds those classes against the stock daily
 * layout first, then the extended ones. What fits neither ends as a default Family, the float
 * layout.
 */
#include "convert/tdx_family.h"

#include <cstring>
#include <initializer_list>

namespace torva::tdx {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool AllDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (!IsDigit(c)) return false;
  }
  return true;
}

// Prices in thousandths: Shanghai funds (5xxxxx), bonds (1xxxxx) and B shares
// (900xxx); Shenzhen funds and bonds (1xxxxx).
int32_t StockPriceDivisor(std::string_view market, std::string_view code) {
  // `code` must not be empty, as code[0] is read unchecked; the caller passes six digits.
  if (market == "sh" && (code[0] == '5' || code[0] == '1' || code.substr(0, 3) == "900")) {
    return 1000;
  }
  if (market == "sz" && code[0] == '1') return 1000;
  return 100;
}

// Every int32 from 1 to 27 * 2^23 - 1 reads as a float32 below 2^-100 (those below
// 2^23 as subnormals), and no price, volume or turnover stored as a float32 is that
// small; zero is both.
constexpr uint32_t kIntegerBitsLimit = 27u << 23;

enum class FieldReading { kZero, kInteger, kFloat, kMixed };

// How the fields at `offsets` read over all records, taken together.
FieldReading ReadFields(const unsigned char* records, size_t count,
                        std::initializer_list<int> offsets) {
  bool integers = false;
  bool floats = false;
  for (size_t i = 0; i < count; ++i) {
    for (int offset : offsets) {
      uint32_t bits;
      std::memcpy(&bits, records + i * kRecordSize + offset, sizeof(bits));
      if (bits == 0) continue;
      // The comparison is unsigned: 216 stored as an int32 is below the limit of 226492416, while
      // 216.0f has the bits 1129840640. A set sign bit also lands on the float side.
      if (bits < kIntegerBitsLimit) {
        integers = true;
      } else {
        floats = true;
      }
    }
  }
  // One stray record is enough for kMixed, which neither CanBeInteger nor CanBeFloat accepts.
  if (integers && floats) return FieldReading::kMixed;
  if (integers) return FieldReading::kInteger;
  return floats ? FieldReading::kFloat : FieldReading::kZero;
}

bool CanBeInteger(FieldReading r) {
  return r == FieldReading::kZero || r == FieldReading::kInteger;
}
bool CanBeFloat(FieldReading r) { return r == FieldReading::kZero || r == FieldReading::kFloat; }

}  // namespace

NameHint HintFromFileName(std::string_view file_name) {
  const size_t separator = file_name.find_last_of("/\\");
  std::string_view base =
      separator == std::string_view::npos ? file_name : file_name.substr(separator + 1);
  base = base.substr(0, base.rfind('.'));

  NameHint hint;
  const size_t hash = base.find('#');
  // A "#" settles the matter: "28#" lacks a code and stays kUnknown, without being tried as a
  // stock name.
  if (hash != std::string_view::npos) {
    if (AllDigits(base.substr(0, hash)) && hash + 1 < base.size()) {
      hint.market = NameMarket::kExtended;
    }
    return hint;
  }
  if (base.size() == 8 && AllDigits(base.substr(2))) {
    const char market[2] = {Lower(base[0]), Lower(base[1])};
    const std::string_view prefix(market, 2);
    if (prefix == "sh" || prefix == "sz" || prefix == "bj") {
      hint.market = NameMarket::kStock;
      hint.price_divisor = StockPriceDivisor(prefix, base.substr(2));
    }
  }
  return hint;
}

Family ResolveFamily(const NameHint& hint, BarExtension extension, const unsigned char* records,
                     size_t count) {
  if (extension == BarExtension::kOther) return Family{};
  const NameMarket market = hint.market;
  const FieldReading prices =
      ReadFields(records, count, {kOpenOffset, kHighOffset, kLowOffset, kCloseOffset});
  const FieldReading interest = ReadFields(records, count, {kInterestOffset});

  // Prices that are all zero, or no records at all, read as kZero: a stock name then still gives
  // kStockDaily, but an unknown name needs kInteger.
  if (extension == BarExtension::kDay && market != NameMarket::kExtended && CanBeInteger(prices) &&
      (market == NameMarket::kStock || prices == FieldReading::kInteger)) {
    return Family{FamilyKind::kStockDaily, hint.price_divisor};
  }
  // An extended name only needs fields that do not contradict it; an unknown name needs nonzero
  // evidence in both the prices and the interest.
  const bool extended_fields =
      market != NameMarket::kStock && CanBeFloat(prices) && CanBeInteger(interest) &&
      (market == NameMarket::kExtended ||
       (prices == FieldReading::kFloat && interest == FieldReading::kInteger));
  if (!extended_fields) return Family{};
  if (extension == BarExtension::kMinute) return Family{FamilyKind::kExtendedMinute};
  // Daily files hold the settlement price, a float32, at offset 28.
  if (CanBeFloat(ReadFields(records, count, {kSettlementOffset}))) {
    return Family{FamilyKind::kExtendedDaily};
  }
  return Family{};
}

}  // namespace torva::tdx
