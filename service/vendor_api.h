// The seam to the vendor's market-data library, thostmduserapi_se.
//
// The library is loaded at run time, so the same build runs with the bundled substitute
// or with the vendor's own library placed beside it. The two statics of CThostFtdcMdApi
// are found by their exported names: the 4-argument creator first, then the 3-argument
// one, each under its Itanium name (Linux, MinGW) and its MSVC-decorated name (the
// vendor's Windows DLL); GetApiVersion likewise. Everything else is reached through the
// API object's virtual table.
//
// Threads: every function may be called from any thread. Failure: nothing throws; a
// library that cannot be used is reported as a text naming the library and the reason.
#ifndef TORVA_SERVICE_VENDOR_API_H_
#define TORVA_SERVICE_VENDOR_API_H_

#include <atomic>
#include <string>
#include <vector>

#include "ThostFtdcMdApi.h"
#include "core/mutex.h"

namespace torva {

// Where API objects come from. The session asks it for every new API object and for the
// version text; tests install their own.
class VendorApi {
 public:
  virtual ~VendorApi() = default;

  // A new API object keeping its flow files in `flow_path`, for the TCP front in
  // production mode (UDP false, multicast false, production true). Null when none could
  // be made; `*reason` is then empty when the vendor's creator answered null, or holds a
  // complete message (GBK) naming the library and why it cannot be used.
  virtual CThostFtdcMdApi* CreateMdApi(const char* flow_path, std::string* reason) = 0;

  // Makes the library ready for use (loads it on first use): false, with a complete
  // message (GBK) in `*reason`, when it cannot be used.
  virtual bool Load(std::string* reason) = 0;

  // The vendor's version text (owned by the library), or null when no library is loaded.
  virtual const char* ApiVersion() = 0;
};

// The exported names looked up, in the order tried.
struct VendorSymbolNames {
  std::vector<const char*> create4;
  std::vector<const char*> create3;
  std::vector<const char*> api_version;
};
// The names for this process's pointer width (32-bit MSVC decoration on 32-bit builds,
// 64-bit decoration on 64-bit ones; the Itanium names on both).
const VendorSymbolNames& TheVendorSymbolNames();

// The candidate files, in the order tried: the directory of the module holding this code
// first (with the platform's file name, then the name without the POSIX "lib" prefix),
// then the same names through the system's library search.
std::vector<std::string> DefaultVendorLibraryCandidates();

// The vendor library found among `candidates` (the first that opens), loaded on first use
// and kept loaded for the life of the process once its creator and version functions are
// found. A failed load is tried again at the next request.
class LibraryVendorApi final : public VendorApi {
 public:
  explicit LibraryVendorApi(std::vector<std::string> candidates);
  ~LibraryVendorApi() override;  // the library stays loaded (API objects may outlive us)
  LibraryVendorApi(const LibraryVendorApi&) = delete;
  LibraryVendorApi& operator=(const LibraryVendorApi&) = delete;

  CThostFtdcMdApi* CreateMdApi(const char* flow_path, std::string* reason) override;
  // Loads the library if that has not been done; false with the message in `*reason`.
  bool Load(std::string* reason) override;
  const char* ApiVersion() override;

 private:
  using Create4Fn = CThostFtdcMdApi* (*)(const char*, const bool, const bool, bool);
  using Create3Fn = CThostFtdcMdApi* (*)(const char*, const bool, const bool);
  using VersionFn = const char* (*)();

  bool LoadLocked(std::string* reason) TORVA_REQUIRES(mutex_);

  const std::vector<std::string> candidates_;
  Mutex mutex_;
  bool loaded_ TORVA_GUARDED_BY(mutex_) = false;
  // Published once loaded; read without the lock afterwards.
  std::atomic<Create4Fn> create4_{nullptr};
  std::atomic<Create3Fn> create3_{nullptr};
  std::atomic<VersionFn> version_{nullptr};
};

// The process's vendor library over DefaultVendorLibraryCandidates().
VendorApi& TheVendorApi();

}  // namespace torva

#endif  // TORVA_SERVICE_VENDOR_API_H_
