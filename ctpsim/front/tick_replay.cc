/*
 * Loads a whole recording into memory and serves it as market events from a cursor. Open picks the
 * binary or the CSV parser by the leading tag; both start a tick from the same blank record, work
 * out its calendar time and let FillDerived complete it. The entries are then sorted by that time,
 * because night ticks happen before the daytime ticks of their trading day, and indexed. Peek and
 * Next read at next_, which SkipBefore advances and KeepOnly resets to 0.
 */
#include "tick_replay.h"

#include <algorithm>
#include <cfloat>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "byte_codec.h"
#include "product_table.h"
#include "trading_calendar.h"

namespace ctpsim {
namespace {

// The array holds 16 characters and a terminating NUL, so sizeof is 17 and a file counts as binary
// only when a zero byte follows the tag.
constexpr char kBinaryTag[] = "V202508_TickData";
constexpr std::size_t kHeaderSize = 170;
// 8 + 2 bytes of time, 5 * 8 of prices, 4 + 8 + 8 + 8 of volumes, open interest and turnover, and
// 8 + 4 + 8 + 4 of book make 102.
constexpr std::size_t kRecordSize = 102;

template <std::size_t N>
void CopyText(char (&field)[N], std::string_view text) {
  // Zeroing first and copying at most N - 1 bytes keeps the field terminated; longer text is
  // truncated.
  std::memset(field, 0, N);
  std::memcpy(field, text.data(), std::min(text.size(), N - 1));
}

// Every price absent, everything else zero.
void ClearTick(CThostFtdcDepthMarketDataField* d) {
  // The zero fill must come first, since it would wipe the DBL_MAX markers; turnover and open
  // interest are not in the list below and so stay 0.
  std::memset(d, 0, sizeof(*d));
  for (double* p : {&d->LastPrice, &d->PreSettlementPrice, &d->PreClosePrice, &d->OpenPrice,
                    &d->HighestPrice, &d->LowestPrice, &d->ClosePrice, &d->SettlementPrice,
                    &d->UpperLimitPrice, &d->LowerLimitPrice, &d->PreDelta, &d->CurrDelta,
                    &d->BidPrice1, &d->AskPrice1, &d->BidPrice2, &d->AskPrice2, &d->BidPrice3,
                    &d->AskPrice3, &d->BidPrice4, &d->AskPrice4, &d->BidPrice5, &d->AskPrice5,
                    &d->AveragePrice, &d->BandingUpperPrice, &d->BandingLowerPrice}) {
    *p = DBL_MAX;
  }
}

// InstrumentID must be set before the call: the exchange lookup and ExchangeInstID are taken from
// it. TradingDay is overwritten, while the other fields are filled only when blank, so values
// given in a CSV file survive.
void FillDerived(CThostFtdcDepthMarketDataField* d, SimTime t, std::int64_t trading_day) {
  CopyText(d->TradingDay, FormatDate(trading_day));
  if (d->ActionDay[0] == '\0') CopyText(d->ActionDay, FormatDate(DayOf(t)));
  if (d->ExchangeID[0] == '\0') CopyText(d->ExchangeID, LookupProduct(d->InstrumentID).exchange);
  if (d->ExchangeInstID[0] == '\0') {
    std::memcpy(d->ExchangeInstID, d->InstrumentID, sizeof(d->ExchangeInstID));
  }
}

enum class FieldType { kText, kInt, kDouble };

struct CsvField {
  const char* name;
  std::size_t offset;
  FieldType type;
  std::size_t size;
};

#define CTPSIM_FIELD(name, type) \
  CsvField { #name, offsetof(CThostFtdcDepthMarketDataField, name), type, \
             sizeof(CThostFtdcDepthMarketDataField::name) }

const CsvField kCsvFields[] = {
    CTPSIM_FIELD(TradingDay, FieldType::kText),
    CTPSIM_FIELD(ExchangeID, FieldType::kText),
    CTPSIM_FIELD(LastPrice, FieldType::kDouble),
    CTPSIM_FIELD(PreSettlementPrice, FieldType::kDouble),
    CTPSIM_FIELD(PreClosePrice, FieldType::kDouble),
    CTPSIM_FIELD(PreOpenInterest, FieldType::kDouble),
    CTPSIM_FIELD(OpenPrice, FieldType::kDouble),
    CTPSIM_FIELD(HighestPrice, FieldType::kDouble),
    CTPSIM_FIELD(LowestPrice, FieldType::kDouble),
    CTPSIM_FIELD(Volume, FieldType::kInt),
    CTPSIM_FIELD(Turnover, FieldType::kDouble),
    CTPSIM_FIELD(OpenInterest, FieldType::kDouble),
    CTPSIM_FIELD(ClosePrice, FieldType::kDouble),
    CTPSIM_FIELD(SettlementPrice, FieldType::kDouble),
    CTPSIM_FIELD(UpperLimitPrice, FieldType::kDouble),
    CTPSIM_FIELD(LowerLimitPrice, FieldType::kDouble),
    CTPSIM_FIELD(PreDelta, FieldType::kDouble),
    CTPSIM_FIELD(CurrDelta, FieldType::kDouble),
    CTPSIM_FIELD(UpdateTime, FieldType::kText),
    CTPSIM_FIELD(UpdateMillisec, FieldType::kInt),
    CTPSIM_FIELD(BidPrice1, FieldType::kDouble),
    CTPSIM_FIELD(BidVolume1, FieldType::kInt),
    CTPSIM_FIELD(AskPrice1, FieldType::kDouble),
    CTPSIM_FIELD(AskVolume1, FieldType::kInt),
    CTPSIM_FIELD(BidPrice2, FieldType::kDouble),
    CTPSIM_FIELD(BidVolume2, FieldType::kInt),
    CTPSIM_FIELD(AskPrice2, FieldType::kDouble),
    CTPSIM_FIELD(AskVolume2, FieldType::kInt),
    CTPSIM_FIELD(BidPrice3, FieldType::kDouble),
    CTPSIM_FIELD(BidVolume3, FieldType::kInt),
    CTPSIM_FIELD(AskPrice3, FieldType::kDouble),
    CTPSIM_FIELD(AskVolume3, FieldType::kInt),
    CTPSIM_FIELD(BidPrice4, FieldType::kDouble),
    CTPSIM_FIELD(BidVolume4, FieldType::kInt),
    CTPSIM_FIELD(AskPrice4, FieldType::kDouble),
    CTPSIM_FIELD(AskVolume4, FieldType::kInt),
    CTPSIM_FIELD(BidPrice5, FieldType::kDouble),
    CTPSIM_FIELD(BidVolume5, FieldType::kInt),
    CTPSIM_FIELD(AskPrice5, FieldType::kDouble),
    CTPSIM_FIELD(AskVolume5, FieldType::kInt),
    CTPSIM_FIELD(AveragePrice, FieldType::kDouble),
    CTPSIM_FIELD(ActionDay, FieldType::kText),
    CTPSIM_FIELD(InstrumentID, FieldType::kText),
    CTPSIM_FIELD(ExchangeInstID, FieldType::kText),
    CTPSIM_FIELD(BandingUpperPrice, FieldType::kDouble),
    CTPSIM_FIELD(BandingLowerPrice, FieldType::kDouble),
};

#undef CTPSIM_FIELD

// The cells are views into the line and become invalid when it changes. There is one cell more
// than there are commas: "a,,b" gives three, the middle one empty, and a trailing comma gives an
// empty last cell.
std::vector<std::string_view> SplitCsv(std::string_view line) {
  std::vector<std::string_view> cells;
  std::size_t begin = 0;
  for (;;) {
    const std::size_t comma = line.find(',', begin);
    std::string_view cell = line.substr(begin, comma == std::string_view::npos ? line.npos
                                                                               : comma - begin);
    while (!cell.empty() && (cell.front() == ' ' || cell.front() == '\t')) cell.remove_prefix(1);
    // '\r' is trimmed here because getline removes only the '\n' of a CRLF line end.
    while (!cell.empty() && (cell.back() == ' ' || cell.back() == '\t' || cell.back() == '\r')) {
      cell.remove_suffix(1);
    }
    cells.push_back(cell);
    if (comma == std::string_view::npos) return cells;
    begin = comma + 1;
  }
}

bool SetField(const CsvField& field, std::string_view cell, CThostFtdcDepthMarketDataField* d) {
  char* base = reinterpret_cast<char*>(d) + field.offset;
  if (field.type == FieldType::kText) {
    // Text needs room for its terminator, so an oversized cell is refused rather than cut: the 10
    // characters of 2025-01-02 do not fit a 9-byte date field.
    if (cell.size() >= field.size) return false;
    std::memset(base, 0, field.size);
    std::memcpy(base, cell.data(), cell.size());
    return true;
  }
  if (cell.empty()) return true;  // the default stays
  const std::string text(cell);
  char* end = nullptr;
  if (field.type == FieldType::kInt) {
    const long v = std::strtol(text.c_str(), &end, 10);
    // The conversion must use up the whole cell: "12x" stops at the x and "ten" at its first
    // letter, so both fail.
    if (*end != '\0') return false;
    const int value = static_cast<int>(v);
    std::memcpy(base, &value, sizeof(value));
  } else {
    const double v = std::strtod(text.c_str(), &end);
    if (*end != '\0') return false;
    std::memcpy(base, &v, sizeof(v));
  }
  return true;
}

}  // namespace

std::unique_ptr<TickReplay> TickReplay::Open(const std::string& path, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = "cannot open replay file '" + path + "'";
    return nullptr;
  }
  std::ostringstream content;
  // Inserting an empty buffer sets content's fail bit but leaves the string empty, so an empty
  // file goes on to ParseCsv, which reports it.
  content << in.rdbuf();
  const std::string bytes = content.str();
  auto replay = std::unique_ptr<TickReplay>(new TickReplay());
  const bool binary = bytes.size() >= sizeof(kBinaryTag) &&
                      std::memcmp(bytes.data(), kBinaryTag, sizeof(kBinaryTag)) == 0;
  const bool ok = binary ? ParseBinary(bytes, &replay->events_, error)
                         : ParseCsv(bytes, &replay->events_, error);
  if (!ok) {
    *error = "replay file '" + path + "': " + *error;
    return nullptr;
  }
  std::stable_sort(replay->events_.begin(), replay->events_.end(),
                   [](const Entry& a, const Entry& b) { return a.time < b.time; });
  // This must follow the sort, as instruments are listed in the order of their first tick.
  replay->Index();
  return replay;
}

