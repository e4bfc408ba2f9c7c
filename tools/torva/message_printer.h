// Prints the library's messages for a command: warnings and errors always, information
// only when verbose. A message that keeps coming (the same text up to its first digit)
// is shown five times; the rest are counted and summed up by Finish.
// Single-threaded: the command's thread.
#ifndef TORVA_TOOLS_TORVA_MESSAGE_PRINTER_H_
#define TORVA_TOOLS_TORVA_MESSAGE_PRINTER_H_

#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "tools/torva/event_sink.h"

namespace torva::tool {

class MessagePrinter {
 public:
  MessagePrinter(std::ostream& out, bool verbose) : out_(out), verbose_(verbose) {}

  // Prints what it shows of `messages`; returns how many errors were among them. The
  // function `before_output`, when set, runs before the first line printed.
  int Print(const std::vector<LibraryMessage>& messages,
            const std::function<void()>& before_output = nullptr);
  // Says how many repeated messages were left out, once, and forgets them.
  void Finish();

  static constexpr int kShownRepeats = 5;

 private:
  std::ostream& out_;
  bool verbose_;
  std::map<std::string, int> seen_;  // key -> times seen
};

}  // namespace torva::tool

#endif  // TORVA_TOOLS_TORVA_MESSAGE_PRINTER_H_
