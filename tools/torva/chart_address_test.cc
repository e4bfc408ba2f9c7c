/*
 * Runs the address parser over a table of accepted and refused texts, then checks the loopback
 * test on four hosts. For refused texts the host and port columns are not looked at.
 */
#include "tools/torva/chart_address.h"

#include <gtest/gtest.h>

namespace torva::tool {
namespace {

TEST(ChartAddressTest, LoopbackUnlessAHostIsNamed) {
  struct Case {
    const char* text;
    bool ok;
    const char* host;
    int port;
  } cases[] = {
      {"8080", true, "127.0.0.1", 8080},       {":8080", true, "127.0.0.1", 8080},
      {"0", true, "127.0.0.1", 0},             {"0.0.0.0:9000", true, "0.0.0.0", 9000},
      {"[::1]:8080", true, "::1", 8080},       {"localhost:1", true, "localhost", 1},
      {"", false, "", 0},                      {"127.0.0.1:", false, "", 0},
      {"65536", false, "", 0},                 {"http://x:80", false, "", 0},
      {"::1:8080", false, "", 0},              {"[::1]8080", false, "", 0},
      {"12345678", false, "", 0},              {"-1", false, "", 0},
  };
  // The table holds both sides of several limits: port 0 passes and 65536 does not, and 12345678
  // is refused for its length before any conversion.
  for (const Case& c : cases) {
    ChartAddress address;
    std::string error;
    EXPECT_EQ(ParseChartAddress(c.text, &address, &error), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(address.host, c.host) << c.text;
      EXPECT_EQ(address.port, c.port) << c.text;
    } else {
      // The message must quote the refused text; for the empty text this holds trivially.
      EXPECT_NE(error.find(c.text), std::string::npos) << c.text;
    }
  }
  EXPECT_TRUE(IsLoopbackHost("127.0.0.1"));
  EXPECT_TRUE(IsLoopbackHost("::1"));
  EXPECT_FALSE(IsLoopbackHost("0.0.0.0"));
  EXPECT_FALSE(IsLoopbackHost("192.168.1.5"));
}

}  // namespace
}  // namespace torva::tool