bool TickReplay::ParseBinary(const std::string& bytes, std::vector<Entry>* out,
                             std::string* error) {
  if (bytes.size() < kHeaderSize) {
    *error = "binary header cut short";
    return false;
  }
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  // One byte larger than what is copied, so the name is terminated even if all 81 bytes are used.
  char instrument[82] = {};
  std::memcpy(instrument, data + 64, 81);
  wire::ByteReader header({data + 154, 4});
  if (header.U32() != kRecordSize || instrument[0] == '\0') {
    *error = "binary header names no instrument or a record size other than 102";
    return false;
  }
  // Integer division drops an incomplete last record; a file with a valid header and no records
  // gives zero ticks and still succeeds.
  const std::size_t count = (bytes.size() - kHeaderSize) / kRecordSize;
  for (std::size_t i = 0; i < count; ++i) {
    // The reads below must follow the stored field order, as each one moves the reader on; a value
    // that is not needed still has to be read.
    wire::ByteReader r({data + kHeaderSize + i * kRecordSize, kRecordSize});
    const auto seconds = static_cast<std::int64_t>(r.U64());
    const std::uint16_t ms = r.U16();
    Entry e;
    ClearTick(&e.tick);
    CThostFtdcDepthMarketDataField& d = e.tick;
    d.LastPrice = r.F64();
    d.OpenPrice = r.F64();
    d.HighestPrice = r.F64();
    d.LowestPrice = r.F64();
    d.AveragePrice = r.F64();
    r.U32();  // volume since the previous tick: implied by the cumulative volume
    d.OpenInterest = static_cast<double>(r.U64());
    d.Volume = static_cast<int>(r.U64());
    d.Turnover = r.F64();
    d.BidPrice1 = r.F64();
    d.BidVolume1 = r.I32();
    d.AskPrice1 = r.F64();
    d.AskVolume1 = r.I32();
    // The stored time is the trading day plus the update time, as local time.
    const SimTime stamped = FromEpochSeconds(seconds);
    // The stamp's date is the trading day, not the day the tick happened: a stamp of Monday 21:00
    // becomes Friday 21:00 in e.time.
    const std::int64_t trading_day = DayOf(stamped);
    e.time = CalendarTimeOf(trading_day, TimeOfDay(stamped)) + (ms % 1000);
    CopyText(d.InstrumentID, instrument);
    CopyText(d.UpdateTime, FormatTimeOfDay(e.time));
    d.UpdateMillisec = ms % 1000;
    FillDerived(&d, e.time, trading_day);
    out->push_back(e);
  }
  return true;
}

