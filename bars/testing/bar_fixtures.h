// Helpers of the bar engine's tests: vendor ticks, file contents, bar records.
#ifndef TORVA_BARS_TESTING_BAR_FIXTURES_H_
#define TORVA_BARS_TESTING_BAR_FIXTURES_H_

#include <cstdint>
#include <string>
#include <vector>

#include "ThostFtdcUserApiStruct.h"
#include "torva_ctp/records.h"

namespace torva::testing {

// A depth-market-data update with the fields the bar engine reads.
CThostFtdcDepthMarketDataField MakeTick(const std::string& instrument,
                                        const std::string& trading_day,
                                        const std::string& update_time, int millisec,
                                        double last_price, int volume = 0,
                                        double turnover = 0, double open_interest = 0);

// Seconds since 1970 of a local time (daylight saving off), as the engine computes it.
uint64_t LocalSeconds(int year, int month, int day, int hour, int minute, int second);

// A bar with recognisable values derived from `i`.
KlineData SampleBar(uint64_t i);

std::string ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::string& bytes);
bool FileExists(const std::string& path);
std::vector<KlineData> ReadBinaryBars(const std::string& path);
// The bars of a bar file of form 2 (binary), 3 (XML) or 4 (JSON), in file order. Sets
// *well_formed to false (and adds a note to *problem) when the file is not a whole
// number of records, the XML fragments do not pair up or a K block does not read, or
// the JSON document does not parse or holds a bar that does not read.
std::vector<KlineData> ReadBarFile(int form, const std::string& path, bool* well_formed,
                                   std::string* problem);

// `parts` joined with the native separator.
std::string JoinPath(const std::vector<std::string>& parts);

}  // namespace torva::testing

#endif  // TORVA_BARS_TESTING_BAR_FIXTURES_H_
