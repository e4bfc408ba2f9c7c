// Live records from the bus for a watcher: an ordered consumer of its own (no
// acknowledgements, nothing kept on the bus after it leaves) on the ticks or the bars
// of one period, from now on or from the start of the stream.
//
// Threads: RunSubscriber blocks the calling thread and calls `on_record` on it.
#ifndef TORVA_BUS_SUBSCRIBER_H_
#define TORVA_BUS_SUBSCRIBER_H_

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "bus/bus_record.h"

namespace torva::bus {

struct SubscribeSettings {
  std::vector<std::string> servers;
  std::string stream = "TORVA";
  std::set<std::string> instruments;  // empty: all
  std::string bar_period;             // empty: ticks; else "sec5", "min1", "min5" or "Day"
  bool from_start = false;            // replay what the stream holds first
};

// The subject a watcher listens on: one instrument's exactly, several or all through
// the wildcard of their kind.
std::string SubscriptionSubject(const SubscribeSettings& settings);

// Delivers records until `stop` returns true (polled every half second) or
// `on_record` returns false. Returns 0, or 1 with `error` when the bus refuses.
int RunSubscriber(const SubscribeSettings& settings, const std::function<bool()>& stop,
                  const std::function<bool(const BusRecord&)>& on_record, std::string* error);

}  // namespace torva::bus

#endif  // TORVA_BUS_SUBSCRIBER_H_
