// Keeping a read from leaving files behind. The market-data API writes its flow files on
// Init and the library makes the folders of a path before it opens a file, also when it
// only reads; a command that only reads uses these so the data directory stays as it was.
//
// Single-threaded: the owning command's thread. Nothing here throws; a folder that cannot
// be removed stays.
#ifndef TORVA_TOOLS_TORVA_SCRATCH_TREE_H_
#define TORVA_TOOLS_TORVA_SCRATCH_TREE_H_

#include <set>
#include <string>

namespace torva::tool {

// A new empty directory below the system's temporary directory, removed with all it holds
// when the object goes. path() is empty when none could be made.
class TemporaryDirectory {
 public:
  TemporaryDirectory();
  ~TemporaryDirectory();
  TemporaryDirectory(const TemporaryDirectory&) = delete;
  TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// The folders below `root` as they are now; Sweep removes every folder made since then
// that is empty (deepest first), so new folders that received files stay.
class FolderSnapshot {
 public:
  explicit FolderSnapshot(std::string root);
  void Sweep() const;

 private:
  std::string root_;
  std::set<std::string> folders_;
};

}  // namespace torva::tool

#endif  // TORVA_TOOLS_TORVA_SCRATCH_TREE_H_
