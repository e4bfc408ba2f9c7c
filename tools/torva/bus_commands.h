// The market-data bus in torva: `record --publish`, `mirror` and `subscribe`
// (bus_commands.cc, built with the bus module on Linux when libnats is found), or the
// same options answering that this build has no bus (bus_absent.cc: Windows, or no
// libnats at build time).
#ifndef TORVA_TOOLS_TORVA_BUS_COMMANDS_H_
#define TORVA_TOOLS_TORVA_BUS_COMMANDS_H_

#include <memory>
#include <string>

#include <CLI/CLI.hpp>

#include "tools/torva/host_session.h"
#include "tools/torva/recorder.h"

namespace torva::tool {

struct PublishOptions {
  std::string servers;        // nats://HOST:PORT[,HOST:PORT...]; empty: no publishing
  std::string stream = "TORVA";
  int replicas = 0;           // 0: 3 when several servers are named, else 1
  double wait_seconds = 10;   // at the end, how long to wait for the bus
};

// True when this build of torva carries the bus.
bool BusAvailable();
void AddPublishOptions(CLI::App* record, PublishOptions* options);
// The companion that publishes a recording; null with `error` when the options are
// refused or the build has no bus.
std::unique_ptr<RecordingCompanion> MakePublisher(const PublishOptions& options,
                                                  std::string* error);
// torva mirror and torva subscribe.
void AddBusCommands(CLI::App& app, const HostOptions& host, int* exit_code);

}  // namespace torva::tool

#endif  // TORVA_TOOLS_TORVA_BUS_COMMANDS_H_
