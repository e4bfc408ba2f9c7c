#include "service/session_state.h"

namespace torva {
namespace {

// Made at load with its defaults; at unload only the mutexes and texts go away: the
// handler and the API object are not touched.
SessionState g_session;

}  // namespace

SessionState& TheSession() { return g_session; }

}  // namespace torva
