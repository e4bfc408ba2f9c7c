// Error answers of the simulated front: the vendor's error numbers with GBK texts
// ("CTP:" followed by the vendor's wording). Thread-safe.
#ifndef CTPSIM_FRONT_FRONT_ERRORS_H_
#define CTPSIM_FRONT_FRONT_ERRORS_H_

#include "ThostFtdcUserApiStruct.h"

namespace ctpsim {

inline constexpr int kErrorNone = 0;
inline constexpr int kErrorInvalidLogin = 3;
inline constexpr int kErrorNotLoggedIn = 6;
inline constexpr int kErrorInstrumentNotFound = 16;
inline constexpr int kErrorUnsupported = 90;
inline constexpr int kErrorTooManySubscriptions = 6000;

// The answer record for an error number (0 gives the success answer).
CThostFtdcRspInfoField MakeRspInfo(int error_id);

}  // namespace ctpsim

#endif  // CTPSIM_FRONT_FRONT_ERRORS_H_
