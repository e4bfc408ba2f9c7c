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
thread_local Collected* t_mine = nullptr;

Collected& Mine() {
  if (t_mine == nullptr) t_mine = &t_collected;
  return *t_mine;
}

// Eight ASCII digits, the first the most significant, as their value; false when one of
// the bytes is no digit.
bool EightDigits(const char* text, uint64_t* value) {
  uint64_t chunk;
  std::memcpy(&chunk, text, sizeof chunk);
  // A byte is a digit when it is 0x30-0x39: its high half is 3, and adding 6 keeps it so.
  constexpr uint64_t kHighHalves = 0xF0F0F0F0F0F0F0F0u, kThrees = 0x3030303030303030u;
  if ((chunk & kHighHalves) != kThrees ||
      ((chunk + 0x0606060606060606u) & kHighHalves) != kThrees) {
    return false;
  }
  // The bytes are read in memory order, so the first digit is the lowest byte; pairs,
  // then fours, then all eight are combined.
  chunk -= kThrees;
  chunk = (chunk * 10 + (chunk >> 8)) & 0x00FF00FF00FF00FFu;
  chunk = (chunk * 100 + (chunk >> 16)) & 0x0000FFFF0000FFFFu;
  *value = (chunk * 10000 + (chunk >> 32)) & 0xFFFFFFFFu;
  return true;
}

// The number behind the prefix, when `text` is prefix + a signed decimal number in its
// own form: what the package shows is the prefix and the number printed again, so a
// plus sign, blanks or leading zeros must stay unfolded. Called for every message of a
// conversion (half a million per million recorded ticks), hence the length first and
// eight digits at a time.
bool FoldedNumber(const char* text, int64_t* number) {
  const size_t prefix = g_prefix.size();
  if (prefix == 0) return false;
  const size_t length = std::strlen(text);
  if (length <= prefix || length > prefix + 20 ||
      std::memcmp(text, g_prefix.data(), prefix) != 0) {
    return false;
  }
  const char* digit = text + prefix;
  const bool negative = *digit == '-';
  if (negative) ++digit;
  const size_t digits = length - static_cast<size_t>(digit - text);
  // 19 digits still fit in 64 bits; a leading zero only as "0" itself.
  if (digits == 0 || digits > 19 || (*digit == '0' && (negative || digits > 1))) return false;
  uint64_t value = 0;
  size_t done = 0;
  for (uint64_t eight = 0; digits - done >= 8; done += 8) {
    if (!EightDigits(digit + done, &eight)) return false;
    value = value * 100000000u + eight;
  }
  for (; done < digits; ++done) {
    const char c = digit[done];
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  constexpr uint64_t kLargest = uint64_t{INT64_MAX};
  if (value > kLargest + (negative ? 1 : 0)) return false;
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
