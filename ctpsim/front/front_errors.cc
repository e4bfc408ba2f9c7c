#include "front_errors.h"

#include <cstring>

namespace ctpsim {
namespace {

struct ErrorText {
  int id;
  const char* text;  // GBK bytes
};

// Written as byte escapes so that the GBK bytes do not depend on the source character set.
constexpr ErrorText kTexts[] = {
    {kErrorNone, "CTP:\xd5\xfd\xc8\xb7"},                                          // correct
    {kErrorInvalidLogin, "CTP:\xb2\xbb\xba\xcf\xb7\xa8\xb5\xc4\xb5\xc7\xc2\xbc"},   // invalid login
    {kErrorNotLoggedIn, "CTP:\xbb\xb9\xc3\xbb\xd3\xd0\xb5\xc7\xc2\xbc"},            // not logged in
    {kErrorInstrumentNotFound, "CTP:\xd5\xd2\xb2\xbb\xb5\xbd\xba\xcf\xd4\xbc"},     // no instrument
    {kErrorUnsupported, "CTP:\xb2\xbb\xd6\xa7\xb3\xd6\xb5\xc4\xc7\xeb\xc7\xf3"},    // unsupported
    {kErrorTooManySubscriptions,
     "CTP:\xb6\xa9\xd4\xc4\xba\xcf\xd4\xbc\xca\xfd\xb3\xac\xb9\xfd\xc9\xcf\xcf\xde"},  // cap
};

}  // namespace

CThostFtdcRspInfoField MakeRspInfo(int error_id) {
  CThostFtdcRspInfoField info{};
  info.ErrorID = error_id;
  for (const ErrorText& e : kTexts) {
    if (e.id == error_id) {
      std::strncpy(info.ErrorMsg, e.text, sizeof(info.ErrorMsg) - 1);
      break;
    }
  }
  return info;
}

}  // namespace ctpsim
