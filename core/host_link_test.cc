/*
 * Checks the two message rules with and without a callback, recording host events in one case and
 * hooked debugger output in the other.
 */
#include "core/host_link.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/platform.h"
#include "core/messages.h"
#include "testing/recording_host.h"

namespace torva {
namespace {

TEST(HostLink, MessagesGoToTheCallbackAsEvent74400) {
  testing::RecordingHost host;
  HostLink link(host.callback());
  link.Message("a");
  link.ReportMessage(std::string("b"));
  // Adds no event, which is why the count below is 2 after three calls.
  link.Message(static_cast<const char*>(nullptr));
  ASSERT_EQ(host.events().size(), 2u);
  EXPECT_EQ(host.events()[0].code, kEventMessage);
  EXPECT_EQ(host.events()[0].n, 1u);
  EXPECT_EQ(host.events()[0].text, "a");
  EXPECT_EQ(host.events()[0].b, 0);
  EXPECT_EQ(host.events()[1].text, "b");
}

TEST(HostLink, WithoutCallbackOnlyTheReporterFallsBackToDebugOutput) {
  std::string debug;
  platform::Hooks hooks;
  hooks.debug_output = [&](const char* text) { debug += text; };
  platform::SetHooks(hooks);
  HostLink link;
  link.Message("dropped");
  EXPECT_FALSE(link.Send(kEventTick, 1, 0, 0));
  link.ReportMessage("kept");
  // The hook holds debug by reference, so it is removed before that string goes away.
  platform::ResetHooks();
  EXPECT_EQ(debug, std::string(msg::kDebugOutputPrefix) + "kept\n");
  // Nine bytes: three for API, four for two double-byte characters, then colon and blank.
  EXPECT_EQ(debug.substr(0, 9), "API\xCF\xFB\xCF\xA2: ");  // GBK of the prefix
}

}  // namespace
}  // namespace torva
