// A mirror: a durable consumer of the stream that writes the recorder's binary tick and
// bar files below its own data directory (mirror_writer.h). It takes the messages in
// stream order as they arrive (pull_consumer.h), in batches of what has arrived, writes
// a batch, forces it to the device, and only then acknowledges it, so that what the
// stream counts as delivered is on the mirror's disk.
// Restarted, it resumes after the last acknowledged message (the consumer is durable,
// kept by the bus under its name); a batch written but not acknowledged comes again and
// is recognised record by record as already in place.
//
// Threads: Run blocks the calling thread; the NATS client has threads of its own.
#ifndef TORVA_BUS_MIRROR_H_
#define TORVA_BUS_MIRROR_H_

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "bus/bus_record.h"

namespace torva::bus {

struct MirrorSettings {
  std::vector<std::string> servers;
  std::string stream = "TORVA";
  std::string durable = "torva-mirror";  // the consumer's name on the bus
  std::set<std::string> instruments;     // empty: all
  int batch = 1024;  // messages taken, written and flushed together at most
  double idle_exit_seconds = 0;  // > 0: return once nothing arrived for that long
  // Called after each batch is on the device, for every record it wrote (benchmarks).
  std::function<void(const BusRecord&)> on_written;
};

struct MirrorProgress {
  bool connected = false;
  bool subscribed = false;
  uint64_t written = 0;    // records written
  uint64_t present = 0;    // records found already in place (redeliveries)
  uint64_t skipped = 0;    // other instruments
  uint64_t refused = 0;    // messages that are not records of this layout
  uint64_t gaps = 0;       // records that arrived before the ones in front of them
  std::string problem;
};

// Runs until `stop` returns true (polled at least every second) or the idle time
// passes. `progress` is called about twice a second and at the end. Returns 0, or 1
// when the settings are refused.
int RunMirror(const std::string& data_dir, const MirrorSettings& settings,
              const std::function<bool()>& stop,
              const std::function<void(const MirrorProgress&)>& progress);

}  // namespace torva::bus

#endif  // TORVA_BUS_MIRROR_H_
