// The exported statics of CThostFtdcMdApi. Nothing else leaves the library: the Linux build
// hides every other symbol with a version script, the Windows build lists the exports in
// thostmduserapi_se.def.
//
// Our header declares the 6.7.11 creator (four arguments). Loaders written for the older
// vendor releases look for the three-argument creator, so the library also exports that
// name (Itanium-mangled, and MSVC-decorated on Windows) as an alias of
// ctpsim_create_md_api_3, set up by the linker (--defsym on Linux, the .def file on Windows).
#include "ThostFtdcMdApi.h"
#include "md_api_impl.h"

namespace {
// Written as the vendor writes its versions: the release whose records it has, then a label.
constexpr char kApiVersion[] = "v6.7.11_ctpsim 1.0.0";
}  // namespace

CThostFtdcMdApi* CThostFtdcMdApi::CreateFtdcMdApi(const char* pszFlowPath, const bool bIsUsingUdp,
                                                  const bool bIsMulticast,
                                                  bool bIsProductionMode) {
  try {
    return ctpsim::MdApiImpl::Create(pszFlowPath);
  } catch (...) {
    return nullptr;
  }
}

const char* CThostFtdcMdApi::GetApiVersion() { return kApiVersion; }

// The three-argument creator of the vendor's releases up to 6.7.8 (same calling convention
// as the static member: cdecl on 32-bit Windows).
extern "C" CThostFtdcMdApi* ctpsim_create_md_api_3(const char* pszFlowPath,
                                                   const bool bIsUsingUdp,
                                                   const bool bIsMulticast) {
  return CThostFtdcMdApi::CreateFtdcMdApi(pszFlowPath, bIsUsingUdp, bIsMulticast, true);
}
