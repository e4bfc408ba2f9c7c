// A stand-in for an older vendor library (before 6.7.11): it exports only the
// 3-argument creator and the version function. The creator records its arguments and
// makes no object. Its own declaration of the class, on purpose: the bundled header has
// the 4-argument form.
#include <cstring>

class CThostFtdcMdApi {
 public:
  static CThostFtdcMdApi* CreateFtdcMdApi(const char* pszFlowPath, const bool bIsUsingUdp,
                                          const bool bIsMulticast);
  static const char* GetApiVersion();
};

namespace {
int g_calls = 0;
char g_last_call[300] = {};
}  // namespace

CThostFtdcMdApi* CThostFtdcMdApi::CreateFtdcMdApi(const char* pszFlowPath,
                                                  const bool bIsUsingUdp,
                                                  const bool bIsMulticast) {
  ++g_calls;
  std::strncpy(g_last_call, pszFlowPath != nullptr ? pszFlowPath : "(null)", 280);
  std::strcat(g_last_call, bIsUsingUdp ? "|udp" : "|tcp");
  std::strcat(g_last_call, bIsMulticast ? "|multicast" : "|unicast");
  return nullptr;
}

const char* CThostFtdcMdApi::GetApiVersion() { return "probe 6.7.8"; }

// How often the creator ran, and its last arguments as "flow|tcp|unicast".
extern "C" int SessionVendorProbeCalls() { return g_calls; }
extern "C" const char* SessionVendorProbeLastCall() { return g_last_call; }
