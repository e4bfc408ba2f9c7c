#include "python/relay/message_relay.h"

#include <atomic>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

std::atomic<HostCallback> g_target{nullptr};
std::string g_prefix;  // set before the callback is installed

struct Collected {
  std::vector<int64_t> numbers;
};
thread_local Collected t_collected;
// The thread's Collected, reached through a plain pointer: one look-up of thread storage
// per report instead of one for the guard of t_collected's construction and one for it.
// (The texts are read byte by byte: the library forms each report by storing only the
// digits that changed, and a wide load over freshly stored bytes waits for them.)
thread_local Collected* t_mine = nullptr;

Collected& Mine() {
  if (t_mine == nullptr) t_mine = &t_collected;
  return *t_mine;
}

// The number behind the prefix, when `text` is prefix + a signed decimal number in its
// own form: what the package shows is the prefix and the number printed again, so a
// plus sign, blanks or leading zeros must stay unfolded.
bool FoldedNumber(const char* text, int64_t* number) {
  if (g_prefix.empty() || std::strncmp(text, g_prefix.data(), g_prefix.size()) != 0) {
    return false;
  }
  const char* digit = text + g_prefix.size();
  const bool negative = *digit == '-';
  if (negative) ++digit;
  if (*digit < '0' || *digit > '9' || (*digit == '0' && (negative || digit[1] != '\0'))) {
    return false;
  }
  uint64_t value = 0;
  int digits = 0;
  for (; *digit >= '0' && *digit <= '9'; ++digit) {
    if (++digits > 19) return false;  // 19 digits still fit in 64 bits
    value = value * 10 + static_cast<uint64_t>(*digit - '0');
  }
  constexpr uint64_t kLargest = uint64_t{INT64_MAX};
  if (*digit != '\0' || value > kLargest + (negative ? 1 : 0)) return false;
  *number = negative ? static_cast<int64_t>(0 - value) : static_cast<int64_t>(value);
  return true;
}

void TORVA_STDCALL Relay(int32_t code, uint32_t n, TorvaArg a, TorvaArg b) {
  const HostCallback target = g_target.load();
  if (target == nullptr) return;
  if (code == kEventMessage && a != 0) {
    int64_t number = 0;
    if (FoldedNumber(reinterpret_cast<const char*>(a), &number)) {
      try {
        Mine().numbers.push_back(number);
        return;
      } catch (const std::bad_alloc&) {
        // passed through below, after what was collected
      }
    }
  }
  TorvaRelayFlush();
  target(code, n, a, b);
}

}  // namespace

extern "C" {

HostCallback TorvaRelayCallback(void) { return &Relay; }

void TorvaRelaySetTarget(HostCallback target) { g_target.store(target); }

void TorvaRelaySetFoldedPrefix(const char* prefix) {
  g_prefix = prefix != nullptr ? prefix : "";
}

uint32_t TorvaRelayFlush(void) {
  std::vector<int64_t>& numbers = Mine().numbers;
  if (numbers.empty()) return 0;
  const auto count = static_cast<uint32_t>(numbers.size());
  const HostCallback target = g_target.load();
  std::vector<int64_t> handed;
  handed.swap(numbers);  // the target may cause new reports on this thread
  if (target != nullptr) {
    target(TORVA_RELAY_FOLDED_EVENT, count, reinterpret_cast<TorvaArg>(g_prefix.c_str()),
           reinterpret_cast<TorvaArg>(handed.data()));
  }
  if (numbers.empty()) {
    handed.clear();
    numbers.swap(handed);  // keep the capacity for the next run
  }
  return count;
}

}  // extern "C"
