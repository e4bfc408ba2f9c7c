#include "ticks/tick_store.h"

#include <algorithm>
#include <exception>

#include "platform/platform.h"
#include "core/event_text.h"
#include "core/host_memory.h"
#include "core/messages.h"
#include "core/vendor_text.h"
#include "ticks/binary_tick_file.h"
#include "ticks/get_ticks.h"
#include "ticks/json_tick_file.h"
#include "ticks/tick_file_format.h"
#include "ticks/tick_file_init.h"
#include "ticks/tick_path.h"
#include "ticks/xml_tick_file.h"

namespace torva {
namespace {

Status WriteBatch(int32_t mode, const std::string& path, TickCacheEntry& entry,
                  const HostLink& host, std::unique_ptr<File> file, FileSystem& files) {
  switch (mode) {
    case kTickModeBinary:
      return WriteBinaryTicks(path, entry.pending, host, std::move(file), files, &entry.retry);
    case kTickModeXml:
      return WriteXmlTicks(path, entry.pending, host, std::move(file), files, &entry.retry);
    default:
      return WriteJsonTicks(path, entry.pending, host, std::move(file), files, &entry.retry);
  }
}

// Where the next pending tick of `pending` goes, or null when it moves the sequence.
const void* NextSlot(const std::vector<TickData>& pending) {
  if (pending.size() == pending.capacity()) return nullptr;
  return pending.data() + pending.size();
}

// Asks for the memory a tick of the instrument is about to write (a hint only: the
// address is never read through). With many instruments the ticks of one come far
// apart and the slot's lines are fresh, so the processor cannot foresee them; asked for
// as the tick arrives, they come while its record is made and handed to the host
// instead of holding up the stores behind them.
void Prefetch(const void* slot) {
  if (slot == nullptr) return;
  const char* bytes = static_cast<const char*>(slot);
  __builtin_prefetch(bytes, 1);
  __builtin_prefetch(bytes + sizeof(TickData) - 1, 1);
}

}  // namespace

TickStore::TickStore(const SessionSettings& settings, const HostLink& host, FileSystem& files)
    : settings_(settings), host_(host), files_(files) {}

TickStore::~TickStore() { FinishAllTickFiles(); }

TickStore::InstrumentState& TickStore::StateOf(std::string_view instrument) {
  const auto found = instruments_.find(instrument);
  if (found != instruments_.end()) return found->second;
  return instruments_.try_emplace(std::string(instrument)).first->second;
}

void TickStore::HandToHost(const CThostFtdcDepthMarketDataField& update,
                           const TickData& record) {
  if (!host_.has_callback()) return;
  const InstrumentArg instrument(VendorText(update.InstrumentID, FieldEnd::kLastButOne));
  TickData* block = CopyForHost(record);
  if (block == nullptr) return;
  if (!host_.Send(kEventRecordedTick, 0, instrument.arg(),
                  reinterpret_cast<TorvaArg>(block))) {
    ReleaseHostMemory(block);  // the callback went away meanwhile
  }
}

void TickStore::RecordTick(const CThostFtdcDepthMarketDataField* tick) {
  if (tick == nullptr) {
    host_.ReportMessage(msg::kTickNullUpdate);
    return;
  }
  try {
    const std::string_view instrument = VendorText(tick->InstrumentID, FieldEnd::kWhole);
    InstrumentState& state = StateOf(instrument);
    Prefetch(state.next_slot);
    if (state.has_entry) __builtin_prefetch(&state.entry->second, 1);
    const TickData record = MakeTickData(*tick, &state.last_volume);
    HandToHost(*tick, record);
    const int32_t mode = settings_.tick_save_mode.load();
    if (!IsTickFileMode(mode)) return;
    const std::string_view trading_day = VendorText(tick->TradingDay, FieldEnd::kWhole);
    if (!state.has_entry || state.trading_day != trading_day) {
      const TickCache::iterator entry = EntryOf(MakeCacheKey(instrument, trading_day));
      state.has_entry = false;
      state.trading_day.assign(trading_day);
      state.entry = entry;
      state.has_entry = true;
    }
    FlushAged(mode);
    AddPending(state.entry, record, mode);
    state.next_slot = NextSlot(state.entry->second.pending);
    if (settings_.tick_flush_seconds.load() == 0) FlushEntry(state.entry->first, mode);
  } catch (const std::exception& error) {
    host_.ReportMessage(msg::kTickProcessFailedPrefix + std::string(error.what()));
  } catch (...) {
    host_.ReportMessage(msg::kTickProcessFailedPrefix);
  }
}

TickCache::iterator TickStore::EntryOf(const std::string& key) {
  const auto indexed = entries_.find(key);
  if (indexed != entries_.end()) return indexed->second;
  const TickCache::iterator slot = cache_.try_emplace(key).first;
  try {
    entries_.emplace(slot->first, slot);
  } catch (...) {
    cache_.erase(slot);  // new and still empty: as if never made
    throw;
  }
  return slot;
}

void TickStore::AddPending(TickCache::iterator slot, const TickData& record, int32_t mode) {
  TickCacheEntry& entry = slot->second;
  if (!entry.pending.empty()) {
    entry.pending.push_back(record);
    entry.mode = mode;
    return;
  }
  const int64_t now = platform::SystemTime100ns();
  const auto due = due_.emplace(now, &slot->first).first;
  try {
    entry.pending.push_back(record);
  } catch (...) {
    due_.erase(due);
    throw;
  }
  entry.mode = mode;
  entry.oldest_pending_100ns = now;
}

void TickStore::FlushAged(int32_t mode) {
  const int32_t interval = settings_.tick_flush_seconds.load();
  if (interval < 1) return;
  const int64_t now = platform::SystemTime100ns();
  const int64_t limit = int64_t{interval} * 10'000'000;
  // The due entries are a prefix of the due order; they are written in key order, as a
  // visit of the whole cache would write them.
  aged_.clear();
  for (const DueSlot& slot : due_) {
    if (now - slot.first < limit) break;
    aged_.push_back(slot.second);
  }
  if (aged_.empty()) return;
  std::sort(aged_.begin(), aged_.end(),
            [](const std::string* a, const std::string* b) { return *a < *b; });
  for (const std::string* key : aged_) FlushEntry(*key, mode);
}

void TickStore::FlushEntry(const std::string& key, int32_t mode) {
  const auto indexed = entries_.find(key);
  if (indexed == entries_.end() || indexed->second->second.pending.empty()) return;
  const TickCache::iterator found = indexed->second;
  TickCacheEntry& entry = found->second;
  try {
    // The key is split back at its last underscore, and the path built from the parts
    // then names the file's header. The path carries the truth; don't fix it.
    const InstrumentDay parts = SplitAtLastUnderscore(key);
    std::string path;
    Status status = BuildTickFilePath(settings_.DataPath(), parts.instrument, parts.trading_day,
                                      mode, host_, &path, PathUse::kWrite, files_);
    // A failed write of the batch to a file of another form is taken back first, so
    // the batch ends in one file only.
    if (status.ok() && entry.retry.offset >= 0 && entry.retry.path != path) {
      status = entry.retry.Withdraw(files_);
    }
    std::unique_ptr<File> file;
    if (status.ok() && !InitTickFile(path, mode, host_, &file, files_)) {
      status = Status::IoError(msg::kTickFileNotReady);
    }
    if (status.ok()) status = WriteBatch(mode, path, entry, host_, std::move(file), files_);
    if (!status.ok()) {
      host_.ReportMessage(msg::kTickFlushFailedPrefix + status.text());
      return;
    }
    due_.erase(DueSlot{entry.oldest_pending_100ns, &found->first});
    entry.pending.clear();
    entry.oldest_pending_100ns = platform::SystemTime100ns();
  } catch (const std::exception& error) {
    host_.ReportMessage(msg::kTickFlushFailedPrefix + std::string(error.what()));
  }
}

void TickStore::CloseDocuments(int32_t mode) {
  for (const auto& [key, entry] : cache_) {
    const InstrumentDay parts = SplitAtLastUnderscore(key);
    std::string path;
    // Only documents that exist are closed: nothing is created for a form never written.
    if (!BuildTickFilePath(settings_.DataPath(), parts.instrument, parts.trading_day, mode,
                           host_, &path, PathUse::kRead, files_)
             .ok() ||
        !files_.Exists(path)) {
      continue;
    }
    if (mode == kTickModeXml) {
      CloseXmlTickFile(path, host_, files_);
    } else {
      CloseJsonTickFile(path, host_, files_);
    }
  }
}

void TickStore::FinishTickFiles(int32_t mode) {
  try {
    for (const auto& [key, entry] : cache_) FlushEntry(key, mode);
    if (mode == kTickModeXml || mode == kTickModeJson) CloseDocuments(mode);
  } catch (const std::exception& error) {
    host_.ReportMessage(msg::kTickFlushFailedPrefix + std::string(error.what()));
  } catch (...) {
    host_.ReportMessage(msg::kTickFlushFailedPrefix);
  }
}

void TickStore::FinishAllTickFiles() {
  try {
    // Pending ticks end in the form they were asked for: the mode in force, or, when
    // that names no file (switched to 0 or 1 meanwhile), the mode they were cached in.
    const int32_t current = settings_.tick_save_mode.load();
    for (const auto& [key, entry] : cache_) {
      FlushEntry(key, IsTickFileMode(current) ? current : entry.mode);
    }
    CloseDocuments(kTickModeXml);
    CloseDocuments(kTickModeJson);
  } catch (const std::exception& error) {
    host_.ReportMessage(msg::kTickFlushFailedPrefix + std::string(error.what()));
  } catch (...) {
    host_.ReportMessage(msg::kTickFlushFailedPrefix);
  }
}

int32_t TickStore::GetTicks(const char* instrumentID, const char* tradingDay, int32_t maxCount,
                            TickData** out) const {
  return GetStoredTicks(settings_, host_, instrumentID, tradingDay, maxCount, out, files_);
}

}  // namespace torva
