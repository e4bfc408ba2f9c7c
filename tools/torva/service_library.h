// The torva_ctp library loaded by path, with its three exports and one service object.
//
// Ownership: a ServiceLibrary owns the loaded library and the service object it made;
// destruction deletes the object (DeleteMdClass) and unloads the library. Arrays and
// records the library hands out are freed with Free (ReleaseMdMemory), typically through
// LibraryArray. Threads: Free may be called from any thread (the host callback frees
// records on the market-data thread); everything else belongs to the thread that loaded.
#ifndef TORVA_TOOLS_TORVA_SERVICE_LIBRARY_H_
#define TORVA_TOOLS_TORVA_SERVICE_LIBRARY_H_

#include <cstdint>
#include <memory>
#include <string>

#include "torva_ctp/market_service.h"

namespace torva::tool {

using ReleaseMemoryFunction = void(TORVA_STDCALL*)(void*);

class ServiceLibrary {
 public:
  // Loads the library at `path`, resolves the exports and creates a service object.
  // Null with `error` filled when any step fails.
  static std::unique_ptr<ServiceLibrary> Load(const std::string& path, std::string* error);
  // Where the tool looks when no path is given: beside the executable, then in ../lib.
  static std::string DefaultPath();

  ~ServiceLibrary();
  ServiceLibrary(const ServiceLibrary&) = delete;
  ServiceLibrary& operator=(const ServiceLibrary&) = delete;

  MarketServiceClass& service() { return *service_; }
  ReleaseMemoryFunction release_memory() const { return release_memory_; }
  void Free(void* memory) const {
    if (memory != nullptr) release_memory_(memory);
  }

 private:
  using CreateFunction = MarketServiceClass*(TORVA_STDCALL*)();
  using DeleteFunction = void(TORVA_STDCALL*)(MarketServiceClass*);

  ServiceLibrary() = default;

  void* library_ = nullptr;
  DeleteFunction delete_service_ = nullptr;
  ReleaseMemoryFunction release_memory_ = nullptr;
  MarketServiceClass* service_ = nullptr;
};

// An array handed out by the library, freed with ReleaseMdMemory when it goes.
template <typename Record>
class LibraryArray {
 public:
  explicit LibraryArray(const ServiceLibrary& library) : library_(&library) {}
  ~LibraryArray() { library_->Free(data_); }
  LibraryArray(const LibraryArray&) = delete;
  LibraryArray& operator=(const LibraryArray&) = delete;

  // The out-pointer to pass to an operation; frees what was held first.
  Record** out() {
    library_->Free(data_);
    data_ = nullptr;
    count_ = 0;
    return &data_;
  }
  // Records the operation's result (a count; 0 or negative means none).
  void set_count(int32_t count) { count_ = data_ != nullptr && count > 0 ? count : 0; }
  const Record* begin() const { return data_; }
  const Record* end() const { return data_ + count_; }
  const Record& operator[](size_t i) const { return data_[i]; }
  size_t size() const { return static_cast<size_t>(count_); }
  bool empty() const { return count_ == 0; }

 private:
  const ServiceLibrary* library_;
  Record* data_ = nullptr;
  int32_t count_ = 0;
};

}  // namespace torva::tool

#endif  // TORVA_TOOLS_TORVA_SERVICE_LIBRARY_H_
