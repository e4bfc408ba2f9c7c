// A small model of what the live recorders must store, for the generative integrity
// test: fed the same vendor events and host operations as the library, it says which
// ticks must be in which tick file and which bar intervals, with which totals, in which
// bar file.
//
// Ticks: every tick reported as recorded (74413) while the tick mode names a file is in
// exactly one file, the one of its instrument and trading day in the form it was
// written in (replicating when the cache writes: at once, after the flush interval on
// the model's clock, or at a close, in the mode then in force or the one it was cached
// in). Bars: bad ticks never count; a bar interval is written
// when it completes and at a flush, in the bar mode then in force, and the file's
// record of an interval merges the pieces that each store wrote. A tick counts when it
// reaches the engine within a day of the instrument's last counted tick; a first tick
// and one after a longer gap count when the next tick arrives, and at a flush a held
// first tick counts while a held jump is dropped (the generator sends bad ticks only
// where none is held, so they never disturb the genuine ones).
#ifndef TORVA_TESTS_INTEGRITY_RECORDING_MODEL_H_
#define TORVA_TESTS_INTEGRITY_RECORDING_MODEL_H_

#include <array>
#include <initializer_list>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "torva_ctp/records.h"

namespace torva::integrity {

// One tick as the model knows it.
struct ModelTick {
  std::string instrument;
  std::string trading_day;
  int64_t time_100ns = 0;  // the bar engine's time of the tick
  double price = 0;
  int64_t volume = 0;      // cumulative; unique per instrument, identifies the tick
  double turnover = 0;
  int64_t open_interest = 0;
};

// Where a tick or a bar must be: form (2 binary, 3 XML, 4 JSON) and file key.
struct TickPlace {
  int form;
  std::string instrument;
  std::string trading_day;
  bool operator<(const TickPlace& o) const {
    return std::tie(form, instrument, trading_day) < std::tie(o.form, o.instrument, o.trading_day);
  }
};

struct BarFileKey {
  int form;
  size_t row;  // period table row
  std::string instrument;
  std::string trading_day;  // only for the 5-second row
  bool operator<(const BarFileKey& o) const {
    return std::tie(form, row, instrument, trading_day) <
           std::tie(o.form, o.row, o.instrument, o.trading_day);
  }
};

class RecordingModel {
 public:
  static constexpr int kRows = 4;

  // The settings as the library sees them.
  void SetModes(int tick_mode, int bar_mode);
  void SetFlushSeconds(int seconds) { flush_seconds_ = seconds; }
  void SetClock(int64_t now_100ns) { now_ = now_100ns; }
  // While file faults are injected the model cannot tell which writes landed: ticks
  // whose writes were tried then (and later ticks of the same file until its next close)
  // need only be in some file of their instrument and trading day exactly once; bar
  // intervals written then need only be in their file at most once.
  void SetFaults(bool on) {
    faults_ = on;
    ever_faulted_ = ever_faulted_ || on;
  }

  // A tick that reached the recorders (while the session delivers ticks); `countable`
  // is false for a tick the bar engine must leave out.
  void Tick(const ModelTick& tick, bool countable);
  // The close of the tick files (logout, disconnect, teardown).
  void FinishTicks();
  // The flush of the open bars (disconnect, teardown).
  void FlushBars();
  // A new handler: new stores (after FinishTicks and FlushBars of the old one).
  void NewStores();

