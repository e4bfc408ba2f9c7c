// The library's three exports. No exception leaves them.
#include <new>

#include "core/host_memory.h"
#include "service/market_service.h"
#include "service/session_control.h"
#include "service/session_state.h"
#include "torva_ctp/market_service.h"

extern "C" {

TORVA_EXPORT MarketServiceClass* TORVA_STDCALL CreateMdClass(void) {
  try {
    // Lack of memory gives null through nothrow; the catch is for exceptions from TheSession or
    // the constructor.
    return new (std::nothrow) torva::MarketService(torva::TheSession());
  } catch (...) {
    return nullptr;
  }
}

TORVA_EXPORT void TORVA_STDCALL DeleteMdClass(MarketServiceClass* service) {
  if (service == nullptr) return;
  try {
    // The session's API is ended while the service still exists. If that throws, the delete is
    // skipped.
    torva::SessionEndApi(torva::TheSession());
    delete static_cast<torva::MarketService*>(service);
  } catch (...) {
  }
}

TORVA_EXPORT void TORVA_STDCALL ReleaseMdMemory(void* memory) {
  torva::ReleaseHostMemory(memory);
}

}  // extern "C"
