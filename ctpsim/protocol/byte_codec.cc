#include "byte_codec.h"

#include <bit>
#include <cstring>

namespace ctpsim::wire {

void ByteWriter::Text(const char* field, std::size_t capacity) {
  std::size_t n = 0;
  const std::size_t limit = capacity > 0 ? capacity - 1 : 0;
  while (n < limit && field[n] != '\0') ++n;
  TextBytes(field, n);
}

void ByteWriter::TextBytes(const char* data, std::size_t length) {
  if (length > 255) length = 255;
  out_->push_back(static_cast<std::uint8_t>(length));
  out_->insert(out_->end(), reinterpret_cast<const std::uint8_t*>(data),
               reinterpret_cast<const std::uint8_t*>(data) + length);
}

void ByteReader::Text(char* field, std::size_t capacity) {
  std::memset(field, 0, capacity);
  const std::size_t n = U8();
  const std::uint8_t* p = nullptr;
  if (!ok_) return;
  if (n + 1 > capacity || !Take(n, &p) || std::memchr(p, 0, n) != nullptr) {
    ok_ = false;
    return;
  }
  std::memcpy(field, p, n);
}

bool ByteReader::Flag() {
  const std::uint8_t v = U8();
  if (v > 1) ok_ = false;
  return v == 1;
}

}  // namespace ctpsim::wire
