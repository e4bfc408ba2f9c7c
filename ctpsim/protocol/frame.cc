/*
 * Builds and splits frames. On the sending side BeginFrame appends a header with a zero length,
 * the caller appends the payload, and FinishFrame then patches the length in. On the receiving
 * side Feed buffers bytes and Next is called until it stops returning kFrame; read_ marks where
 * the unread bytes start. The two kind filters can be handed to a decoder as its accept_kind_.
 */
#include "frame.h"

#include <cstring>

namespace ctpsim::wire {

bool IsFrontKind(std::uint16_t kind) {
  return kind == static_cast<std::uint16_t>(Kind::kHello) ||
         kind == static_cast<std::uint16_t>(Kind::kHeartbeat) ||
         (kind >= static_cast<std::uint16_t>(Kind::kRspUserLogin) &&
          kind <= static_cast<std::uint16_t>(Kind::kRspError)) ||
         kind == static_cast<std::uint16_t>(Kind::kRtnDepthMarketData) ||
         kind == static_cast<std::uint16_t>(Kind::kRtnForQuoteRsp);
}

bool IsClientKind(std::uint16_t kind) {
  return kind == static_cast<std::uint16_t>(Kind::kHeartbeat) ||
         (kind >= static_cast<std::uint16_t>(Kind::kReqUserLogin) &&
          kind <= static_cast<std::uint16_t>(Kind::kReqQryMulticastInstrument));
}

std::size_t BeginFrame(Bytes* out, Kind kind) {
  const std::size_t offset = out->size();
  ByteWriter w(out);
  w.U8(kMagic0);
  w.U8(kMagic1);
  w.U16(static_cast<std::uint16_t>(kind));
  w.U32(0);
  return offset;
}

void FinishFrame(Bytes* out, std::size_t header_offset) {
  // Everything after the header counts as payload, so the frame being finished must be the last
  // thing in out.
  const auto length = static_cast<std::uint32_t>(out->size() - header_offset - kHeaderSize);
  std::uint8_t* p = out->data() + header_offset + 4;
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(length >> (8 * i));
}

void FrameDecoder::Feed(const std::uint8_t* data, std::size_t n) {
  if (malformed_) return;
  // Drop consumed bytes before growing, so the buffer stays about one read large.
  if (read_ > 0 && (read_ == buffer_.size() || read_ >= buffer_.size() / 2)) {
    // With 100 bytes buffered, 40 read ones stay and 50 are erased; this moves the bytes a Frame's
    // payload points at.
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(read_));
    read_ = 0;
  }
  buffer_.insert(buffer_.end(), data, data + n);
}

FrameDecoder::Result FrameDecoder::Next(Frame* frame) {
  if (malformed_) return Result::kMalformed;
  const std::size_t available = buffer_.size() - read_;
  if (available < kHeaderSize) return Result::kNeedMore;
  ByteReader header({buffer_.data() + read_, kHeaderSize});
  const std::uint8_t m0 = header.U8();
  const std::uint8_t m1 = header.U8();
  const std::uint16_t kind = header.U16();
  const std::uint32_t length = header.U32();
  if (m0 != kMagic0 || m1 != kMagic1 || !accept_kind_(kind) || length > kMaxPayload) {
    malformed_ = true;
    return Result::kMalformed;
  }
  // read_ has not moved, so the next call parses this header again; available is at least
  // kHeaderSize, so the subtraction cannot wrap.
  if (available - kHeaderSize < length) return Result::kNeedMore;
  frame->kind = kind;
  frame->payload = {buffer_.data() + read_ + kHeaderSize, length};
  read_ += kHeaderSize + length;
  return Result::kFrame;
}

void FrameDecoder::Reset() {
  buffer_.clear();
  read_ = 0;
  malformed_ = false;
}

}  // namespace ctpsim::wire
