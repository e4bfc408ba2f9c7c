// A small tmpfs of its own for fault tests (Linux, root only): the test process moves
// into a private mount namespace once (unshare(CLONE_NEWNS) and a private remount of "/"),
// so its mounts are seen by nobody else and vanish with the process.
//
// Threads: create and use on one thread, before the test starts threads of its own
// (the namespace is the calling thread's; threads started later inherit it).
#ifndef TORVA_TESTS_FAULTS_SCRATCH_FILESYSTEM_H_
#define TORVA_TESTS_FAULTS_SCRATCH_FILESYSTEM_H_

#include <cstddef>
#include <string>

namespace torva::testing {

class ScratchFilesystem {
 public:
  // Mounts a tmpfs of `size_bytes` on the existing directory `mount_point`. On failure
  // (not root, no namespaces) ok() is false and why() says why.
  ScratchFilesystem(const std::string& mount_point, size_t size_bytes);
  ~ScratchFilesystem();  // unmounts
  ScratchFilesystem(const ScratchFilesystem&) = delete;
  ScratchFilesystem& operator=(const ScratchFilesystem&) = delete;

  bool ok() const { return mounted_; }
  const std::string& why() const { return why_; }

  // Fills every free byte with a filler file (the disk is then full); Free removes it.
  bool Fill();
  void Free();
  // Remounts the filesystem read-only, or writable again.
  bool SetReadOnly(bool read_only);

 private:
  std::string mount_point_;
  std::string filler_;
  size_t size_bytes_;
  bool mounted_ = false;
  std::string why_;
};

}  // namespace torva::testing

#endif  // TORVA_TESTS_FAULTS_SCRATCH_FILESYSTEM_H_
