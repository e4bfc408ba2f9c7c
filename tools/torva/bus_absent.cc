// torva without the bus (Windows, or built without libnats): --publish is refused with
// the reason, and there are no mirror or subscribe commands.
#include "tools/torva/bus_commands.h"

namespace torva::tool {

bool BusAvailable() { return false; }

void AddPublishOptions(CLI::App* record, PublishOptions* options) {
  record->add_option("--publish", options->servers,
                     "Publish to a NATS JetStream bus (not in this build of torva)");
}

std::unique_ptr<RecordingCompanion> MakePublisher(const PublishOptions&, std::string* error) {
  *error = "this build of torva has no market-data bus (it needs Linux and libnats at build time)";
  return nullptr;
}

void AddBusCommands(CLI::App&, const HostOptions&, int*) {}

}  // namespace torva::tool

#include "tools/torva/bus_demo.h"

namespace torva::tool {

std::unique_ptr<RecordingCompanion> MakeBusDemo() { return nullptr; }

}  // namespace torva::tool
