/*
 * Puts a decision step in front of another file system: opens, renames, removals, directory
 * creation and the operations on open files ask it whether to fail. A successful open returns a
 * wrapper that points back to its owner, so all files share the owner's rules, generator, counters
 * and journal. One mutex guards that state. It is released before the wrapped call runs and taken
 * again to add the bytes moved. Existence and directory queries go straight through, neither
 * counted nor failed.
 */
#include "core/testing/faulty_file_system.h"

#include <algorithm>
#include <utility>

namespace torva::testing {

const char* FileCallName(FileCall call) {
  switch (call) {
    case FileCall::kOpen: return "open";
    case FileCall::kRead: return "read";
    case FileCall::kWrite: return "write";
    case FileCall::kSize: return "size";
    case FileCall::kTruncate: return "truncate";
    case FileCall::kSync: return "sync";
    case FileCall::kClose: return "close";
    case FileCall::kRename: return "rename";
    case FileCall::kRemove: return "remove";
    case FileCall::kCreateDirectories: return "mkdirs";
    case FileCall::kCount_: break;
  }
  return "?";
}

const char* FaultName(Fault fault) {
  switch (fault) {
    case Fault::kShortWrite: return "short-write";
    case Fault::kDiskFull: return "disk-full";
    case Fault::kIoError: return "io-error";
    case Fault::kSharingViolation: return "sharing-violation";
    case Fault::kAccessDenied: return "access-denied";
    case Fault::kNotFound: return "not-found";
  }
  return "?";
}

// A short write and a full disk give the same error, so a caller can tell them apart only by the
// bytes that landed.
FileError ErrorOf(Fault fault) {
  switch (fault) {
    case Fault::kShortWrite:
    case Fault::kDiskFull: return {FileErrorKind::kNoSpace, 28};
    case Fault::kIoError: return {FileErrorKind::kIo, 5};
    case Fault::kSharingViolation: return {FileErrorKind::kSharingViolation, 32};
    case Fault::kAccessDenied: return {FileErrorKind::kAccessDenied, 13};
    case Fault::kNotFound: return {FileErrorKind::kNotFound, 2};
  }
  return {FileErrorKind::kOther, 0};
}

// The size test comes first because a longer suffix would make the subtraction wrap around and
// compare would throw. For "db/a.tmp" and ".tmp" it compares four characters from position 4. An
// empty suffix accepts every path.
std::function<bool(const std::string&)> PathEndsWith(std::string suffix) {
  return [suffix = std::move(suffix)](const std::string& path) {
    return path.size() >= suffix.size() &&
           path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0;
  };
}

// Keeps a plain pointer to its owner, so the file system must outlive the files it opened.
class FaultyFileSystem::FaultyFile final : public File {
 public:
  // The base class is initialised before the members, so inner->path() runs while inner still
  // holds the file that inner_ then takes.
  FaultyFile(FaultyFileSystem* owner, std::unique_ptr<File> inner)
      : File(inner->path()), owner_(owner), inner_(std::move(inner)) {}

  bool ReadAt(int64_t offset, void* data, size_t size, size_t* done) override {
    *done = 0;
    // An injected failure returns with *done already zero. Bytes that the wrapped file delivers
    // are counted even if its read then fails.
    if (Failed(FileCall::kRead, size)) return false;
    const bool read = inner_->ReadAt(offset, data, size, done);
    owner_->CountRead(*done);
    return Pass(read);
  }

  bool WriteAt(int64_t offset, const void* data, size_t size) override {
    const Decision decision = owner_->Decide(FileCall::kWrite, path(), std::string(), size);
    if (decision.fail) {
      size_t landed = 0;
      if (decision.fault == Fault::kShortWrite && size > 0) {
        // At least one byte is held back, so the write is never complete: a rule asking for 100
        // bytes on a 10-byte write lands 9. Only bytes the wrapped file accepted are counted.
        landed = std::min(decision.short_bytes, size - 1);
      }
      if (landed > 0 && inner_->WriteAt(offset, data, landed)) owner_->CountWrite(path(), landed);
      error_ = ErrorOf(decision.fault);
      return false;
    }
    const bool written = inner_->WriteAt(offset, data, size);
    if (written) owner_->CountWrite(path(), size);
    return Pass(written);
  }

