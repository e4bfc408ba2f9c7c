/*
 * Ties one loaded library to the process-wide event sink for the length of a command. Load binds
 * the sink to the library's release function, one of the Init variants then picks the flow and
 * data directories and starts the service, and PrintMessages passes queued messages to the
 * printer. The destructor undoes this in reverse, and the sink lets go of the library before the
 * members are destroyed. CodeList and JoinPath are small helpers for passing instrument codes and
 * building paths.
 */
#include "tools/torva/host_session.h"

#include <filesystem>
#include <iostream>

#include "tools/torva/event_sink.h"
#include "tools/torva/host_os.h"

namespace torva::tool {

std::unique_ptr<HostSession> HostSession::Load(const HostOptions& options,
                                               int32_t tick_format) {
  const std::string path = options.library.empty() ? ServiceLibrary::DefaultPath()
                                                   : options.library;
  std::string error;
  std::unique_ptr<ServiceLibrary> library = ServiceLibrary::Load(path, &error);
  if (library == nullptr) {
    std::cerr << "torva: " << error << "\n";
    return nullptr;
  }
  // Done before any Init, since events may arrive as soon as the callback is registered, and Reset
  // would wipe what they had counted.
  EventSink::Instance().Reset(library->release_memory(), tick_format);
  return std::unique_ptr<HostSession>(
      new HostSession(options, tick_format, std::move(library)));
}

// printer_ reads options_.verbose because the parameter has been moved from by then; this needs
// options_ to be declared before printer_ in the class.
HostSession::HostSession(HostOptions options, int32_t tick_format,
                         std::unique_ptr<ServiceLibrary> library)
    : options_(std::move(options)),
      tick_format_(tick_format),
      library_(std::move(library)),
      printer_(std::cerr, options_.verbose) {}

// Release comes first so that messages queued while the service shuts down are still printed. The
// dropped count is read before Reset, which sets it to zero.
HostSession::~HostSession() {
  Release();
  PrintMessages();
  printer_.Finish();
  if (const uint64_t dropped = EventSink::Instance().dropped_messages.load()) {
    std::cerr << "torva: " << dropped << " library messages were dropped (queue full)\n";
  }
  // The sink must not free records through a library that is about to go.
  EventSink::Instance().Reset(nullptr, 1);
  // Set only by InitForReading. It runs after Release, when the service has been told to stop.
  if (untouched_) untouched_->Sweep();
}

// Opens an existing data directory. Without a flow option the flow files go to a temporary
// directory; if none can be made, Init falls back to a flow folder inside data_dir.
bool HostSession::InitForReading(const std::string& data_dir) {
  std::error_code ec;
  if (!std::filesystem::is_directory(data_dir, ec)) {
    std::cerr << "torva: no data directory " << data_dir << "\n";
    return false;
  }
  if (options_.flow.empty()) {
    scratch_ = std::make_unique<TemporaryDirectory>();
    if (!scratch_->path().empty()) {
      options_.flow = JoinPath(scratch_->path(), "flow") + PathSeparatorChar();
    }
  }
  // Taken before Init, so it shows the folder as it was before the library was given it.
  untouched_ = std::make_unique<FolderSnapshot>(data_dir);
  return Init(data_dir);
}

// Puts the data directory, and the flow directory unless one was given, under a temporary
// directory. Here a failure to make one ends the call, as there is no other place for the data.
bool HostSession::InitScratch() {
  scratch_ = std::make_unique<TemporaryDirectory>();
  if (scratch_->path().empty()) {
    std::cerr << "torva: cannot make a temporary directory\n";
    return false;
  }
  if (options_.flow.empty()) {
    options_.flow = JoinPath(scratch_->path(), "flow") + PathSeparatorChar();
  }
  return Init(JoinPath(scratch_->path(), "data"));
}

bool HostSession::Init(const std::string& data_dir) {
  // The market-data API uses the flow directory as a prefix of its file names.
  const std::string flow =
      options_.flow.empty() ? JoinPath(data_dir, "flow") + PathSeparatorChar() : options_.flow;
  const int32_t result = service().Init(flow.c_str(), data_dir.c_str(), &EventSink::Callback,
                                        tick_format_, "", "");
  // Printed before the result is checked, so the library's own messages come ahead of the failure
  // line.
  PrintMessages();
  // Success is the API object's address, so any value outside -8..-1.
  if (result >= -8 && result <= -1) {
    std::cerr << "torva: Init failed with " << result << " (flow " << flow << ", data "
              << data_dir << ")\n";
    return false;
  }
  initialised_ = true;
  return true;
}

void HostSession::Release() {
  if (!initialised_) return;
  // Cleared before the call, so a second Release, such as the destructor's after an explicit one,
  // does nothing. It is also false after a failed Init.
  initialised_ = false;
  service().Release();
}

int HostSession::PrintMessages(const std::function<void()>& before_output) {
  return printer_.Print(EventSink::Instance().TakeMessages(), before_output);
}

// Gives each code its own writable, null-terminated buffer: "rb2605" takes 7 bytes. The pointers
// are collected in a second loop because adding the terminator or another code may move a buffer.
CodeList::CodeList(const std::vector<std::string>& codes) {
  for (const std::string& code : codes) {
    texts_.emplace_back(code.begin(), code.end());
    texts_.back().push_back('\0');
  }
  for (auto& text : texts_) pointers_.push_back(text.data());
}

// Avoids a doubled separator and accepts '/' on Windows too: on POSIX both "data" and "data/" with
// "flow" give "data/flow". An empty directory gives the bare name, not a path from the root.
std::string JoinPath(const std::string& directory, const std::string& name) {
  if (directory.empty()) return name;
  const char last = directory.back();
  if (last == '/' || last == PathSeparatorChar()) return directory + name;
  return directory + PathSeparatorChar() + name;
}

}  // namespace torva::tool
