/*
 * Walks a name as GBK, stepping over each double-byte pair whole, so that only real single bytes
 * are tested against the refused characters.
 */
#include "core/instrument_id.h"

#include "core/messages.h"
#include "core/vendor_text.h"

namespace torva {
namespace {

bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }
bool IsGbkLead(unsigned char c) { return c >= 0x81 && c <= 0xFE; }
bool IsGbkTrail(unsigned char c) { return c >= 0x40 && c <= 0xFE && c != 0x7F; }

}  // namespace

bool IsSafeInstrumentId(std::string_view id) {
  if (id.find_first_not_of(". ") == std::string_view::npos) return false;  // also empty
  for (size_t i = 0; i < id.size(); ++i) {
    const auto c = static_cast<unsigned char>(id[i]);
    // A lead byte without a valid trail is taken alone: in B0 2F, 2F is below 0x40, so the next
    // round sees the slash and refuses it.
    if (IsGbkLead(c) && i + 1 < id.size() && IsGbkTrail(static_cast<unsigned char>(id[i + 1]))) {
      ++i;  // a double-byte character; its trail byte may be 0x5C
      continue;
    }
    if (c == '/' || c == '\\' || c == ':' || IsControl(c)) return false;
  }
  return true;
}

std::string UnsafeInstrumentIdText(std::string_view id) {
  return msg::kUnsafeFileNamePartPrefix + PrintableText(id);
}

}  // namespace torva