  bool Size(int64_t* size) override {
    if (Failed(FileCall::kSize, 0)) return false;
    return Pass(inner_->Size(size));
  }
  bool Truncate(int64_t size) override {
    if (Failed(FileCall::kTruncate, 0)) return false;
    return Pass(inner_->Truncate(size));
  }
  bool Sync() override {
    if (Failed(FileCall::kSync, 0)) return false;
    return Pass(inner_->Sync());
  }
  // The injected error is kept even if the real close fails too, because Pass, which would
  // overwrite it, is not reached.
  bool Close() override {
    // The file is closed even when the close reports a failure, as on a real system.
    const bool failed = Failed(FileCall::kClose, 0);
    const bool closed = inner_->Close();
    if (failed) return false;
    return Pass(closed);
  }

 private:
  bool Failed(FileCall call, size_t size) {
    const Decision decision = owner_->Decide(call, path(), std::string(), size);
    if (decision.fail) error_ = ErrorOf(decision.fault);
    return decision.fail;
  }
  // Copies the wrapped file's error on failure, so callers read real and injected errors from the
  // same place. Success leaves the earlier error unchanged.
  bool Pass(bool result) {
    if (!result) error_ = inner_->error();
    return result;
  }

  FaultyFileSystem* owner_;
  std::unique_ptr<File> inner_;
};

FaultyFileSystem::FaultyFileSystem(FileSystem& base) : base_(base) {}
FaultyFileSystem::~FaultyFileSystem() = default;

void FaultyFileSystem::AddRule(FaultRule rule) {
  std::lock_guard<std::mutex> lock(mutex_);
  rules_.push_back(ActiveRule{std::move(rule), 0});
}

// Reseeding restarts the sequence, so a replay must call this at the same point in the run.
void FaultyFileSystem::SetRandomFaults(uint64_t seed, uint32_t per_million,
                                       std::vector<FileCall> calls) {
  std::lock_guard<std::mutex> lock(mutex_);
  random_.seed(seed);
  per_million_ = per_million;
  random_calls_ = std::move(calls);
}

// Removing a rule also drops its count of matching calls. The generator keeps its position.
void FaultyFileSystem::ClearFaults() {
  std::lock_guard<std::mutex> lock(mutex_);
  rules_.clear();
  per_million_ = 0;
  random_calls_.clear();
}

int64_t FaultyFileSystem::calls(FileCall call) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return counts_[static_cast<int>(call)];
}

int64_t FaultyFileSystem::bytes_written() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return bytes_written_;
}

// Looks up the exact path string and returns 0 for one never written. A rename does not move the
// count to the new name.
int64_t FaultyFileSystem::bytes_written(const std::string& path) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto found = bytes_by_path_.find(path);
  return found == bytes_by_path_.end() ? 0 : found->second;
}

int64_t FaultyFileSystem::bytes_read() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return bytes_read_;
}

std::vector<std::string> FaultyFileSystem::journal() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return journal_;
}

int64_t FaultyFileSystem::faults_injected() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<int64_t>(journal_.size());
}

