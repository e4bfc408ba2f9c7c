// A tiny host linked against the installed library: creates a service object through
// the export, reads its version, converts a tick array and frees the result.
#include <cstdio>
#include <cstring>

#include "torva_ctp/market_service.h"

int main() {
  MarketServiceClass* service = CreateMdClass();
  if (service == nullptr) {
    std::puts("install_host: FAILED: CreateMdClass");
    return 1;
  }
  const char* version = service->GetVersion();
  TickData ticks[3];
  std::memset(ticks, 0, sizeof(ticks));
  for (int i = 0; i < 3; ++i) {
    ticks[i].t = 1772413200 + 20 * i;  // one minute of ticks
    ticks[i].lp = 3500 + i;
    ticks[i].tv = 10u * static_cast<unsigned>(i + 1);
  }
  KlineData* bars = nullptr;
  const int32_t count = service->DataTicksToKlines("min1", ticks, 3, &bars);
  const bool ok = version != nullptr && version[0] != '\0' && count == 1 && bars != nullptr &&
                  bars[0].o == 3500 && bars[0].c == 3502 && bars[0].tc == 3;
  ReleaseMdMemory(bars);
  DeleteMdClass(service);
  std::printf("install_host: library %s, %d bar\n", version != nullptr ? version : "?", count);
  std::puts(ok ? "install_host: PASSED" : "install_host: FAILED");
  return ok ? 0 : 1;
}
