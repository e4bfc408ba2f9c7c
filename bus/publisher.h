// Publishes a recorder's binary tick and bar files to the bus as they grow.
//
// The files are the source: a thread of its own learns from the kernel's change notices
// (change_watch.h) which files changed, reads what the stream does not hold yet
// (record_scanner.h) and publishes it in rounds of up to `round_records` records, each
// run of consecutive records of a file in one asynchronous message (bus_record.h),
// several rounds in flight at once. A round moves the cursors on once the
// stream has acknowledged it and every round before it; a refusal or a round left
// unanswered (bus unreachable, no leader) drops everything in flight, and those files are
// read again once the bus answers,
// so the stream catches up from the files and a repeated message is stored once
// (message ids). The market-data thread is never involved: the recorder writes its
// files as always, whatever the bus does.
//
// Threads: Start, status, StatusText and Finish are for the owning thread (StatusText
// also from any other); the work runs on the publisher's thread.
#ifndef TORVA_BUS_PUBLISHER_H_
#define TORVA_BUS_PUBLISHER_H_

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bus/bus_record.h"
#include "bus/nats_link.h"

namespace torva::bus {

struct PublishSettings {
  std::vector<std::string> servers;
  StreamSettings stream;
  size_t round_records = 8192;          // records per round at most
  int ack_wait_ms = 5000;               // how long a round waits for acknowledgements
  std::chrono::milliseconds sweep_interval{5000};  // full look at every file
};

struct PublishStatus {
  bool connected = false;
  bool stream_ready = false;
  uint64_t published = 0;       // records the stream acknowledged
  uint64_t waiting = 0;         // records known to wait in the files
  double unreachable_seconds = 0;  // since the bus stopped answering; 0 when it answers
  std::string problem;          // the latest failure, empty when none
};

class Publisher {
 public:
  Publisher(std::string data_dir, PublishSettings settings);
  ~Publisher();
  Publisher(const Publisher&) = delete;
  Publisher& operator=(const Publisher&) = delete;

  // Loads the cursors, starts watching and the thread. False with `error` when the data
  // directory cannot be watched or the client refuses the settings.
  bool Start(std::string* error);
  PublishStatus status() const;
  // One line for the recorder's status line.
  std::string StatusText() const;
  // Publishes everything the files hold now, waiting up to `wait` for the bus, saves the
  // cursors and stops the thread. True when nothing was left behind; `report` says what
  // happened either way.
  bool Finish(std::chrono::milliseconds wait, std::string* report);

 private:
  void Run();
  // Hands a round's messages to the client; false when one is refused.
  bool SendRound(const std::vector<BusRecord>& records);
  // Forgets every message the stream has not answered and restarts the counts.
  void DropUnanswered();
  void NoteProblem(const std::string& text);
  // Records sent and not yet acknowledged at most before another round goes out.
  size_t InFlightWindow() const { return settings_.round_records * 4; }
  static void OnAck(jsCtx*, natsMsg* message, jsPubAck* ack, jsPubAckErr* failure, void* self);

  std::string data_dir_;
  PublishSettings settings_;
  std::unique_ptr<NatsLink> link_;
  std::thread thread_;
  std::atomic<bool> finishing_{false};
  std::atomic<int64_t> finish_deadline_ns_{0};
  std::atomic<bool> left_behind_{false};

  std::atomic<uint64_t> sent_{0};    // messages handed to the client (publisher thread)
  std::atomic<uint64_t> acked_{0};   // of these, acknowledged by the stream (ack handler)
  std::atomic<uint64_t> failed_{0};  // refused by the stream (ack handler)

  mutable std::mutex status_mutex_;
  PublishStatus status_;  // guarded by status_mutex_
  std::chrono::steady_clock::time_point unreachable_since_{};  // guarded by status_mutex_
};

}  // namespace torva::bus

#endif  // TORVA_BUS_PUBLISHER_H_
