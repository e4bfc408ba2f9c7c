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

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace ctpsim::wire {

using Bytes = std::vector<std::uint8_t>;

// Sets n bytes to zero through the C library's memset. A clear of a fixed size written
// inline becomes a `rep stos`, which costs several times more for a record of a few
// hundred bytes than the library's vector stores; records are cleared once per message.
void ClearBytes(void* p, std::size_t n);

// The length a char[capacity] field's text is sent with: up to its terminator, at most
// capacity - 1 and at most 255 bytes.
inline std::size_t TextLength(const char* field, std::size_t capacity) {
  const std::size_t limit = capacity > 0 ? capacity - 1 : 0;
  std::size_t n = 0;
  while (n < limit && field[n] != '\0') ++n;
  return n > 255 ? 255 : n;
}

class ByteWriter {
 public:
  explicit ByteWriter(Bytes* out) : out_(out) {}

  // Numbers are little-endian; each is appended in one insertion (they are most of
  // every record, so they stay inline).
  void U8(std::uint8_t v) { out_->push_back(v); }
  void U16(std::uint16_t v) { Append<2>(v); }
  void U32(std::uint32_t v) { Append<4>(v); }
  void I32(std::int32_t v) { U32(static_cast<std::uint32_t>(v)); }
  void U64(std::uint64_t v) { Append<8>(v); }
  void F64(double v) { U64(std::bit_cast<std::uint64_t>(v)); }
  // Writes the zero-terminated text held in a char[capacity] field: its length (at most
  // capacity - 1; an unterminated field is cut there) and its bytes.
  void Text(const char* field, std::size_t capacity);
  // Writes a text of the given length; length must be below 256.
  void TextBytes(const char* data, std::size_t length);

 private:
  template <int N>
  void Append(std::uint64_t v) {
    const std::size_t at = out_->size();
    out_->resize(at + N);
    std::uint8_t* bytes = out_->data() + at;
    for (int i = 0; i < N; ++i) bytes[i] = static_cast<std::uint8_t>(v >> (8 * i));
  }

  Bytes* out_;
};

// The same encoding into memory the caller has sized: no bound is checked.
class RawWriter {
 public:
  explicit RawWriter(std::uint8_t* at) : at_(at) {}

  void U8(std::uint8_t v) { Put<1>(v); }
  void U16(std::uint16_t v) { Put<2>(v); }
  void U32(std::uint32_t v) { Put<4>(v); }
  void I32(std::int32_t v) { U32(static_cast<std::uint32_t>(v)); }
  void U64(std::uint64_t v) { Put<8>(v); }
  void F64(double v) { U64(std::bit_cast<std::uint64_t>(v)); }
  // As ByteWriter::Text: the length (at most capacity - 1) and the bytes.
  void Text(const char* field, std::size_t capacity) {
    std::size_t n = TextLength(field, capacity);
    std::uint8_t* at = at_;
    *at = static_cast<std::uint8_t>(n);
    std::memcpy(at + 1, field, n);
    at_ = at + 1 + n;
  }
  std::uint8_t* position() const { return at_; }

 private:
  // On a little-endian machine the value's own bytes are the wire's: one store. Elsewhere
  // the bytes are formed in a local array and copied at once (stores through a byte
  // pointer could alias at_ itself, which would reload it after every byte).
  template <int N>
  void Put(std::uint64_t v) {
    std::uint8_t* at = at_;
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(at, &v, N);
    } else {
      std::uint8_t bytes[N];
      for (int i = 0; i < N; ++i) bytes[i] = static_cast<std::uint8_t>(v >> (8 * i));
      std::memcpy(at, bytes, N);
    }
    at_ = at + N;
  }

  std::uint8_t* at_;
};

class ByteReader {
 public:
  explicit ByteReader(std::span<const std::uint8_t> in) : in_(in) {}

  std::uint8_t U8() { return static_cast<std::uint8_t>(Number<1>()); }
  std::uint16_t U16() { return static_cast<std::uint16_t>(Number<2>()); }
  std::uint32_t U32() { return static_cast<std::uint32_t>(Number<4>()); }
  std::int32_t I32() { return static_cast<std::int32_t>(U32()); }
  std::uint64_t U64() { return Number<8>(); }
  double F64() { return std::bit_cast<double>(U64()); }
  // Reads a text into a char[capacity] field, zero-filling the rest. A text longer than
  // capacity - 1 or one holding a zero byte is a failure (the field is then left empty).
  void Text(char* field, std::size_t capacity) {
    std::memset(field, 0, capacity);
    TextIntoZeroed(field, capacity);
  }
  // The same into a field that is already all zero (a record cleared as a whole).
  void TextIntoZeroed(char* field, std::size_t capacity) {
    const std::size_t n = U8();
    const std::uint8_t* p = nullptr;
    if (!ok_) return;
    if (n + 1 > capacity || !Take(n, &p)) {
      ok_ = false;
      return;
    }
    // Texts are short: a plain loop is cheaper than a call, and has no early exit.
    bool zero = false;
    for (std::size_t i = 0; i < n; ++i) zero |= p[i] == 0;
    if (zero) {
      ok_ = false;
      return;
    }
    std::memcpy(field, p, n);
  }
  // A one-byte flag that must be 0 or 1.
  bool Flag();

  bool ok() const { return ok_; }
  bool AtEnd() const { return pos_ == in_.size(); }
  // True when every read succeeded and the payload was consumed exactly.
  bool Finished() const { return ok_ && AtEnd(); }
  void Fail() { ok_ = false; }

 private:
  bool Take(std::size_t n, const std::uint8_t** p) {
    if (!ok_ || in_.size() - pos_ < n) {
      ok_ = false;
      return false;
    }
    *p = in_.data() + pos_;
    pos_ += n;
    return true;
  }
  // N little-endian bytes; 0 (and a failed reader) past the end.
  template <int N>
  std::uint64_t Number() {
    const std::uint8_t* p = nullptr;
    if (!Take(N, &p)) return 0;
    std::uint64_t v = 0;
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(&v, p, N);
    } else {
      for (int i = N - 1; i >= 0; --i) v = (v << 8) | p[i];
    }
    return v;
  }

  std::span<const std::uint8_t> in_;
  std::size_t pos_ = 0;
  bool ok_ = true;
};

}  // namespace ctpsim::wire

#endif  // CTPSIM_PROTOCOL_BYTE_CODEC_H_
