/*
 * Supplies the codec's out-of-line pieces: clearing memory, writing length-prefixed text and
 * reading a strict flag.
 */
#include "byte_codec.h"

#include <bit>
#include <cstring>

namespace ctpsim::wire {

void ClearBytes(void* p, std::size_t n) { std::memset(p, 0, n); }

void ByteWriter::Text(const char* field, std::size_t capacity) {
  TextBytes(field, TextLength(field, capacity));
}

void ByteWriter::TextBytes(const char* data, std::size_t length) {
  if (length > 255) length = 255;
  out_->push_back(static_cast<std::uint8_t>(length));
  out_->insert(out_->end(), reinterpret_cast<const std::uint8_t*>(data),
               reinterpret_cast<const std::uint8_t*>(data) + length);
}

bool ByteReader::Flag() {
  const std::uint8_t v = U8();
  // A 2 fails the whole reader; the 0 from a failed U8 leaves ok_ false anyway.
  if (v > 1) ok_ = false;
  return v == 1;
}

}  // namespace ctpsim::wire
