/*
 * Builds reproducible market data, reads and writes whole files, and sets up the environment of
 * the tick tests. The fixture points the settings at its temporary directory and installs platform
 * hooks that take the time from now_100ns_; its destructor removes them again. Updates and records
 * are zeroed before they are filled, so equal arguments give equal contents.
 */
#include "ticks/testing/tick_fixtures.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "platform/platform.h"
#include "ticks/tick_path.h"

namespace torva::testing {
namespace {

// Copies at most N - 1 bytes and writes no terminator, so the field must be zeroed beforehand. A
// char[9] takes the eight characters of 20250801 and keeps its last zero; longer text is cut.
template <size_t N>
void CopyText(char (&field)[N], const std::string& text) {
  std::memcpy(field, text.data(), text.size() < N - 1 ? text.size() : N - 1);
}

}  // namespace

CThostFtdcDepthMarketDataField MakeUpdate(const std::string& instrument,
                                          const std::string& trading_day,
                                          const std::string& update_time, int32_t volume,
                                          double last_price, int32_t millisec) {
  CThostFtdcDepthMarketDataField update;
  std::memset(&update, 0, sizeof(update));
  CopyText(update.InstrumentID, instrument);
  CopyText(update.TradingDay, trading_day);
  CopyText(update.ActionDay, trading_day);
  CopyText(update.UpdateTime, update_time);
  update.UpdateMillisec = millisec;
  update.LastPrice = last_price;
  update.OpenPrice = last_price - 10;
  update.HighestPrice = last_price + 20;
  update.LowestPrice = last_price - 30;
  update.AveragePrice = last_price - 1.5;
  update.Volume = volume;
  update.Turnover = volume * last_price * 10;
  update.OpenInterest = 123456.0;
  update.BidPrice1 = last_price - 1;
  // The added constants keep both book volumes above zero for any volume from 0 up: 250 gives 51
  // here and 2 on the ask side.
  update.BidVolume1 = volume % 100 + 1;
  update.AskPrice1 = last_price + 1;
  update.AskVolume1 = volume % 50 + 2;
  return update;
}

TickData MakeRecord(int64_t seed) {
  TickData record;
  // Tests compare records with memcmp, so no byte may stay unset.
  std::memset(&record, 0, sizeof(record));
  record.t = 1754010000 + seed;
  // The remainders repeat (seed 1000 gives 0 again), while the time keeps records apart. Seeds
  // should not be negative, as a negative remainder would wrap in this unsigned field.
  record.ms = static_cast<uint16_t>(seed % 1000);
  record.lp = 3000.5 + static_cast<double>(seed);
  record.op = 2990.0;
  record.hp = 3100.25;
  record.lop = 2900.75;
  record.ap = 3001.0;
  record.v = static_cast<uint32_t>(seed % 7);
  record.oi = 100000 + static_cast<uint64_t>(seed);
  record.tv = 5000 + static_cast<uint64_t>(seed);
  record.tt = 1.5e9 + static_cast<double>(seed);
  record.bp1 = 3000.0;
  record.bv1 = static_cast<int32_t>(seed % 11);
  record.ap1 = 3001.0;
  record.av1 = static_cast<int32_t>(seed % 13);
  return record;
}

// A file that cannot be opened reads as an empty string. Binary mode keeps CR LF as it stands.
std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Creates no directories and reports no failure, so the directory must exist. The stream closes on
// return, and the bytes can then be read back.
void WriteWholeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool FileExists(const std::string& path) { return platform::PathExists(path); }

std::string JoinPath(const std::vector<std::string>& parts) {
  std::string path;
  for (const std::string& part : parts) {
    // Looks at the path so far, so the first part gets no separator before it.
    if (!path.empty()) path.push_back(platform::PathSeparator());
    path += part;
  }
  return path;
}

// The clock starts at 1754010000 seconds in units of 100 ns, the time of MakeRecord(0).
TickFixture::TickFixture() : link_(host_.callback()), now_100ns_(17540100000000000) {
  settings_.SetDataPath(dir_.path());
  platform::Hooks hooks;
  hooks.system_time_100ns = [this] { return now_100ns_.load(); };
  hooks.debug_output = [](const char*) {};
  platform::SetHooks(std::move(hooks));
}

// The time hook holds a pointer to this fixture, so it must go before the members do.
TickFixture::~TickFixture() { platform::ResetHooks(); }

std::string TickFixture::TickPath(int32_t mode, const std::string& instrument,
                                  const std::string& day) const {
  return JoinPath({dir_.path(), std::string(TickModeDirectory(mode)), instrument,
                   instrument + "_" + day + std::string(TickModeExtension(mode))});
}

}  // namespace torva::testing
