/*
 * Redraws one terminal line by returning the cursor and overwriting, with shown_ carrying the
 * previous length between calls.
 */
#include "tools/torva/status_line.h"

#include <cstdio>

namespace torva::tool {

void StatusLine::Show(const std::string& text) {
  if (!enabled_) return;
  std::string cut;
  size_t chars = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // Bytes of the form 10xxxxxx continue a UTF-8 character, so only lead bytes count and the cut
    // never splits a character.
    if ((c & 0xC0) != 0x80) {
      if (chars == width_) break;
      ++chars;
    }
    if (c == '\n' || c == '\r') {
      cut += ' ';
      continue;
    }
    cut += text[i];
  }
  // Blanks cover the old tail: 5 characters after 8 need 3.
  const size_t pad = shown_ > chars ? shown_ - chars : 0;
  std::fprintf(stderr, "\r%s%s", cut.c_str(), std::string(pad, ' ').c_str());
  std::fflush(stderr);
  shown_ = chars;
}

void StatusLine::Clear() {
  if (!enabled_ || shown_ == 0) return;
  std::fprintf(stderr, "\r%s\r", std::string(shown_, ' ').c_str());
  std::fflush(stderr);
  shown_ = 0;
}

}  // namespace torva::tool
