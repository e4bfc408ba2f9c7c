// Interim bar retrieval: finds nothing.
#include "bars/get_klines.h"

namespace torva {

int32_t GetKlines(const SessionSettings&, const HostLink&, const char*, const char*,
                  const char*, int32_t, KlineData** out) {
  if (out != nullptr) *out = nullptr;
  return 0;
}

}  // namespace torva
