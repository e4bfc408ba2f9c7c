// Compiles against the installed headers only (hosts that load the library by path).
#include <cstdio>

#include "torva_ctp/host_callback.h"
#include "torva_ctp/market_service.h"
#include "torva_ctp/records.h"

int main() {
  std::printf("install_host_headers_only: PASSED (records %zu/%zu/%zu bytes, first event %d)\n",
              sizeof(DeliveredTick), sizeof(TickData), sizeof(KlineData),
              static_cast<int>(kEventMessage));
  return 0;
}
