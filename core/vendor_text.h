// Reading the fixed text fields of a vendor record.
//
// A vendor text is zero-terminated inside its field; a field without a terminator is
// read up to its last-but-one byte, so that every copy made from it (records with the
// same field sizes, 81-byte instrument buffers) has room for the terminator. Nothing
// here reads past the field.
#ifndef TORVA_CORE_VENDOR_TEXT_H_
#define TORVA_CORE_VENDOR_TEXT_H_

#include <cstddef>
#include <cstring>
#include <string_view>

namespace torva {

// The text of `field`: its bytes up to the first zero, at most N - 1 of them.
template <size_t N>
std::string_view VendorText(const char (&field)[N]) {
  static_assert(N > 1);
  return std::string_view(field, strnlen(field, N - 1));
}

// Copies the text of `from` into `to` (same size), zero-filling the rest of `to`.
template <size_t N>
void CopyVendorText(const char (&from)[N], char (&to)[N]) {
  const std::string_view text = VendorText(from);
  std::memcpy(to, text.data(), text.size());
  std::memset(to + text.size(), 0, N - text.size());
}

}  // namespace torva

#endif  // TORVA_CORE_VENDOR_TEXT_H_
