// The real TDX files of convert/testdata/tdx, compiled into the test program.
#ifndef TORVA_CONVERT_TESTING_REAL_TDX_FILES_H_
#define TORVA_CONVERT_TESTING_REAL_TDX_FILES_H_

#include <string>

namespace torva::testing {

// The bytes of the file of that name (as in testdata/tdx, e.g. "4#CF7D0LLS.day"); empty
// when there is none.
std::string RealTdxFile(const std::string& name);

}  // namespace torva::testing

#endif  // TORVA_CONVERT_TESTING_REAL_TDX_FILES_H_
