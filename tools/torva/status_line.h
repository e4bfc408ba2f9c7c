// One status line that rewrites itself in place on a terminal (standard error).
// Disabled, it prints nothing. Single-threaded.
#ifndef TORVA_TOOLS_TORVA_STATUS_LINE_H_
#define TORVA_TOOLS_TORVA_STATUS_LINE_H_

#include <string>

namespace torva::tool {

class StatusLine {
 public:
  explicit StatusLine(bool enabled, size_t width = 110) : enabled_(enabled), width_(width) {}
  ~StatusLine() { Clear(); }

  // Replaces the line with `text`, cut to the width (UTF-8 aware).
  void Show(const std::string& text);
  // Removes the line so that ordinary output can follow.
  void Clear();

 private:
  bool enabled_;
  size_t width_;
  size_t shown_ = 0;  // characters on screen
};

}  // namespace torva::tool

#endif  // TORVA_TOOLS_TORVA_STATUS_LINE_H_
