/*
 * Keeps the trading day in memory and in a file whose path Open builds, so Open must come before
 * SaveTradingDay. Both cut the text to eight characters, ending early at a zero or line break.
 */
#include "flow_store.h"

#include <cstdio>
#include <cstring>

namespace ctpsim {
namespace {

constexpr std::size_t kDayLength = 8;

std::string Sanitize(const char* text, std::size_t n) {
  std::string day;
  for (std::size_t i = 0; i < n && text[i] != '\0' && day.size() < kDayLength; ++i) {
    if (text[i] == '\r' || text[i] == '\n') break;
    day.push_back(text[i]);
  }
  return day;
}

}  // namespace

bool FlowStore::Open(const char* flow_path) {
  // Joined without adding a separator: "./flow/md_" gives "./flow/md_TradingDay.con".
  file_ = std::string(flow_path != nullptr ? flow_path : "") + "TradingDay.con";
  // Append mode creates a missing file and fails only when the directory is unusable.
  std::FILE* f = std::fopen(file_.c_str(), "ab+");
  if (f == nullptr) return false;
  char buffer[kDayLength + 1] = {};
  // Where reading starts in append mode is up to the C library, hence the explicit rewind.
  std::fseek(f, 0, SEEK_SET);
  const std::size_t n = std::fread(buffer, 1, kDayLength, f);
  std::fclose(f);
  trading_day_ = Sanitize(buffer, n);
  return true;
}

bool FlowStore::SaveTradingDay(const char* day) {
  trading_day_ = Sanitize(day, std::strlen(day));
  std::FILE* f = std::fopen(file_.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(trading_day_.data(), 1, trading_day_.size(), f) ==
                  trading_day_.size();
  // fclose stands first so that it runs even after a short write; its flush can fail too.
  return std::fclose(f) == 0 && ok;
}

}  // namespace ctpsim
