// Tells the publisher which data files changed, without touching the market-data
// thread: the kernel's file-change notices (inotify) on the data directory, its
// TickBinary and KLineBinary folders and every folder below them. The kernel's queue
// of notices is bounded; when it overflows, Wait says so and the caller sweeps every
// file. Sweep lists the data files with their size and change time, so that a periodic
// sweep also catches whatever a notice could miss.
//
// The bus's only use of the operating system beyond files (Linux only, like the bus).
// Threads: one thread uses a watch.
#ifndef TORVA_BUS_CHANGE_WATCH_H_
#define TORVA_BUS_CHANGE_WATCH_H_

#include <cstdint>
#include <map>
#include <set>
#include <string>

namespace torva::bus {

struct FileStamp {
  uint64_t size = 0;
  int64_t changed_ns = 0;
  bool operator==(const FileStamp&) const = default;
};

// Every data file below `data_dir` (relative paths, data_files.h) with its stamp.
std::map<std::string, FileStamp> SweepDataFiles(const std::string& data_dir);

class ChangeWatch {
 public:
  explicit ChangeWatch(std::string data_dir);
  ~ChangeWatch();
  ChangeWatch(const ChangeWatch&) = delete;
  ChangeWatch& operator=(const ChangeWatch&) = delete;

  // False with `error` when the kernel refuses (the caller can still sweep).
  bool Start(std::string* error);
  // Waits up to `timeout_ms` for notices and adds the relative paths of changed files to
  // `changed`. Returns false when notices were lost (queue overflow, a folder that
  // could not be watched): sweep then.
  bool Wait(int timeout_ms, std::set<std::string>* changed);

 private:
  void WatchFolder(const std::string& relative, std::set<std::string>* changed);

  std::string data_dir_;
  int fd_ = -1;
  std::map<int, std::string> folders_;  // watch descriptor -> relative folder ("" = root)
  bool lost_ = false;
};

}  // namespace torva::bus

#endif  // TORVA_BUS_CHANGE_WATCH_H_