bool TickReplay::ParseCsv(const std::string& text, std::vector<Entry>* out, std::string* error) {
  std::istringstream lines(text);
  std::string line;
  // One entry for each header cell, in column order; null marks a name not in kCsvFields, whose
  // cells are skipped.
  std::vector<const CsvField*> columns;
  bool have_header = false;
  int line_number = 0;
  while (std::getline(lines, line)) {
    ++line_number;
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    const std::vector<std::string_view> cells = SplitCsv(line);
    if (!have_header) {
      std::set<std::string_view> names;
      for (std::string_view cell : cells) {
        const CsvField* found = nullptr;
        for (const CsvField& f : kCsvFields) {
          if (cell == f.name) found = &f;
        }
        columns.push_back(found);
        names.insert(cell);
      }
      if (!names.count("InstrumentID") || !names.count("UpdateTime") ||
          (!names.count("TradingDay") && !names.count("ActionDay"))) {
        *error = "the CSV header must name InstrumentID, UpdateTime and TradingDay or ActionDay";
        return false;
      }
      have_header = true;
      continue;
    }
    Entry e;
    ClearTick(&e.tick);
    // A short row leaves its remaining fields at their defaults, and cells beyond the header are
    // ignored.
    for (std::size_t i = 0; i < cells.size() && i < columns.size(); ++i) {
      if (columns[i] != nullptr && !SetField(*columns[i], cells[i], &e.tick)) {
        *error = "line " + std::to_string(line_number) + ": bad value '" +
                 std::string(cells[i]) + "' for " + columns[i]->name;
        return false;
      }
    }
    CThostFtdcDepthMarketDataField& d = e.tick;
    const auto time_of_day = ParseTimeOfDay(d.UpdateTime);
    const auto action_day = ParseDate(d.ActionDay);
    const auto trading_day = ParseDate(d.TradingDay);
    if (!time_of_day || d.InstrumentID[0] == '\0' || (!action_day && !trading_day)) {
      *error = "line " + std::to_string(line_number) + ": no instrument, day or update time";
      return false;
    }
    const SimTime ms = std::clamp(d.UpdateMillisec, 0, 999);
    // A given ActionDay is already the calendar day and is used as it is; without one, 21:00:00 of
    // trading day 20250106 maps to Friday 20250103.
    e.time = action_day ? *action_day * kMsPerDay + *time_of_day + ms
                        : CalendarTimeOf(*trading_day, *time_of_day) + ms;
    // A missing TradingDay is worked out the other way: ActionDay 20250103 at 21:00:00 gives
    // 20250106.
    FillDerived(&d, e.time, trading_day ? *trading_day : TradingDayOf(e.time));
    out->push_back(e);
  }
  if (!have_header) {
    *error = "empty CSV file";
    return false;
  }
  return true;
}

