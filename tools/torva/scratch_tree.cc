/*
 * Finds leftovers by comparing two directory walks and deletes only what is new and empty.
 * FolderSnapshot stores the folder set at construction, and Sweep walks the same root again and
 * diffs against it. Filesystem calls report through error codes, which end a walk or skip a
 * folder.
 */
#include "tools/torva/scratch_tree.h"

#include <chrono>
#include <filesystem>
#include <random>
#include <vector>

namespace torva::tool {
namespace {

namespace fs = std::filesystem;

std::set<std::string> FoldersBelow(const std::string& root) {
  std::set<std::string> folders;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    // is_directory follows links, so the symlink test keeps linked folders out of both sets and
    // Sweep never touches them.
    if (it->is_directory(ec) && !it->is_symlink(ec)) folders.insert(it->path().string());
  }
  return folders;
}

}  // namespace

TemporaryDirectory::TemporaryDirectory() {
  std::error_code ec;
  const fs::path base = fs::temp_directory_path(ec);
  if (ec) return;
  std::mt19937_64 random(std::random_device{}() ^
                         static_cast<uint64_t>(
                             std::chrono::steady_clock::now().time_since_epoch().count()));
  for (int attempt = 0; attempt < 16; ++attempt) {
    const fs::path candidate = base / ("torva-" + std::to_string(random() % 1000000000));
    // For an existing directory create_directory returns false without an error, so a taken name
    // leads to another try. Adopting it would let the destructor delete someone else's files.
    if (fs::create_directory(candidate, ec) && !ec) {
      path_ = candidate.string();
      return;
    }
  }
}

TemporaryDirectory::~TemporaryDirectory() {
  if (path_.empty()) return;
  std::error_code ec;
  fs::remove_all(path_, ec);
}

FolderSnapshot::FolderSnapshot(std::string root)
    : root_(std::move(root)), folders_(FoldersBelow(root_)) {}

void FolderSnapshot::Sweep() const {
  const std::set<std::string> now = FoldersBelow(root_);
  // Reverse order of the paths visits a folder's subfolders before the folder itself.
  for (auto it = now.rbegin(); it != now.rend(); ++it) {
    if (folders_.count(*it) != 0) continue;
    std::error_code ec;
    // Emptiness is tested at this moment, after any new subfolders have gone, so a chain of new
    // empty folders disappears in one pass.
    if (fs::is_empty(*it, ec) && !ec) fs::remove(*it, ec);
  }
}

}  // namespace torva::tool