  // Ticks by their file, each by its cumulative volume.
  const std::map<TickPlace, std::vector<int64_t>>& tick_files() const { return tick_files_; }
  // Ticks whose file form is uncertain: instrument, trading day, cumulative volume.
  const std::set<std::tuple<std::string, std::string, int64_t>>& uncertain_ticks() const {
    return uncertain_ticks_;
  }
  // Ticks a store still held when it was destroyed under faults: in files at most once.
  const std::set<std::tuple<std::string, std::string, int64_t>>& maybe_ticks() const {
    return maybe_ticks_;
  }
  // Whether a write of this interval of this file was tried under faults.
  bool Tainted(const BarFileKey& file, uint64_t t) const {
    return tainted_.count({file, t}) != 0;
  }
  // Whether `record` is what the file may hold for an interval written under faults:
  // each store's piece as one of the states it tried to write (or, unless one of its
  // writes was sure to land, none of them), merged in store order. A piece counted
  // twice or a record of mixed bytes is none of these.
  bool PossibleRecord(const BarFileKey& file, uint64_t t, const KlineData& record) const;
  // Whether the last write of this file was tried under faults: it may then end torn
  // until its next append repairs it.
  bool LastWriteFaulted(const BarFileKey& file) const {
    const auto found = last_write_faulted_.find(file);
    return found != last_write_faulted_.end() && found->second;
  }
  // Whether the tick file may be left torn: a store touched it while faults were on and
  // no fault-free append (binary) or close (XML, JSON) of it came after. Such a file is
  // in a state that the next append or close repairs (a torn tail, records behind the
  // header's count), never a header counting records that are not there.
  bool MayBeTorn(const TickPlace& file) const { return may_be_torn_.count(file) != 0; }
  // Whether any file fault was injected.
  bool ever_faulted() const { return ever_faulted_; }
  // Bars by their file: interval start (seconds) to the file's record.
  std::map<BarFileKey, std::map<uint64_t, KlineData>> BarFiles() const;
  // Intervals in one bar file so far.
  size_t BarCount(const BarFileKey& file) const;
  // Bars the host must have been handed as completed, in order: event code, instrument,
  // record.
  struct Completed {
    int32_t code;
    std::string instrument;
    KlineData bar;
  };
  const std::vector<Completed>& completed() const { return completed_; }

 private:
  struct Pending {
    std::vector<int64_t> volumes;
    int64_t oldest = 0;
    int mode = 0;
    bool uncertain = false;  // a write was tried under faults since the last close
  };
  // One store's piece of one bar interval.
  struct Segment {
    std::vector<ModelTick> ticks;
    std::array<size_t, 3> written{};  // ticks of it written per form, 0 when none
  };
  struct OpenBars {
    std::array<std::optional<Segment>, kRows> rows;
    std::optional<int64_t> last;    // time of the last counted tick
    std::optional<ModelTick> held;  // a first tick, or one more than a day after `last`
  };

  // Writes the key's pending ticks in `form`; `always` for a write that every state of
  // the key makes (a close, interval 0), which settles an uncertain key.
  void FlushKey(const std::string& key, int form, bool always);
  void Count(OpenBars& open, const ModelTick& tick);
  void WriteSegment(const std::string& instrument, size_t row, Segment& segment, int form);
  // Notes that the store touched the key's files in `forms` (all three while faults are
  // on) or repaired the file of `form` (faults off).
  void Touched(const std::string& key, std::initializer_list<int> forms);

  int tick_mode_ = 0;
  int bar_mode_ = 0;
  int flush_seconds_ = 0;
  int64_t now_ = 0;
  std::map<std::string, Pending> pending_;  // by cache key, for the current store
  std::map<TickPlace, std::vector<int64_t>> tick_files_;
  std::map<std::string, OpenBars> open_;    // by instrument, for the current store
  // Per file and interval, the pieces written by each store (store number, record).
  std::map<BarFileKey, std::map<uint64_t, std::map<int, KlineData>>> parts_;
  std::vector<Completed> completed_;
  int store_ = 0;
  bool faults_ = false;
  bool ever_faulted_ = false;
  std::set<std::tuple<std::string, std::string, int64_t>> uncertain_ticks_;
  std::set<std::tuple<std::string, std::string, int64_t>> maybe_ticks_;
  std::set<TickPlace> may_be_torn_;
  std::set<std::pair<BarFileKey, uint64_t>> tainted_;
  // Per file, interval and store: the states that store may have left in the file (a
  // write without faults lands, so it leaves only itself and what came after), and
  // whether one write of them was sure to land.
  struct Attempts {
    std::vector<KlineData> states;
    bool landed = false;
  };
  std::map<BarFileKey, std::map<uint64_t, std::map<int, Attempts>>> attempts_;
  std::map<BarFileKey, bool> last_write_faulted_;
};

}  // namespace torva::integrity

#endif  // TORVA_TESTS_INTEGRITY_RECORDING_MODEL_H_
