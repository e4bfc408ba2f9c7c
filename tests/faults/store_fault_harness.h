// Drives a live recorder (a TickStore or a KlineStore, as the handler does) through a
// file-system fault: ticks before the fault, ticks during it, ticks after the cause is
// gone. Synthetic vendor updates, one per second of one trading day, keep every step
// deterministic.
//
// Threads: one thread. The host is a RecordingHost; messages of each phase are kept.
#ifndef TORVA_TESTS_FAULTS_STORE_FAULT_HARNESS_H_
#define TORVA_TESTS_FAULTS_STORE_FAULT_HARNESS_H_

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "bars/kline_store.h"
#include "core/host_link.h"
#include "core/session_settings.h"
#include "testing/recording_host.h"
#include "ticks/tick_store.h"

namespace torva::testing {

// Which recorder and which file form (2 binary, 3 XML, 4 JSON).
struct StoreTarget {
  const char* name;
  bool ticks;  // the tick store; else the bar engine (its 5-second bar file)
  int32_t mode;
};

const std::vector<StoreTarget>& AllStoreTargets();
void PrintTo(const StoreTarget& target, std::ostream* os);

class StoreFaultHarness {
 public:
  StoreFaultHarness(const StoreTarget& target, const std::string& data_path);
  ~StoreFaultHarness();

  // Feeds `count` more updates (the next seconds of the day).
  void Feed(int count);
  // Closes the recorder as a handler's teardown does (ticks: FinishAllTickFiles; bars:
  // nothing pending to write in the 5-second file).
  void Close();

  // The file the target writes.
  std::string FilePath() const;
  // Records (ticks or 5-second bars) in the file as it is now; -1 when the file does not
  // read as a sound file of its form (a closed XML/JSON tick document must parse; an
  // open one may end in a torn line only if that line is not counted).
  int64_t CountInFile() const;
  // The file's bytes that hold the first `records` records (binary: the records; text
  // forms: everything up to the end of that record's line or object), for comparing what
  // was written before a fault with the file after it.
  std::string RecordBytes(int64_t records) const;
  // Ticks fed so far, and 5-second bars completed so far.
  int ticks_fed() const { return next_; }
  int bars_completed() const;

  // Messages since the last call.
  std::vector<std::string> TakeMessages();
  // Whether one of `messages` is a failure report of this target's writer.
  bool HasFailureReport(const std::vector<std::string>& messages) const;
  // Prints messages (UTF-8 view not attempted: raw GBK) to stderr when the environment
  // variable TORVA_FAULT_MESSAGES is set, for the fault report.
  static void Show(const std::string& title, const std::vector<std::string>& messages);

 private:
  StoreTarget target_;
  SessionSettings settings_;
  RecordingHost host_;
  HostLink link_;
  std::unique_ptr<TickStore> ticks_;
  std::unique_ptr<KlineStore> bars_;
  int next_ = 0;
  size_t taken_ = 0;
};

}  // namespace torva::testing

#endif  // TORVA_TESTS_FAULTS_STORE_FAULT_HARNESS_H_
