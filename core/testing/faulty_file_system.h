// A FileSystem for tests that passes every call to another one (the system's by
// default) and makes chosen calls fail: short writes, a full disk, I/O errors, a failed
// rename, a sharing violation, a missing file, denied access. Disk faults are thus
// testable without root or a mounted file system.
//
// Which calls fail is chosen by rules (the n-th call of a kind, optionally only calls
// on paths a predicate accepts, for a number of calls or for ever) and optionally by a
// seeded generator (each call of the chosen kinds fails with a given probability). Both
// are deterministic: the same seed and the same sequence of calls give the same faults,
// so a failing seed replays exactly. Every injected fault is written to a journal.
//
// A failed write leaves what a real system would: a short write lands its first bytes,
// a full disk lands nothing; the call then fails with kNoSpace (or kIo for an I/O
// error). The counters (calls per kind, bytes written per path, bytes read) let a test
// check what a path did, e.g. that an append did not rewrite its file.
//
// Threads: every call may run on any thread (one internal lock); rules are meant to be
// set while the code under test is idle.
#ifndef TORVA_CORE_TESTING_FAULTY_FILE_SYSTEM_H_
#define TORVA_CORE_TESTING_FAULTY_FILE_SYSTEM_H_

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "core/file_io.h"

namespace torva::testing {

enum class FileCall {
  kOpen,
  kRead,
  kWrite,
  kSize,
  kTruncate,
  kSync,
  kClose,
  kRename,
  kRemove,
  kCreateDirectories,
  kCount_,  // the number of kinds
};
const char* FileCallName(FileCall call);

enum class Fault {
  kShortWrite,        // kWrite only: `short_bytes` land (at most size - 1), then kNoSpace
  kDiskFull,          // nothing lands (writes, truncates that grow, creating opens): kNoSpace
  kIoError,           // kIo
  kSharingViolation,  // kSharingViolation (another process holds the file)
  kAccessDenied,      // kAccessDenied
  kNotFound,          // kNotFound
};
const char* FaultName(Fault fault);

struct FaultRule {
  FileCall call = FileCall::kWrite;
  Fault fault = Fault::kIoError;
  // Only calls on paths this accepts count (rename: either path). Empty: every path.
  std::function<bool(const std::string& path)> path_matches;
  int64_t first = 1;  // the first matching call that fails (1 is the next one)
  int64_t times = 1;  // how many matching calls fail from there; -1 for ever
  size_t short_bytes = 0;  // kShortWrite: bytes that land
};

// True for paths that end with `suffix`.
std::function<bool(const std::string&)> PathEndsWith(std::string suffix);

class FaultyFileSystem final : public FileSystem {
 public:
  explicit FaultyFileSystem(FileSystem& base = DefaultFileSystem());
  ~FaultyFileSystem() override;

  void AddRule(FaultRule rule);
  // Each call of a kind in `calls` fails with probability `per_million` / 10^6, with a
  // fault fitting the call drawn by the same generator (writes: a short write of a
  // random length or a full disk; others: I/O error, sharing violation, full disk).
  void SetRandomFaults(uint64_t seed, uint32_t per_million, std::vector<FileCall> calls);
  // Removes the rules and the random faults (counters and journal stay).
  void ClearFaults();

  int64_t calls(FileCall call) const;
  int64_t bytes_written() const;
  int64_t bytes_written(const std::string& path) const;
  int64_t bytes_read() const;
  // One line per injected fault: "<call #> <call> <fault> <path>".
  std::vector<std::string> journal() const;
  int64_t faults_injected() const;

  std::unique_ptr<File> Open(const std::string& path, OpenMode mode,
                             FileError* error = nullptr) override;
  bool Rename(const std::string& from, const std::string& to,
              FileError* error = nullptr) override;
  bool Remove(const std::string& path, FileError* error = nullptr) override;
  bool Exists(const std::string& path) override;
  bool IsDirectory(const std::string& path) override;
  bool CreateDirectories(const std::string& path) override;

 private:
  class FaultyFile;
  struct Decision {
    bool fail = false;
    Fault fault = Fault::kIoError;
    size_t short_bytes = 0;
  };
  // Counts the call and decides whether it fails; `size` is the write's length.
  Decision Decide(FileCall call, const std::string& path, const std::string& other,
                  size_t size);
  void CountWrite(const std::string& path, size_t bytes);
  void CountRead(size_t bytes);

  struct ActiveRule {
    FaultRule rule;
    int64_t seen = 0;
  };

  FileSystem& base_;
  mutable std::mutex mutex_;
  std::vector<ActiveRule> rules_;
  std::mt19937_64 random_;
  uint32_t per_million_ = 0;
  std::vector<FileCall> random_calls_;
  int64_t counts_[static_cast<int>(FileCall::kCount_)] = {};
  int64_t total_calls_ = 0;
  int64_t bytes_written_ = 0;
  int64_t bytes_read_ = 0;
  std::map<std::string, int64_t> bytes_by_path_;
  std::vector<std::string> journal_;
};

// The error a fault reports.
FileError ErrorOf(Fault fault);

}  // namespace torva::testing

#endif  // TORVA_CORE_TESTING_FAULTY_FILE_SYSTEM_H_
