// The text argument of a host event: a zero-filled buffer of N bytes holding at most
// N - 1 bytes of text and its terminator. The host may read the whole buffer; it lives
// on the sender's stack for the duration of the call.
//
// Threads: a value, owned by its sender. Failure: none (longer texts are cut).
#ifndef TORVA_CORE_EVENT_TEXT_H_
#define TORVA_CORE_EVENT_TEXT_H_

#include <cstddef>
#include <cstring>
#include <string_view>

#include "torva_ctp/abi.h"

namespace torva {

template <size_t N>
class EventText {
 public:
  static_assert(N > 1);
  explicit EventText(std::string_view text) : size_(text.size() < N - 1 ? text.size() : N - 1) {
    if (size_ != 0) std::memcpy(text_, text.data(), size_);
  }

  const char* c_str() const { return text_; }
  std::string_view view() const { return std::string_view(text_, size_); }
  TorvaArg arg() const { return reinterpret_cast<TorvaArg>(text_); }

 private:
  char text_[N] = {};
  size_t size_;
};

// The instrument code passed with the tick, recorded-tick, bar, subscription and
// quote-request events: at most 80 bytes.
using InstrumentArg = EventText<81>;

}  // namespace torva

#endif  // TORVA_CORE_EVENT_TEXT_H_
