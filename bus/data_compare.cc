/*
 * Sweeps both directories into maps keyed by relative path, walks the first to count files and
 * compare contents, then walks the second for paths the first lacks.
 */
#include "bus/data_compare.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "bus/change_watch.h"

namespace torva::bus {
namespace {

std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

Comparison CompareDataFiles(const std::string& recorded, const std::string& mirrored) {
  Comparison result;
  const auto theirs = SweepDataFiles(recorded);
  const auto mine = SweepDataFiles(mirrored);
  for (const auto& [file, stamp] : theirs) {
    ++result.files;
    result.bytes += stamp.size;
    // The count check comes first, so a path missing from the mirror is listed without reading
    // either file.
    if (mine.count(file) == 0 ||
        ReadAll(std::filesystem::path(recorded) / file) !=
            ReadAll(std::filesystem::path(mirrored) / file)) {
      result.differ.push_back(file);
    }
  }
  for (const auto& [file, stamp] : mine) {
    if (theirs.count(file) == 0) result.differ.push_back(file + " (only in the mirror)");
  }
  return result;
}

}  // namespace torva::bus
