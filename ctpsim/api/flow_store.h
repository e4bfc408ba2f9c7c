// The client's state files in the flow directory.
//
// The flow path given to CreateFtdcMdApi is a directory ending in a separator ("./flow/"),
// a directory plus a file-name prefix ("./flow/md_"), or empty (the current directory). The
// trading day of the last successful login is kept in <flow path>TradingDay.con (the 8
// characters, nothing else), so that it survives a restart. Not thread-safe: the owner
// serialises calls.
#ifndef CTPSIM_API_FLOW_STORE_H_
#define CTPSIM_API_FLOW_STORE_H_

#include <string>

namespace ctpsim {

class FlowStore {
 public:
  // Opens the store: creates the trading-day file if it is missing and reads it otherwise.
  // Returns false when the file cannot be opened, which means the directory does not exist
  // (or is not writable).
  bool Open(const char* flow_path);

  // The stored trading day; empty before any login.
  const std::string& trading_day() const { return trading_day_; }

  // Replaces the stored trading day (at most 8 characters kept). Returns false when the
  // file cannot be written; the value in memory is updated regardless.
  bool SaveTradingDay(const char* day);

 private:
  std::string file_;
  std::string trading_day_;
};

}  // namespace ctpsim

#endif  // CTPSIM_API_FLOW_STORE_H_
