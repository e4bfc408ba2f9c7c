/*
 * Splits a listening address into host and port by its text alone, with no name lookup, and fills
 * the result only once both parts have passed.
 */
#include "tools/torva/chart_address.h"

namespace torva::tool {

bool ParseChartAddress(const std::string& text, ChartAddress* address, std::string* error) {
  std::string host;
  std::string port = text;
  if (!text.empty() && text.front() == '[') {
    const size_t close = text.find("]:");
    if (close == std::string::npos) {
      *error = text + " is not [HOST]:PORT";
      return false;
    }
    host = text.substr(1, close - 1);
    port = text.substr(close + 2);
  } else if (const size_t colon = text.rfind(':'); colon != std::string::npos) {
    // The last colon splits, so ::1:8080 gives the host ::1, whose own colons get it refused
    // below.
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
    if (host.find(':') != std::string::npos) {
      *error = text + ": write an IPv6 host in brackets, [::1]:PORT";
      return false;
    }
  }
  // The length and digit tests must come before std::stoi, which throws on empty text, on text
  // without a number and on overflow.
  if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos ||
      std::stoi(port) > 65535) {
    *error = text + " has no port 0-65535 (HOST:PORT or PORT)";
    return false;
  }
  address->host = host.empty() ? "127.0.0.1" : host;
  address->port = std::stoi(port);
  return true;
}

bool IsLoopbackHost(const std::string& host) {
  return host == "localhost" || host == "::1" || host.rfind("127.", 0) == 0;
}

}  // namespace torva::tool
