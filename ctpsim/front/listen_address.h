// The --listen argument of ctpsim-front: "HOST:PORT", "PORT" or "[V6HOST]:PORT".
// Pure function; thread-safe.
#ifndef CTPSIM_FRONT_LISTEN_ADDRESS_H_
#define CTPSIM_FRONT_LISTEN_ADDRESS_H_

#include <cstdint>
#include <optional>
#include <string>

namespace ctpsim {

struct ListenAddress {
  std::string host = "127.0.0.1";
  std::uint16_t port = 0;
};

// nullopt for an empty host or a port that is not a number in 0..65535 (0: any free port).
std::optional<ListenAddress> ParseListenAddress(const std::string& text);

}  // namespace ctpsim

#endif  // CTPSIM_FRONT_LISTEN_ADDRESS_H_
