// Reading the fixed text fields of vendor records and of our own file headers.
//
// A text is zero-terminated inside its field. What a field without a terminator holds
// is the caller's rule, given at every call:
//  - FieldEnd::kLastButOne: at most N - 1 bytes, so that every copy made from it (records
//    with the same field sizes, the 81-byte instrument buffer of an event) keeps room for
//    its terminator. The live deliveries read the vendor record this way.
//  - FieldEnd::kWhole: all N bytes. The tick store's cache keys and file headers, the
//    error texts of responses and the texts of messages read fields this way.
// Nothing here reads past the field.
//
// Threads: pure functions. Failure: none.
#ifndef TORVA_CORE_VENDOR_TEXT_H_
#define TORVA_CORE_VENDOR_TEXT_H_

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

namespace torva {

enum class FieldEnd { kLastButOne, kWhole };

// The text of the `field_size` bytes at `field`: up to the first zero, at most as many
// bytes as `end` allows.
inline std::string_view VendorText(const char* field, size_t field_size, FieldEnd end) {
  const size_t most = end == FieldEnd::kWhole || field_size == 0 ? field_size : field_size - 1;
  return std::string_view(field, strnlen(field, most));
}
template <size_t N>
std::string_view VendorText(const char (&field)[N], FieldEnd end) {
  static_assert(N > 1);
  return VendorText(field, N, end);
}

// Copies the text of `from` (FieldEnd::kLastButOne) into `to` of the same size,
// zero-filling the rest of `to`.
template <size_t N>
void CopyVendorText(const char (&from)[N], char (&to)[N]) {
  const std::string_view text = VendorText(from, FieldEnd::kLastButOne);
  std::memcpy(to, text.data(), text.size());
  std::memset(to + text.size(), 0, N - text.size());
}

// `text` with every control character (0x00-0x1F, 0x7F) shown as '?', for messages.
inline std::string PrintableText(std::string_view text) {
  std::string printable(text);
  for (char& c : printable) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) c = '?';
  }
  return printable;
}

}  // namespace torva

#endif  // TORVA_CORE_VENDOR_TEXT_H_
