// One use of the library by a command: the library loaded, the event sink bound to it
// and, once Init has run, a session with a flow and a data directory.
//
// Messages the library sends are printed to standard error by PrintMessages: warnings
// and errors always, information only when verbose, long repeats cut short. Ownership: the session owns the
// ServiceLibrary; its destructor releases a live session (Release) before the library
// goes. Single-threaded use: the owning command's thread.
#ifndef TORVA_TOOLS_TORVA_HOST_SESSION_H_
#define TORVA_TOOLS_TORVA_HOST_SESSION_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "tools/torva/message_printer.h"
#include "tools/torva/scratch_tree.h"
#include "tools/torva/service_library.h"

namespace torva::tool {

// Options every command shares.
struct HostOptions {
  std::string library;  // path of torva_ctp; empty: ServiceLibrary::DefaultPath()
  std::string flow;     // flow directory; empty: <data>/flow
  bool verbose = false; // also print the library's information messages
};

class HostSession {
 public:
  // Loads the library and binds the event sink (tick format `tick_format`). Null with a
  // printed reason on failure.
  static std::unique_ptr<HostSession> Load(const HostOptions& options, int32_t tick_format);
  ~HostSession();

  // Init with `data_dir` (and the flow directory of the options). False, after the
  // library's message has been printed, when Init fails.
  bool Init(const std::string& data_dir);
  // Init for a command that only reads `data_dir`: refused with a printed reason when the
  // directory does not exist; the flow files go to a temporary directory (unless --flow
  // names one), and the folders the reads make below `data_dir` are removed again when
  // the session goes, if they stayed empty.
  bool InitForReading(const std::string& data_dir);
  // Init with a temporary data directory, removed when the session goes: for operations
  // that need a session (and its messages) but no data of their own.
  bool InitScratch();
  // Release of the session when Init succeeded; idempotent.
  void Release();

  MarketServiceClass& service() { return library_->service(); }
  const ServiceLibrary& library() const { return *library_; }
  // Prints queued messages to standard error (see MessagePrinter); returns how many
  // errors were among them. `before_output` runs before the first line printed.
  int PrintMessages(const std::function<void()>& before_output = nullptr);

 private:
  HostSession(HostOptions options, int32_t tick_format, std::unique_ptr<ServiceLibrary> library);

  HostOptions options_;
  int32_t tick_format_;
  std::unique_ptr<ServiceLibrary> library_;
  bool initialised_ = false;
  MessagePrinter printer_;
  // Declared last: removed after the session has been released.
  std::unique_ptr<TemporaryDirectory> scratch_;
  std::unique_ptr<FolderSnapshot> untouched_;
};

// A list of instrument codes as the char** the subscription slots take. The texts live
// as long as the object.
class CodeList {
 public:
  explicit CodeList(const std::vector<std::string>& codes);
  char** data() { return pointers_.data(); }
  int32_t count() const { return static_cast<int32_t>(pointers_.size()); }

 private:
  std::vector<std::vector<char>> texts_;
  std::vector<char*> pointers_;
};

// "a/b" with the native separator.
std::string JoinPath(const std::string& directory, const std::string& name);

}  // namespace torva::tool

#endif  // TORVA_TOOLS_TORVA_HOST_SESSION_H_
