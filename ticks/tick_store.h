// The live tick recorder: makes a TickData per depth-market-data update, hands it to
// the host (event 74413), caches it per instrument and trading day and writes the cache
// to binary, XML or JSON tick files by the tick storage mode and the flush interval.
//
// Threads: no lock of its own. RecordTick and the close steps run on the API's callback
// thread (under the handler's lock, except the close after a logout); destruction runs
// on the host's thread after the API object is gone. GetTicks touches no store state.
// Failure: nothing leaves the store; every failure is reported through the host link
// (ReportMessage: event 74400, or the debugger output without a callback).
#ifndef TORVA_TICKS_TICK_STORE_H_
#define TORVA_TICKS_TICK_STORE_H_

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ThostFtdcUserApiStruct.h"
#include "core/file_io.h"
#include "core/host_link.h"
#include "core/session_settings.h"
#include "ticks/tick_cache.h"
#include "ticks/tick_record.h"
#include "torva_ctp/records.h"

namespace torva {

class TickStore {
 public:
  // `settings` and `host` must outlive the store. The settings are read at every use:
  // tick_save_mode (2 binary, 3 XML, 4 JSON; 1 and 0 record nothing), tick_flush_seconds
  // (0 at once, > 0 after that many seconds, < 0 only at the close) and the data path.
  // Every file access goes through `files` (which must outlive the store too).
  TickStore(const SessionSettings& settings, const HostLink& host,
            FileSystem& files = DefaultFileSystem());
  // Runs FinishAllTickFiles, then frees the cache.
  ~TickStore();
  TickStore(const TickStore&) = delete;
  TickStore& operator=(const TickStore&) = delete;

  // The per-tick entry; a null update is reported.
  void RecordTick(const CThostFtdcDepthMarketDataField* tick);
  // The close step for one mode (2 binary, 3 XML, 4 JSON): flushes every key in that
  // mode, and for 3 and 4 closes the document of every key seen, once.
  void FinishTickFiles(int32_t mode);
  // The close of the store: writes every key's pending ticks in the mode in force, or
  // in the mode they were cached in when the mode in force names no file, then closes
  // the XML and JSON document of every key seen, once.
  void FinishAllTickFiles();

  // Writes every entry whose oldest pending tick is at least the flush interval old
  // (nothing when the interval is below 1).
  void FlushAged(int32_t mode);
  // Writes the pending ticks of `key` in `mode`; on failure they stay pending.
  void FlushEntry(const std::string& key, int32_t mode);


  // Slot 18: the newest stored ticks of one instrument and trading day, sorted by time.
  // Result: count (> 0) with *out the host-owned array, or 0 with *out null.
  int32_t GetTicks(const char* instrumentID, const char* tradingDay, int32_t maxCount,
                   TickData** out) const;

 private:
  // Event 74413 with a host-owned copy of `record`.
  void HandToHost(const CThostFtdcDepthMarketDataField& update, const TickData& record);
  void CloseDocuments(int32_t mode);
  // Everything one tick of an instrument touches, in one hashed node: the previous
  // volume and the cache entry of the instrument's latest trading day, so that a tick
  // of a day already seen needs neither its key made nor a second look-up. With a
  // thousand instruments what a tick costs is mostly the memory it has to fetch.
  struct InstrumentState {
    LastVolume last_volume;
    std::string trading_day;      // of `entry`; valid once has_entry is set
    TickCache::iterator entry{};  // of (instrument, trading_day)
    bool has_entry = false;
    const void* next_slot = nullptr;  // where entry's next pending tick goes (a hint)
  };
  // Hashing and comparing texts, so that a tick's code is looked up without a copy.
  struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };
  struct TextEqual {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const { return a == b; }
  };

  // The state of `instrument`, created when new.
  InstrumentState& StateOf(std::string_view instrument);
  // The entry of `key`, created when new.
  TickCache::iterator EntryOf(const std::string& key);
  // Appends `record`, cached in `mode`, to the pending ticks of the entry at `slot`,
  // entering the entry in the due order when it was empty.
  void AddPending(TickCache::iterator slot, const TickData& record, int32_t mode);

  // An entry with pending ticks, by its oldest-pending time and then its key.
  using DueSlot = std::pair<int64_t, const std::string*>;
  struct DueOrder {
    bool operator()(const DueSlot& a, const DueSlot& b) const {
      return a.first != b.first ? a.first < b.first : *a.second < *b.second;
    }
  };

  const SessionSettings& settings_;
  const HostLink& host_;
  FileSystem& files_;
  // By instrument code; entries are never removed.
  std::unordered_map<std::string, InstrumentState, TextHash, TextEqual> instruments_;
  TickCache cache_;
  // The entries of cache_ by key, hashed (cache_ keeps the key order that flushes and
  // closes visit): one tick's lookup does not grow with the number of keys.
  std::unordered_map<std::string_view, TickCache::iterator> entries_;
  // Exactly the entries of cache_ with pending ticks, oldest first: the sweep looks only
  // at those that are due instead of at every key ever seen.
  std::set<DueSlot, DueOrder> due_;
  std::vector<const std::string*> aged_;  // the sweep's scratch list
};

}  // namespace torva

#endif  // TORVA_TICKS_TICK_STORE_H_
