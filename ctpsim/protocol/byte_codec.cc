#include "byte_codec.h"

#include <bit>
#include <cstring>

namespace ctpsim::wire {

void ByteWriter::U16(std::uint16_t v) {
  out_->push_back(static_cast<std::uint8_t>(v));
  out_->push_back(static_cast<std::uint8_t>(v >> 8));
}

void ByteWriter::U32(std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out_->push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void ByteWriter::U64(std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out_->push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void ByteWriter::F64(double v) { U64(std::bit_cast<std::uint64_t>(v)); }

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

bool ByteReader::Take(std::size_t n, const std::uint8_t** p) {
  if (!ok_ || in_.size() - pos_ < n) {
    ok_ = false;
    return false;
  }
  *p = in_.data() + pos_;
  pos_ += n;
  return true;
}

std::uint8_t ByteReader::U8() {
  const std::uint8_t* p = nullptr;
  return Take(1, &p) ? p[0] : 0;
}

std::uint16_t ByteReader::U16() {
  const std::uint8_t* p = nullptr;
  if (!Take(2, &p)) return 0;
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint32_t ByteReader::U32() {
  const std::uint8_t* p = nullptr;
  if (!Take(4, &p)) return 0;
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

std::uint64_t ByteReader::U64() {
  const std::uint8_t* p = nullptr;
  if (!Take(8, &p)) return 0;
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

double ByteReader::F64() { return std::bit_cast<double>(U64()); }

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
