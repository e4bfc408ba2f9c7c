// Interim session control: answers as a session that was never set up.
#include "service/session_control.h"

#include "service/messages.h"

namespace torva {

int32_t SessionInit(SessionState&, const char*, const char*, HostCallback, int32_t) {
  return -8;
}
int32_t SessionConnect(SessionState& session, const char*) {
  session.host.Message(msg::kConnectNoApi);
  return -1;
}
int32_t SessionReConnect(SessionState&, const char*) { return -2; }
int32_t SessionRelease(SessionState&) { return -1; }
void SessionEndApi(SessionState& session) { session.ClearFlags(); }
int32_t SessionSubscribe(SessionState& session, Subscription kind, char**, int32_t) {
  if (kind != Subscription::kMarketData) return -1;
  session.host.Message(msg::kSubscribeNotConnected);
  return -5;
}
void SessionSetFrontAddress(SessionState& session, const char* frontAddress) {
  if (frontAddress != nullptr && *frontAddress != 0) session.SetFrontAddress(frontAddress);
}
const char* SessionTradingDay(SessionState&) { return ""; }
const char* SessionApiVersion(SessionState&) { return msg::kApiVersionUnknown; }

}  // namespace torva
