// A live recording: SetSaveMode, SetTickFlushInterval, Init, Connect, login, subscribe,
// then a loop that prints the library's warnings and errors and a live status line
// until the time is up, Ctrl-C arrives or the caller's stop condition holds; then
// Release, so that cached ticks and open bars are written. A dropped connection is
// rebuilt with ReConnect and the instruments are subscribed again.
//
// Threads: runs on the calling thread; events arrive on the market-data thread and are
// read through EventSink's atomics.
#ifndef TORVA_TOOLS_TORVA_RECORDER_H_
#define TORVA_TOOLS_TORVA_RECORDER_H_

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tools/torva/host_session.h"

namespace torva::tool {

// Work that runs beside a recording (the market-data bus): started once Init has made
// the data directory, asked for a text on the status line, finished after Release, when
// every file is written. Called on the recording's thread only.
class RecordingCompanion {
 public:
  virtual ~RecordingCompanion() = default;
  virtual bool Start(const std::string& data_dir, std::string* error) = 0;
  virtual std::string StatusText() const = 0;
  // A line worth printing on its own (a change of state) once; empty when none.
  virtual std::string TakeNotice() = 0;
  // True when the companion's work is complete; `report` says what it did.
  virtual bool Finish(std::string* report) = 0;
};

struct RecordOptions {
  std::string front = "tcp://127.0.0.1:41213";  // where `torva front` listens by default
  std::string data = "torva-data";       // data directory
  std::vector<std::string> instruments;
  int32_t tick_mode = 2;
  int32_t bar_mode = 2;
  int32_t format = 1;
  int32_t flush_seconds = 0;
  double seconds = 0;                    // 0: until Ctrl-C
  bool status_line = true;               // live line on a terminal
  RecordingCompanion* companion = nullptr;  // not owned; null: none
};

struct RecordOutcome {
  int exit_code = 0;
  double elapsed_seconds = 0;
  bool interrupted = false;
  bool companion_ok = true;
  std::string companion_report;  // empty without a companion
};

// Installs the Ctrl-C (SIGINT, SIGTERM) handler that ends a recording gracefully.
void InstallInterruptHandler();
bool InterruptRequested();

// Records with an already loaded session (HostSession::Load with options.format).
// `stop` is polled every 100 ms; null means never.
RecordOutcome RunRecording(HostSession& session, const RecordOptions& options,
                           const std::function<bool()>& stop);

}  // namespace torva::tool

#endif  // TORVA_TOOLS_TORVA_RECORDER_H_
