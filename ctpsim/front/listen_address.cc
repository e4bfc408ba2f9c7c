/*
 * Splits the text at its last colon into an optional host and a decimal port, giving nullopt at
 * the first part that breaks the form.
 */
#include "listen_address.h"

namespace ctpsim {

std::optional<ListenAddress> ParseListenAddress(const std::string& text) {
  ListenAddress result;
  std::string port_text = text;
  const std::size_t colon = text.rfind(':');
  if (colon != std::string::npos) {
    std::string host = text.substr(0, colon);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
      host = host.substr(1, host.size() - 2);
    }
    if (host.empty()) return std::nullopt;
    result.host = host;
    port_text = text.substr(colon + 1);
  }
  // Five digits at most keep the sum below at 99999 or less, so it cannot overflow before the
  // range check.
  if (port_text.empty() || port_text.size() > 5) return std::nullopt;
  std::uint32_t port = 0;
  for (char c : port_text) {
    if (c < '0' || c > '9') return std::nullopt;
    port = port * 10 + static_cast<std::uint32_t>(c - '0');
  }
  if (port > 65535) return std::nullopt;
  result.port = static_cast<std::uint16_t>(port);
  return result;
}

}  // namespace ctpsim
