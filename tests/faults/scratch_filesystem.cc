/*
 * Mounts a size-limited tmpfs in a mount namespace private to the process and breaks it on demand,
 * with a filler file or a read-only remount. The constructor keeps the reason of a failure in why_
 * and leaves mounted_ false, so the destructor unmounts only what was really mounted.
 */
#include "tests/faults/scratch_filesystem.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace torva::testing {
namespace {

// Enters a private mount namespace once per process; the reason of a failure otherwise.
const std::string& PrivateNamespaceError() {
  // The static runs this once per process and keeps the outcome, a failure included, so later
  // instances neither unshare again nor retry.
  static const std::string error = [] {
    if (::geteuid() != 0) return std::string("not root");
    if (::unshare(CLONE_NEWNS) != 0)
      return "unshare(CLONE_NEWNS): " + std::string(std::strerror(errno));
    // A new namespace inherits shared propagation; without this recursive change, later mounts
    // could still spread to the namespace the process came from.
    if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      return "mount --make-rprivate /: " + std::string(std::strerror(errno));
    }
    return std::string();
  }();
  return error;
}

std::string SizeOption(size_t size_bytes) { return "size=" + std::to_string(size_bytes); }

}  // namespace

ScratchFilesystem::ScratchFilesystem(const std::string& mount_point, size_t size_bytes)
    : mount_point_(mount_point), filler_(mount_point + "/.filler"), size_bytes_(size_bytes) {
  why_ = PrivateNamespaceError();
  if (!why_.empty()) return;
  const std::string options = SizeOption(size_bytes_);
  if (::mount("tmpfs", mount_point_.c_str(), "tmpfs", 0, options.c_str()) != 0) {
    why_ = "mount tmpfs: " + std::string(std::strerror(errno));
    return;
  }
  mounted_ = true;
}

ScratchFilesystem::~ScratchFilesystem() {
  if (mounted_) ::umount2(mount_point_.c_str(), MNT_DETACH);
}

bool ScratchFilesystem::Fill() {
  const int fd = ::open(filler_.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (fd < 0) return false;
  std::vector<char> block(4096, 'f');
  size_t size = block.size();
  // Large blocks first, then smaller ones down to a byte, so that no free byte stays.
  while (size > 0) {
    const ssize_t wrote = ::write(fd, block.data(), size);
    if (wrote < 0 && errno == ENOSPC) {
      // The size halves only on ENOSPC, from 4096 down to 1 and then 0, so zero means that not
      // even one byte fitted.
      size /= 2;
    } else if (wrote < 0 && errno != EINTR) {
      break;
    }
  }
  ::close(fd);
  return size == 0;
}

void ScratchFilesystem::Free() { ::unlink(filler_.c_str()); }

bool ScratchFilesystem::SetReadOnly(bool read_only) {
  const unsigned long flags = MS_REMOUNT | (read_only ? MS_RDONLY : 0);
  // The size is passed again so that the remount keeps the limit of the first mount.
  const std::string options = SizeOption(size_bytes_);
  return ::mount("tmpfs", mount_point_.c_str(), "tmpfs", flags, options.c_str()) == 0;
}

}  // namespace torva::testing
