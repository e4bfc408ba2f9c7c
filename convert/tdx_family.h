// Which kind of TDX bar file a file is: the record layouts differ between stock and
// extended-market (futures) files although every record is 32 bytes (the table is in
// doc/tdx_file_format.md).
//
// The family is told from the file name (the "market#code" form of extended-market
// files, the "sh"/"sz"/"bj" prefix of stock files) and from the bytes: an int32 field
// read as float32 is a subnormal or a number just as far below any price, so int32
// and float32 fields tell themselves apart. A name picks its family unless the bytes
// contradict it; a name of neither form needs the bytes to show the family. A file
// that fits no family is read in the float layout (FamilyKind::kFloatBars).
//
// Threads: pure functions of their arguments.
#ifndef TORVA_CONVERT_TDX_FAMILY_H_
#define TORVA_CONVERT_TDX_FAMILY_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "convert/tdx_format.h"

namespace torva::tdx {

// What the file name says about its market.
enum class NameMarket {
  kUnknown,
  kStock,     // sh/sz/bj + six digits
  kExtended,  // digits + "#" + code
};

struct NameHint {
  NameMarket market = NameMarket::kUnknown;
  // Stock prices are stored in hundredths, those of funds, bonds and Shanghai B
  // shares in thousandths; 100 for every name that is not a stock.
  int32_t price_divisor = 100;
};

// `file_name` without its directories, as given (any letter case).
NameHint HintFromFileName(std::string_view file_name);

enum class FamilyKind {
  kFloatBars,       // float32 prices and turnover, int32 volume, int32 at 28 (stock minute)
  kStockDaily,      // int32 prices / divisor, float32 turnover, int32 volume, 28 reserved
  kExtendedDaily,   // float32 prices, int32 open interest, int32 volume, float32 settlement
  kExtendedMinute,  // float32 prices, int32 open interest, int32 volume, 28 reserved
};

struct Family {
  FamilyKind kind = FamilyKind::kFloatBars;
  int32_t price_divisor = 100;  // kStockDaily only
};

// The extension as far as families go: a file of any other extension fits none.
enum class BarExtension { kDay, kMinute /* .lc1, .lc5 */, kOther };

// The family of a file whose name gives `hint`, judged on its first `count` records
// (count * 32 bytes at `records`).
Family ResolveFamily(const NameHint& hint, BarExtension extension, const unsigned char* records,
                     size_t count);

}  // namespace torva::tdx

#endif  // TORVA_CONVERT_TDX_FAMILY_H_
