// Reading TDX bar files: what the file name tells (period and instrument) and the
// decoding of the 32-byte records into bars (layout in convert/tdx_format.h).
//
// Threads: pure functions of their arguments; messages go to `host` on the caller's
// thread. Failure: none is thrown; invalid daily dates are reported and give t = 0.
#ifndef TORVA_CONVERT_TDX_READER_H_
#define TORVA_CONVERT_TDX_READER_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "convert/local_minute_clock.h"
#include "convert/tdx_family.h"
#include "convert/tdx_format.h"
#include "core/file_io.h"
#include "core/host_link.h"
#include "core/session_settings.h"
#include "torva_ctp/records.h"

namespace torva {

struct TdxFileName {
  enum class Extension { kSupported, kMissing, kUnsupported };
  Extension extension_state = Extension::kMissing;
  std::string extension;   // from the last "." to the end, ASCII-lowered; empty if none
  std::string period_id;   // "Day", "min1", "min5", or empty
  std::string instrument;  // empty when the name holds none
  tdx::DateKind date_kind = tdx::DateKind::kMinute;
  tdx::BarExtension bar_extension = tdx::BarExtension::kOther;
  tdx::NameHint hint;  // from the name after its last "/" or "\"
};

// Period from the extension and instrument from the name, applied to the whole
// argument (directories included): the instrument starts after the last "#", or after
// the last "/" or "\" before the last "." when that lies at or after it, and ends
// before the last ".".
TdxFileName ParseTdxFileName(std::string_view file_name);

// Converts records of one family into bars, in order, keeping the local-time day cache
// and the previous open interest from one call to the next (a file may be decoded piece
// by piece). Each daily record outside 1990-2100 / 1-12 / 1-31 is reported with
// msg::kTdxDailyDateInvalidPrefix + its number and keeps t = 0; a time the calendar
// conversion rejects gives t = 0 as well. Every bar gets tc = 8088.
//
// Fields by family: float bars copy o h l c and the turnover widened, the volume
// sign-extended and the int32 at 28 into pc. Stock daily bars take int32 prices
// divided by the family's divisor and pc 0 (no open interest). Extended-market bars
// take to 0 (no turnover stored) and pc the change of open interest from the previous
// record, wrapping in 32 bits; the first record of the file counts from 0, so the sum
// of pc up to a bar is its open interest. The settlement price has no bar field.
class TdxRecordDecoder {
 public:
  TdxRecordDecoder(const HostLink& host, tdx::DateKind kind, tdx::Family family = {})
      : host_(host), kind_(kind), family_(family) {}
  // `count` records at `records` (count * 32 bytes) into out[0..count).
  void Decode(const unsigned char* records, size_t count, KlineData* out);

 private:
  template <typename Fields>
  void DecodeWith(const unsigned char* records, size_t count, KlineData* out, Fields fields);
  template <typename Fields>
  void DecodeMinuteRecords(const unsigned char* records, size_t count, KlineData* out,
                           Fields fields);
  // The bar time of a daily record (its midnight through the clock); an invalid date is
  // reported and gives 0.
  uint64_t DailyBarTime(int32_t date);

  const HostLink& host_;
  const tdx::DateKind kind_;
  const tdx::Family family_;
  LocalMinuteClock clock_;
  uint32_t previous_interest_ = 0;
};

// One-shot form of the decoder above.
void DecodeTdxRecords(const HostLink& host, const unsigned char* records, size_t count,
                      tdx::DateKind kind, KlineData* out, tdx::Family family = {});

// The body of GetTDXKlines once the file is open: takes the size of `file`, reads the
// records in pieces of a fixed-size buffer, tells the file's family from its name and
// first piece (tdx::ResolveFamily) and decodes each piece into the host-owned result
// array (a failed read, or fewer bytes than the size in total, is an error), stores it
// in *out and, when exportMode > 1 and the name gave an instrument and a period,
// exports it. Returns the count or 0 (*out null).
// Reports every failure; may throw std::bad_alloc from message texts only.
int32_t ReadTdxKlines(const SessionSettings& settings, const HostLink& host, File& file,
                      const TdxFileName& name, KlineData** out, int32_t exportMode);

}  // namespace torva

#endif  // TORVA_CONVERT_TDX_READER_H_
