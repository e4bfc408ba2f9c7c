// The session operations of the service object (slots 2-12). Each works on the given
// session (the process-wide one in the library; a test's own in tests) and reports
// through session.host. Results are those of the host interface (market_service.h).
//
// Locks: Init, Connect and ReConnect hold session.session_mutex for their whole run,
// waits included; the others take no lock. Never throws.
//
// Inside a vendor callback (the host callback of events 74401-74416 runs there) nothing
// releases the API object or destroys the handler: Release, DeleteMdClass and the
// disconnect handler take them out of the session and hand them over; Init, Connect,
// ReConnect, Release and DeleteMdClass on a host thread first complete what was handed
// over (SessionCompleteHandOvers). Connect inside a vendor callback gives up its wait for
// session_mutex (-1) once the API object has left the session: the holder may be
// releasing that object and so waiting for the callback.
#ifndef TORVA_SERVICE_SESSION_CONTROL_H_
#define TORVA_SERVICE_SESSION_CONTROL_H_

#include <cstdint>

#include "service/session_state.h"
#include "torva_ctp/host_callback.h"

namespace torva {

// Releases the API objects and destroys the handlers handed over inside vendor callbacks,
// in that order. Does nothing inside a vendor callback. May wait for the vendor's Release.
void SessionCompleteHandOvers(SessionState& session);

int32_t SessionInit(SessionState& session, const char* flowPath, const char* dataPath,
                    HostCallback callback, int32_t dataFormat);
int32_t SessionConnect(SessionState& session, const char* frontAddress);
int32_t SessionReConnect(SessionState& session, const char* frontAddress);
// Releases the API object and destroys the handler. 0, or -1 without an API object.
int32_t SessionRelease(SessionState& session);
// Releases the API object only (DeleteMdClass): flags cleared, handler kept.
void SessionEndApi(SessionState& session);

enum class Subscription { kMarketData, kUnMarketData, kQuote, kUnQuote };
int32_t SessionSubscribe(SessionState& session, Subscription kind, char** codes,
                         int32_t count);

void SessionSetFrontAddress(SessionState& session, const char* frontAddress);
// Texts owned by the API object or the library.
const char* SessionTradingDay(SessionState& session);
const char* SessionApiVersion(SessionState& session);

}  // namespace torva

#endif  // TORVA_SERVICE_SESSION_CONTROL_H_