// Runs entirely under the lock, including the rules' path predicates, so a predicate must not call
// back into this object's locking methods. Calls that fail are counted as well.
FaultyFileSystem::Decision FaultyFileSystem::Decide(FileCall call, const std::string& path,
                                                    const std::string& other, size_t size) {
  std::lock_guard<std::mutex> lock(mutex_);
  ++counts_[static_cast<int>(call)];
  ++total_calls_;
  Decision decision;
  for (ActiveRule& active : rules_) {
    const FaultRule& rule = active.rule;
    if (rule.call != call) continue;
    if (rule.path_matches && !rule.path_matches(path) &&
        (other.empty() || !rule.path_matches(other))) {
      continue;
    }
    // Each rule counts its own matching calls, even when an earlier rule has already failed this
    // one. With first 3 and times 2, calls 3 and 4 fail and call 5 passes; a negative times
    // removes the upper end.
    const int64_t n = ++active.seen;
    if (n < rule.first || (rule.times >= 0 && n >= rule.first + rule.times)) continue;
    // The first rule in insertion order sets the fault; later ones only advance their counts.
    if (!decision.fail) {
      decision.fail = true;
      decision.fault = rule.fault;
      decision.short_bytes = rule.short_bytes;
    }
  }
  // The generator is drawn from only for chosen kinds and only when no rule fired, so adding a
  // rule can shift later random faults under the same seed. A passing call uses one draw, a
  // failing call two.
  if (!decision.fail && per_million_ > 0 &&
      std::find(random_calls_.begin(), random_calls_.end(), call) != random_calls_.end()) {
    // Plain arithmetic on the generator's output (no distribution object) so that the
    // same seed gives the same faults with every standard library.
    if (random_() % 1000000 < per_million_) {
      decision.fail = true;
      const uint64_t pick = random_();
      if (call == FileCall::kWrite) {
        decision.fault = pick % 3 == 0 ? Fault::kDiskFull : Fault::kShortWrite;
        // Gives 1 to size - 1 bytes, or 0 when the size is at most 1. For a pick of 2563 and 8
        // bytes, 2563 % 3 is 1, so the write is short, and 10 % 7 + 1 lands 4 bytes.
        decision.short_bytes = size > 1 ? static_cast<size_t>((pick >> 8) % (size - 1)) + 1 : 0;
      } else {
        static constexpr Fault kOthers[] = {Fault::kIoError, Fault::kSharingViolation,
                                            Fault::kDiskFull};
        decision.fault = kOthers[pick % 3];
      }
    }
  }
  if (decision.fail) {
    // Appended piece by piece: GCC 12 at -O3 warns falsely about chained operator+.
    std::string line = std::to_string(total_calls_);
    // The leading number counts calls of all kinds, so a line may read "7 write short-write(4/8)
    // a.dat".
    line.append(" ").append(FileCallName(call)).append(" ").append(FaultName(decision.fault));
    if (decision.fault == Fault::kShortWrite) {
      line.append("(").append(std::to_string(decision.short_bytes)).append("/");
      line.append(std::to_string(size)).append(")");
    }
    line.append(" ").append(path);
    if (!other.empty()) line.append(" -> ").append(other);
    journal_.push_back(std::move(line));
  }
  return decision;
}

void FaultyFileSystem::CountWrite(const std::string& path, size_t bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  bytes_written_ += static_cast<int64_t>(bytes);
  bytes_by_path_[path] += static_cast<int64_t>(bytes);
}

void FaultyFileSystem::CountRead(size_t bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  bytes_read_ += static_cast<int64_t>(bytes);
}

std::unique_ptr<File> FaultyFileSystem::Open(const std::string& path, OpenMode mode,
                                             FileError* error) {
  const Decision decision = Decide(FileCall::kOpen, path, std::string(), 0);
  if (decision.fail) {
    if (error != nullptr) *error = ErrorOf(decision.fault);
    return nullptr;
  }
  std::unique_ptr<File> inner = base_.Open(path, mode, error);
  if (inner == nullptr) return nullptr;
  return std::make_unique<FaultyFile>(this, std::move(inner));
}

bool FaultyFileSystem::Rename(const std::string& from, const std::string& to,
                              FileError* error) {
  // Decided before the wrapped rename, so an injected failure leaves both names as they were.
  const Decision decision = Decide(FileCall::kRename, from, to, 0);
  if (decision.fail) {
    if (error != nullptr) *error = ErrorOf(decision.fault);
    return false;
  }
  return base_.Rename(from, to, error);
}

bool FaultyFileSystem::Remove(const std::string& path, FileError* error) {
  const Decision decision = Decide(FileCall::kRemove, path, std::string(), 0);
  if (decision.fail) {
    if (error != nullptr) *error = ErrorOf(decision.fault);
    return false;
  }
  return base_.Remove(path, error);
}

bool FaultyFileSystem::Exists(const std::string& path) { return base_.Exists(path); }

bool FaultyFileSystem::IsDirectory(const std::string& path) { return base_.IsDirectory(path); }

bool FaultyFileSystem::CreateDirectories(const std::string& path) {
  // There is no error output here, so the chosen fault shows only in the journal.
  if (Decide(FileCall::kCreateDirectories, path, std::string(), 0).fail) return false;
  return base_.CreateDirectories(path);
}

}  // namespace torva::testing
