// Interim batch operations: every call finds nothing.
#include "convert/batch_operations.h"

namespace torva {

// The arguments are neither read nor written: the caller's result pointer keeps whatever it held,
// and no message reaches the host, so 0 is the only sign of an empty result.
int32_t GetTickToKlines(const SessionSettings&, const HostLink&, const char*, const char*,
                        const std::string&, KlineData**, bool) {
  return 0;
}
int32_t DataTicksToKlines(const HostLink&, const char*, const TickData*, int32_t, KlineData**) {
  return 0;
}
int32_t GetTDXKlines(const SessionSettings&, const HostLink&, const char*, KlineData**,
                     int32_t) {
  return 0;
}
int32_t ConvertKlines(const HostLink&, const KlineData*, int32_t, int32_t, KlineData**) {
  return 0;
}

}  // namespace torva
