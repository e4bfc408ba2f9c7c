// The companion of `torva demo --bus` (bus_demo.cc; null in a build without the bus).
#ifndef TORVA_TOOLS_TORVA_BUS_DEMO_H_
#define TORVA_TOOLS_TORVA_BUS_DEMO_H_

#include <memory>

#include "tools/torva/recorder.h"

namespace torva::tool {

std::unique_ptr<RecordingCompanion> MakeBusDemo();

}  // namespace torva::tool

#endif  // TORVA_TOOLS_TORVA_BUS_DEMO_H_
