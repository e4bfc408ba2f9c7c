/*
 * Turns a front address into a host and a port by trimming trailing spaces and slashes, stripping
 * the scheme and splitting the rest at its last colon.
 */
#include "front_address.h"

#include <string_view>

namespace ctpsim {

std::optional<FrontAddress> ParseFrontAddress(const char* text) {
  if (text == nullptr) return std::nullopt;
  std::string_view s(text);
  while (!s.empty() && (s.back() == ' ' || s.back() == '/')) s.remove_suffix(1);
  std::string_view rest;
  if (s.starts_with("tcp://")) {
    rest = s.substr(6);
  } else if (s.starts_with("tcp6://")) {
    rest = s.substr(7);
  } else {
    return std::nullopt;
  }
  const std::size_t colon = rest.rfind(':');
  if (colon == std::string_view::npos || colon == 0 || colon + 1 == rest.size()) {
    return std::nullopt;
  }
  std::uint32_t port = 0;
  for (char c : rest.substr(colon + 1)) {
    if (c < '0' || c > '9') return std::nullopt;
    port = port * 10 + static_cast<std::uint32_t>(c - '0');
    // Tested after each digit, so a long run of digits cannot overflow the 32-bit value.
    if (port > 65535) return std::nullopt;
  }
  if (port == 0) return std::nullopt;
  std::string_view host = rest.substr(0, colon);
  // "[::1]" is accepted too and stored as "::1".
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  return FrontAddress{std::string(host), static_cast<std::uint16_t>(port)};
}

}  // namespace ctpsim
