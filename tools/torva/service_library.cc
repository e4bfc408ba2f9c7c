/*
 * Finds the service library, binds its exports and ties the service object's life to the loaded
 * module. Load fills a ServiceLibrary step by step, and each early return lets the destructor undo
 * what was reached so far. The object is created only after every export is resolved.
 */
#include "tools/torva/service_library.h"

#include <fstream>

#include "tools/torva/host_os.h"

namespace torva::tool {
namespace {

bool FileExists(const std::string& path) { return std::ifstream(path).good(); }

}  // namespace

std::string ServiceLibrary::DefaultPath() {
  const std::string file = SharedLibraryFileName("torva_ctp");
  const std::string here = ExecutableDirectory();
  const char sep = PathSeparatorChar();
  // The directory is joined without a separator, so it must already end in one. The first existing
  // candidate wins.
  for (const std::string& candidate : {here + file, here + ".." + sep + "lib" + sep + file}) {
    if (FileExists(candidate)) return candidate;
  }
  // With neither file present the first candidate is still returned, so the error from Load can
  // name a concrete path.
  return here + file;
}

std::unique_ptr<ServiceLibrary> ServiceLibrary::Load(const std::string& path,
                                                     std::string* error) {
  std::unique_ptr<ServiceLibrary> loaded(new ServiceLibrary());
  std::string reason;
  loaded->library_ = OpenSharedLibrary(path, &reason);
  if (loaded->library_ == nullptr) {
    *error = "cannot load " + path + ": " + reason;
    return nullptr;
  }
  auto create = reinterpret_cast<CreateFunction>(
      FindLibraryExport(loaded->library_, "CreateMdClass", 0));
  loaded->delete_service_ = reinterpret_cast<DeleteFunction>(
      FindLibraryExport(loaded->library_, "DeleteMdClass", 4));
  loaded->release_memory_ = reinterpret_cast<ReleaseMemoryFunction>(
      FindLibraryExport(loaded->library_, "ReleaseMdMemory", 4));
  if (create == nullptr || loaded->delete_service_ == nullptr ||
      loaded->release_memory_ == nullptr) {
    *error = path + " lacks the exports CreateMdClass, DeleteMdClass and ReleaseMdMemory";
    return nullptr;  // the destructor unloads the library
  }
  loaded->service_ = create();
  if (loaded->service_ == nullptr) {
    *error = "CreateMdClass returned no service object";
    return nullptr;
  }
  return loaded;
}

ServiceLibrary::~ServiceLibrary() {
  // The delete function lives inside the library, so the object must go before the unload. A
  // non-null service_ implies delete_service_ was resolved, because Load checks it first.
  if (service_ != nullptr) delete_service_(service_);
  CloseSharedLibrary(library_);
}

}  // namespace torva::tool
