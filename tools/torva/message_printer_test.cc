/*
 * Checks the printer against string streams, so the expected texts are compared byte for byte:
 * which message kinds appear with and without the verbose flag, and how a long run of similar
 * messages is cut short and summed up by Finish.
 */
#include "tools/torva/message_printer.h"

#include <gtest/gtest.h>

#include <sstream>

namespace torva::tool {
namespace {

LibraryMessage Message(MessageKind kind, std::string text) { return {kind, std::move(text)}; }

TEST(MessagePrinterTest, ShowsWarningsAndErrorsAndInformationOnlyWhenVerbose) {
  const std::vector<LibraryMessage> messages = {Message(MessageKind::kInfo, "成功:获取K线记录 3 条"),
                                                Message(MessageKind::kWarning, "警告:x"),
                                                Message(MessageKind::kError, "错误:y")};
  std::ostringstream quiet_out, verbose_out;
  MessagePrinter quiet(quiet_out, false), verbose(verbose_out, true);
  int cleared = 0;
  // The result is 1 although two lines are printed: the error is counted, the warning is not.
  EXPECT_EQ(quiet.Print(messages, [&cleared] { ++cleared; }), 1);
  EXPECT_EQ(quiet_out.str(), "警告:x\n错误:y\n");
  EXPECT_EQ(cleared, 1);  // once, before the first line
  verbose.Print(messages);
  EXPECT_EQ(verbose_out.str(), "成功:获取K线记录 3 条\n警告:x\n错误:y\n");
}

TEST(MessagePrinterTest, CutsLongRepeatsShortAndCountsThem) {
  std::vector<LibraryMessage> messages;
  for (int i = 0; i < 12; ++i) {
    // The twelve texts differ only in their trailing digits, 1000 to 1011, and must still count as
    // one repeated message.
    messages.push_back(Message(MessageKind::kWarning, "发现无序或重复的Tick时间戳: " + std::to_string(1000 + i)));
  }
  std::ostringstream out;
  MessagePrinter printer(out, false);
  printer.Print(messages);
  printer.Finish();
  const std::string text = out.str();
  // The first five, 1000 to 1004, are printed in full. The other 12 - 5 = 7 show up only in the
  // count that Finish has written, with the digits replaced by "...".
  EXPECT_NE(text.find("1004\n"), std::string::npos);
  EXPECT_EQ(text.find("1005\n"), std::string::npos);
  EXPECT_NE(text.find("7 more messages like \"发现无序或重复的Tick时间戳: ...\""), std::string::npos);
  // A printer that was given no messages must write nothing at Finish, not even a count of zero.
  std::ostringstream nothing;
  MessagePrinter idle(nothing, false);
  idle.Print({});
  idle.Finish();
  EXPECT_EQ(nothing.str(), "");
}

}  // namespace
}  // namespace torva::tool
