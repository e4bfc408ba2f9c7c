// Compares the bus's files (data_files.h) of two data directories byte for byte.
// Pure reading; any thread.
#ifndef TORVA_BUS_DATA_COMPARE_H_
#define TORVA_BUS_DATA_COMPARE_H_

#include <string>
#include <vector>

namespace torva::bus {

struct Comparison {
  size_t files = 0;                  // files in the first directory
  uint64_t bytes = 0;                // their bytes
  std::vector<std::string> differ;   // relative paths missing, extra or different
  bool identical() const { return differ.empty(); }
};

Comparison CompareDataFiles(const std::string& recorded, const std::string& mirrored);

}  // namespace torva::bus

#endif  // TORVA_BUS_DATA_COMPARE_H_
