/*
 * Finds changed data files in two ways: a full listing with stamps, and inotify notices. Start
 * opens the notice queue and WatchFolder adds the data directory and, by recursion, the folders
 * below it; Wait then turns notices into relative paths and watches folders that appear later.
 * folders_ maps each notice back to its folder, and lost_ remembers a gap until the next Wait
 * reports it. Start must succeed before Wait can deliver anything.
 */
#include "bus/change_watch.h"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "bus/data_files.h"

namespace torva::bus {
namespace {

namespace fs = std::filesystem;

// IN_MOVED_TO catches files renamed into place, which raise no write notice under their new name.
// IN_ONLYDIR makes the watch fail if the path is not a folder.
constexpr uint32_t kFolderEvents = IN_CREATE | IN_MOVED_TO | IN_CLOSE_WRITE | IN_MODIFY |
                                   IN_ONLYDIR;

// Depth of a relative folder: 0 the data directory, 1 TickBinary/KLineBinary, 2 below.
int DepthOf(const std::string& relative) {
  if (relative.empty()) return 0;
  return relative.find('/') == std::string::npos ? 1 : 2;
}

std::string Join(const std::string& folder, const std::string& name) {
  // The root adds no leading slash: "/TickBinary" would count as depth 2 and, as an absolute path,
  // would replace data_dir_ when joined to it.
  return folder.empty() ? name : folder + "/" + name;
}

bool IsDataRoot(const std::string& name) {
  return name == kTickDirectory || name == kBarDirectory;
}

}  // namespace

std::map<std::string, FileStamp> SweepDataFiles(const std::string& data_dir) {
  std::map<std::string, FileStamp> files;
  std::error_code ec;
  for (const std::string_view root : {kTickDirectory, kBarDirectory}) {
    const fs::path top = fs::path(data_dir) / root;
    // A missing root only ends its own loop, because opening the next one sets ec anew.
    for (fs::directory_iterator folder(top, ec), end; !ec && folder != end; folder.increment(ec)) {
      std::error_code inner;
      if (!folder->is_directory(inner)) continue;
      for (fs::directory_iterator file(folder->path(), inner), stop; !inner && file != stop;
           file.increment(inner)) {
        const std::string relative = std::string(root) + "/" +
                                     folder->path().filename().string() + "/" +
                                     file->path().filename().string();
        if (!ParseDataFile(relative)) continue;
        std::error_code info;
        const auto size = file->file_size(info);
        const auto changed = file->last_write_time(info);
        if (info) continue;
        // The time counts from the file clock's own epoch, so it serves for comparing stamps and
        // not as a calendar time.
        files[relative] = FileStamp{
            size, std::chrono::duration_cast<std::chrono::nanoseconds>(
                      changed.time_since_epoch()).count()};
      }
    }
  }
  return files;
}

ChangeWatch::ChangeWatch(std::string data_dir) : data_dir_(std::move(data_dir)) {}

ChangeWatch::~ChangeWatch() {
  if (fd_ >= 0) close(fd_);
}

bool ChangeWatch::Start(std::string* error) {
  // Non-blocking mode lets the read loop in Wait end once the queue is empty.
  fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd_ < 0) {
    *error = std::string("no file-change notices: ") + std::strerror(errno);
    return false;
  }
  // Files already present are not reported to the caller; SweepDataFiles lists them. A folder that
  // could not be watched makes the next Wait return false.
  std::set<std::string> ignored;
  WatchFolder("", &ignored);
  return true;
}

void ChangeWatch::WatchFolder(const std::string& relative, std::set<std::string>* changed) {
  const fs::path path = fs::path(data_dir_) / relative;
  // The watch comes before the listing, so a file created in between is seen at least once; if it
  // is seen twice, the set absorbs it.
  const int wd = inotify_add_watch(fd_, path.c_str(), kFolderEvents);
  if (wd < 0) {
    lost_ = true;  // the limit of watches, or the folder went away: sweeps cover it
    return;
  }
  folders_[wd] = relative;
  // What the folder already holds arrived before the watch: take it now.
  const int depth = DepthOf(relative);
  std::error_code ec;
  for (fs::directory_iterator entry(path, ec), end; !ec && entry != end; entry.increment(ec)) {
    const std::string name = entry->path().filename().string();
    std::error_code inner;
    if (entry->is_directory(inner)) {
      if ((depth == 0 && IsDataRoot(name)) || depth == 1) WatchFolder(Join(relative, name), changed);
    } else if (depth == 2) {
      changed->insert(Join(relative, name));
    }
  }
}

bool ChangeWatch::Wait(int timeout_ms, std::set<std::string>* changed) {
  if (fd_ < 0) return false;
  pollfd ready{fd_, POLLIN, 0};
  // A timeout and a failed poll both end here, and an earlier loss is reported once.
  if (poll(&ready, 1, timeout_ms) <= 0) {
    const bool complete = !lost_;
    lost_ = false;
    return complete;
  }
  alignas(inotify_event) char buffer[64 * 1024];
  while (true) {
    const ssize_t got = read(fd_, buffer, sizeof buffer);
    if (got <= 0) break;
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      // Moving on before the checks lets each continue go to the next notice; len includes the
      // padding after the name.
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      if (event->mask & IN_Q_OVERFLOW) {
        lost_ = true;
        continue;
      }
      const auto folder = folders_.find(event->wd);
      // Notices without a name concern the watched folder itself. IN_IGNORED means the kernel has
      // dropped the watch, so its descriptor is forgotten.
      if (folder == folders_.end() || event->len == 0) {
        if (event->mask & IN_IGNORED) folders_.erase(event->wd);
        continue;
      }
      const std::string name(event->name);
      const int depth = DepthOf(folder->second);
      if (event->mask & IN_ISDIR) {
        if ((event->mask & (IN_CREATE | IN_MOVED_TO)) &&
            ((depth == 0 && IsDataRoot(name)) || depth == 1)) {
          WatchFolder(Join(folder->second, name), changed);
        }
      } else if (depth == 2) {
        // Names are not checked against the data file layout here, so the caller may receive other
        // files too.
        changed->insert(Join(folder->second, name));
      }
    }
  }
  const bool complete = !lost_;
  lost_ = false;
  return complete;
}

}  // namespace torva::bus