// Lists each instrument once, in order of its first tick from next_ on; ticks already passed do
// not count.
void TickReplay::Index() {
  std::set<std::string> seen;
  instruments_.clear();
  for (std::size_t i = next_; i < events_.size(); ++i) {
    if (seen.insert(events_[i].tick.InstrumentID).second) {
      instruments_.push_back(events_[i].tick.InstrumentID);
    }
  }
}

// Events at exactly t stay. The passed entries are not erased, so size() still counts them until
// KeepOnly runs.
void TickReplay::SkipBefore(SimTime t) {
  while (next_ < events_.size() && events_[next_].time < t) ++next_;
  Index();
}

// Copies from next_ on, so events already taken or skipped are gone for good and the cursor can
// restart at 0. A later SkipBefore rebuilds the instrument list from the ticks left and loses
// listed names that have none.
void TickReplay::KeepOnly(const std::vector<std::string>& instruments) {
  const std::set<std::string> keep(instruments.begin(), instruments.end());
  std::vector<Entry> kept;
  for (std::size_t i = next_; i < events_.size(); ++i) {
    if (keep.count(events_[i].tick.InstrumentID)) kept.push_back(events_[i]);
  }
  events_ = std::move(kept);
  next_ = 0;
  instruments_ = instruments;  // listed instruments may be subscribed even without ticks
}

bool TickReplay::Peek(SimTime* time) {
  if (next_ >= events_.size()) return false;
  *time = events_[next_].time;
  return true;
}

bool TickReplay::Next(MarketEvent* event) {
  if (next_ >= events_.size()) return false;
  event->time = events_[next_].time;
  event->instrument = -1;
  event->tick = events_[next_].tick;
  // Cleared because the caller may reuse one event object; event->quote is left as it was.
  event->has_quote_request = false;
  ++next_;
  return true;
}

}  // namespace ctpsim
