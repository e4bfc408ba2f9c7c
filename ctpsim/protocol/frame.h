// Framing of the ctpsim wire protocol (doc/ctpsim_protocol.md).
//
// Every message travels as one frame: an 8-byte header (magic "CS", message kind, payload
// length, all little-endian) followed by the payload. FrameDecoder splits a byte stream into
// frames and rejects, before buffering any payload, a header whose magic, kind or length is
// not acceptable. Not thread-safe; one decoder per connection.
#ifndef CTPSIM_PROTOCOL_FRAME_H_
#define CTPSIM_PROTOCOL_FRAME_H_

#include <cstddef>
#include <cstdint>
#include <span>

#include "byte_codec.h"

namespace ctpsim::wire {

inline constexpr std::uint8_t kMagic0 = 0x43;  // 'C'
inline constexpr std::uint8_t kMagic1 = 0x53;  // 'S'
inline constexpr std::size_t kHeaderSize = 8;
// Largest payload either side accepts; a longer declared length ends the connection.
inline constexpr std::uint32_t kMaxPayload = 65536;
inline constexpr std::uint16_t kProtocolVersion = 1;

enum class Kind : std::uint16_t {
  kHello = 0x0001,
  kHeartbeat = 0x0002,
  kReqUserLogin = 0x0101,
  kReqUserLogout = 0x0102,
  kReqSubMarketData = 0x0103,
  kReqUnSubMarketData = 0x0104,
  kReqSubForQuoteRsp = 0x0105,
  kReqUnSubForQuoteRsp = 0x0106,
  kReqQryMulticastInstrument = 0x0107,
  kRspUserLogin = 0x0201,
  kRspUserLogout = 0x0202,
  kRspSubMarketData = 0x0203,
  kRspUnSubMarketData = 0x0204,
  kRspSubForQuoteRsp = 0x0205,
  kRspUnSubForQuoteRsp = 0x0206,
  kRspQryMulticastInstrument = 0x0207,
  kRspError = 0x0208,
  kRtnDepthMarketData = 0x0301,
  kRtnForQuoteRsp = 0x0302,
};

// Which side may send a kind.
bool IsFrontKind(std::uint16_t kind);   // front to client (heartbeat included)
bool IsClientKind(std::uint16_t kind);  // client to front (heartbeat included)

// Starts a frame of the given kind in out (appending); returns the offset of the header so
// that FinishFrame can fill in the payload length once the payload has been appended.
std::size_t BeginFrame(Bytes* out, Kind kind);
void FinishFrame(Bytes* out, std::size_t header_offset);

struct Frame {
  std::uint16_t kind = 0;
  std::span<const std::uint8_t> payload;  // valid until the decoder is fed again
};

class FrameDecoder {
 public:
  enum class Result { kNeedMore, kFrame, kMalformed };

  // accept_kind decides which kinds this side takes; any other kind is malformed.
  explicit FrameDecoder(bool (*accept_kind)(std::uint16_t)) : accept_kind_(accept_kind) {}

  // Appends received bytes.
  void Feed(const std::uint8_t* data, std::size_t n);
  // Takes the next complete frame. After kMalformed the decoder stays malformed.
  Result Next(Frame* frame);
  void Reset();

 private:
  bool (*accept_kind_)(std::uint16_t);
  Bytes buffer_;
  std::size_t read_ = 0;
  bool malformed_ = false;
};

}  // namespace ctpsim::wire

#endif  // CTPSIM_PROTOCOL_FRAME_H_
