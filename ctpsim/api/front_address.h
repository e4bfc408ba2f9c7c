// Front addresses as given to RegisterFront: "tcp://host:port" or "tcp6://v6addr:port" (the
// IPv6 address without brackets, the port after the last colon). Other schemes (ssl://) are
// not supported by this client and do not parse. Pure functions; thread-safe.
#ifndef CTPSIM_API_FRONT_ADDRESS_H_
#define CTPSIM_API_FRONT_ADDRESS_H_

#include <cstdint>
#include <optional>
#include <string>

namespace ctpsim {

struct FrontAddress {
  std::string host;
  std::uint16_t port = 0;
};

// Parses an address; nullopt for a null pointer, an unknown scheme, an empty host or a port
// outside 1..65535.
std::optional<FrontAddress> ParseFrontAddress(const char* text);

}  // namespace ctpsim

#endif  // CTPSIM_API_FRONT_ADDRESS_H_
