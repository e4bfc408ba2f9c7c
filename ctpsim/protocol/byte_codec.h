// Little-endian field encoding of the ctpsim wire protocol.
//
// ByteWriter appends fields to a byte buffer; ByteReader reads them back from a payload and
// remembers the first failure, so a decoder can read every field and test ok() once at the
// end. Integers are two's complement, little-endian; doubles are IEEE 754 binary64 bit
// patterns, little-endian; texts are a one-byte length followed by that many bytes (no
// terminator on the wire). Neither class is thread-safe; neither throws except on allocation
// failure.
#ifndef CTPSIM_PROTOCOL_BYTE_CODEC_H_
#define CTPSIM_PROTOCOL_BYTE_CODEC_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace ctpsim::wire {

using Bytes = std::vector<std::uint8_t>;

class ByteWriter {
 public:
  explicit ByteWriter(Bytes* out) : out_(out) {}

  void U8(std::uint8_t v) { out_->push_back(v); }
  void U16(std::uint16_t v);
  void U32(std::uint32_t v);
  void I32(std::int32_t v) { U32(static_cast<std::uint32_t>(v)); }
  void U64(std::uint64_t v);
  void F64(double v);
  // Writes the zero-terminated text held in a char[capacity] field: its length (at most
  // capacity - 1; an unterminated field is cut there) and its bytes.
  void Text(const char* field, std::size_t capacity);
  // Writes a text of the given length; length must be below 256.
  void TextBytes(const char* data, std::size_t length);

 private:
  Bytes* out_;
};

class ByteReader {
 public:
  explicit ByteReader(std::span<const std::uint8_t> in) : in_(in) {}

  std::uint8_t U8();
  std::uint16_t U16();
  std::uint32_t U32();
  std::int32_t I32() { return static_cast<std::int32_t>(U32()); }
  std::uint64_t U64();
  double F64();
  // Reads a text into a char[capacity] field, zero-filling the rest. A text longer than
  // capacity - 1 or one holding a zero byte is a failure (the field is then left empty).
  void Text(char* field, std::size_t capacity);
  // A one-byte flag that must be 0 or 1.
  bool Flag();

  bool ok() const { return ok_; }
  bool AtEnd() const { return pos_ == in_.size(); }
  // True when every read succeeded and the payload was consumed exactly.
  bool Finished() const { return ok_ && AtEnd(); }
  void Fail() { ok_ = false; }

 private:
  bool Take(std::size_t n, const std::uint8_t** p);

  std::span<const std::uint8_t> in_;
  std::size_t pos_ = 0;
  bool ok_ = true;
};

}  // namespace ctpsim::wire

#endif  // CTPSIM_PROTOCOL_BYTE_CODEC_H_
