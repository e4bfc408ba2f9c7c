/*
 * Finds the vendor library at run time and hands out API objects and the version text through
 * function pointers looked up in it. A load walks an ordered list of candidate files, resolves the
 * exports of the first one that opens, and publishes them together with a flag. Loading happens
 * under the mutex, while the published pointers are atomics that callers read without it. Creating
 * an API object loads on demand, but asking for the version does not, so a successful load has to
 * come first.
 */
#include "service/vendor_api.h"

#include <utility>

#include "platform/platform.h"
#include "core/messages.h"

namespace torva {
namespace {

constexpr const char* kLibraryBase = "thostmduserapi_se";

// CThostFtdcMdApi::CreateFtdcMdApi(const char*, const bool, const bool, bool), 6.7.11 on.
constexpr const char* kCreate4Itanium = "_ZN15CThostFtdcMdApi15CreateFtdcMdApiEPKcbbb";
constexpr const char* kCreate4Msvc32 = "?CreateFtdcMdApi@CThostFtdcMdApi@@SAPAV1@PBD_N1_N@Z";
constexpr const char* kCreate4Msvc64 = "?CreateFtdcMdApi@CThostFtdcMdApi@@SAPEAV1@PEBD_N1_N@Z";
// CThostFtdcMdApi::CreateFtdcMdApi(const char*, const bool, const bool), up to 6.7.8.
constexpr const char* kCreate3Itanium = "_ZN15CThostFtdcMdApi15CreateFtdcMdApiEPKcbb";
constexpr const char* kCreate3Msvc32 = "?CreateFtdcMdApi@CThostFtdcMdApi@@SAPAV1@PBD_N1@Z";
constexpr const char* kCreate3Msvc64 = "?CreateFtdcMdApi@CThostFtdcMdApi@@SAPEAV1@PEBD_N1@Z";
// CThostFtdcMdApi::GetApiVersion().
constexpr const char* kVersionItanium = "_ZN15CThostFtdcMdApi13GetApiVersionEv";
constexpr const char* kVersionMsvc32 = "?GetApiVersion@CThostFtdcMdApi@@SAPBDXZ";
constexpr const char* kVersionMsvc64 = "?GetApiVersion@CThostFtdcMdApi@@SAPEBDXZ";

constexpr const char* kCreatorName = "CThostFtdcMdApi::CreateFtdcMdApi";
constexpr const char* kVersionName = "CThostFtdcMdApi::GetApiVersion";

// Tries the names in list order and returns the first address found, or null when the library
// exports none of them.
void* FindFirst(void* library, const std::vector<const char*>& names) {
  for (const char* name : names) {
    if (void* symbol = platform::FindSymbol(library, name)) return symbol;
  }
  return nullptr;
}

// Keeps what follows the last separator: "a/b/x.so" gives "x.so", and a path without a separator
// comes back whole.
std::string FileNameOf(const std::string& path) {
  const std::vector<size_t> separators = platform::SeparatorPositions(path);
  return separators.empty() ? path : path.substr(separators.back() + 1);
}

std::string UnusableMessage(const std::string& library, const std::string& reason) {
  return std::string(msg::kVendorLoadFailedPrefix) + library + msg::kVendorReasonSep + reason;
}

}  // namespace

const VendorSymbolNames& TheVendorSymbolNames() {
  static const VendorSymbolNames names = [] {
    // MSVC decorations encode the pointer width (PBD against PEBD for const char*), so only the
    // variant matching this process can be found.
    const bool is32 = sizeof(void*) == 4;
    VendorSymbolNames n;
    n.create4 = {kCreate4Itanium, is32 ? kCreate4Msvc32 : kCreate4Msvc64};
    n.create3 = {kCreate3Itanium, is32 ? kCreate3Msvc32 : kCreate3Msvc64};
    n.api_version = {kVersionItanium, is32 ? kVersionMsvc32 : kVersionMsvc64};
    return n;
  }();
  return names;
}

std::vector<std::string> DefaultVendorLibraryCandidates() {
  std::vector<std::string> names = {platform::SharedLibraryName(kLibraryBase)};
  const std::string plain = platform::PlainSharedLibraryName(kLibraryBase);
  // Where both naming schemes give the same name, it is listed once, so no file is tried twice.
  if (plain != names.front()) names.push_back(plain);

  std::vector<std::string> candidates;
  const std::string own_directory = platform::ThisModuleDirectory();
  // An empty directory would only repeat the bare names added below. The names are appended
  // without a separator, so the directory text must end in one.
  if (!own_directory.empty()) {
    for (const std::string& name : names) candidates.push_back(own_directory + name);
  }
  for (const std::string& name : names) candidates.push_back(name);
  return candidates;
}

LibraryVendorApi::LibraryVendorApi(std::vector<std::string> candidates)
    : candidates_(std::move(candidates)) {}

LibraryVendorApi::~LibraryVendorApi() = default;

bool LibraryVendorApi::Load(std::string* reason) {
  MutexLock lock(&mutex_);
  // Once loaded, this returns true at once and leaves *reason untouched.
  return loaded_ || LoadLocked(reason);
}

bool LibraryVendorApi::LoadLocked(std::string* reason) {
  const std::string library_name =
      candidates_.empty() ? platform::SharedLibraryName(kLibraryBase)
                          : FileNameOf(candidates_.front());
  std::string errors;
  void* library = nullptr;
  std::string opened;
  for (const std::string& candidate : candidates_) {
    std::string error;
    library = platform::OpenLibrary(candidate, &error);
    if (library != nullptr) {
      opened = candidate;
      break;
    }
    // Collects every failed attempt, as in "a: error1; b: error2", so the message shows why each
    // candidate was passed over.
    if (!errors.empty()) errors += "; ";
    errors += candidate + ": " + error;
  }
  if (library == nullptr) {
    if (reason != nullptr) *reason = UnusableMessage(library_name, errors);
    return false;
  }

  const VendorSymbolNames& names = TheVendorSymbolNames();
  // The casts must match the exported signatures exactly, because a symbol lookup checks no types.
  // The 3-argument creator is looked up only when the 4-argument one is absent, so at most one of
  // the two is set.
  auto create4 = reinterpret_cast<Create4Fn>(FindFirst(library, names.create4));
  auto create3 = create4 == nullptr
                     ? reinterpret_cast<Create3Fn>(FindFirst(library, names.create3))
                     : nullptr;
  auto version = reinterpret_cast<VersionFn>(FindFirst(library, names.api_version));
  std::string missing;
  if (create4 == nullptr && create3 == nullptr) missing = kCreatorName;
  if (version == nullptr) missing += (missing.empty() ? "" : ", ") + std::string(kVersionName);
  if (!missing.empty()) {
    // The search ends at the first file that opens, so a library lacking an export fails the load
    // even if a later candidate would do. loaded_ stays false, and the next request starts again
    // from the first candidate.
    platform::CloseLibrary(library);
    if (reason != nullptr) {
      *reason = UnusableMessage(opened, std::string(msg::kVendorMissingExport) + missing);
    }
    return false;
  }
  create4_.store(create4);
  create3_.store(create3);
  version_.store(version);
  loaded_ = true;  // kept loaded: API objects and version texts live in it
  return true;
}

CThostFtdcMdApi* LibraryVendorApi::CreateMdApi(const char* flow_path, std::string* reason) {
  // Cleared first, so that text left by the caller cannot be taken for a load failure when the
  // creator itself gives null.
  if (reason != nullptr) reason->clear();
  if (!Load(reason)) return nullptr;
  try {
    // The older creator has no production argument, so only the first two flags are passed to it.
    if (Create4Fn create4 = create4_.load()) return create4(flow_path, false, false, true);
    if (Create3Fn create3 = create3_.load()) return create3(flow_path, false, false);
  } catch (...) {
    // A vendor creator that throws (the vendor's raises on an unusable flow directory)
    // answers like one that returns null.
  }
  return nullptr;
}

const char* LibraryVendorApi::ApiVersion() {
  // Null until a load has succeeded; this call never starts one.
  VersionFn version = version_.load();
  return version != nullptr ? version() : nullptr;
}

VendorApi& TheVendorApi() {
  // Destroyed at unload; the vendor library itself stays loaded, so API objects and
  // version texts made through it stay valid.
  static LibraryVendorApi vendor(DefaultVendorLibraryCandidates());
  return vendor;
}

}  // namespace torva
