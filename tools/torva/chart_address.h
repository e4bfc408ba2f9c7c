// Where the live chart listens: "[HOST:]PORT". Without a host it is 127.0.0.1, so the chart
// is reachable from this machine only unless the user names another address.
#ifndef TORVA_TOOLS_TORVA_CHART_ADDRESS_H_
#define TORVA_TOOLS_TORVA_CHART_ADDRESS_H_

#include <string>

namespace torva::tool {

struct ChartAddress {
  std::string host = "127.0.0.1";
  int port = 0;  // 0: any free port
};

// "8080", ":8080", "127.0.0.1:8080", "[::1]:8080". False with `error` for anything else.
bool ParseChartAddress(const std::string& text, ChartAddress* address, std::string* error);
// True for 127.0.0.0/8, ::1 and "localhost".
bool IsLoopbackHost(const std::string& host);

}  // namespace torva::tool

#endif  // TORVA_TOOLS_TORVA_CHART_ADDRESS_H_
