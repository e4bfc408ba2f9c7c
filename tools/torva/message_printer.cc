/*
 * Filters library messages by kind and by how often their key has come, with counts kept across
 * Print calls until Finish.
 */
#include "tools/torva/message_printer.h"

namespace torva::tool {
namespace {

// "Order 12 failed" and "Order 57 failed" share the key "Order ".
std::string RepeatKey(const std::string& text) {
  const size_t digit = text.find_first_of("0123456789");
  return digit == std::string::npos ? text : text.substr(0, digit);
}

}  // namespace

int MessagePrinter::Print(const std::vector<LibraryMessage>& messages,
                          const std::function<void()>& before_output) {
  int errors = 0;
  bool printed = false;
  for (const LibraryMessage& message : messages) {
    if (message.kind == MessageKind::kError) ++errors;
    if (message.kind == MessageKind::kInfo && !verbose_) continue;
    // Errors were counted above, so left-out repeats still reach the return value; hidden
    // information messages never use up a key's count.
    if (++seen_[RepeatKey(message.text)] > kShownRepeats) continue;
    if (!printed && before_output) before_output();
    printed = true;
    out_ << message.text << "\n";
  }
  if (printed) out_.flush();
  return errors;
}

void MessagePrinter::Finish() {
  for (const auto& [key, count] : seen_) {
    // Eight seen reports 3 more.
    if (count > kShownRepeats) {
      out_ << "torva: " << count - kShownRepeats << " more messages like \"" << key
           << "...\" left out\n";
    }
  }
  seen_.clear();
  out_.flush();
}

}  // namespace torva::tool
