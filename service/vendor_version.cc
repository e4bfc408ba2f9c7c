/*
 * Turns a version text into three numbers, compares them with the accepted range and words the
 * refusal. The range check and the parser treat unreadable text alike: no version means not
 * supported. The refusal quotes the text itself rather than the parsed numbers, so it also works
 * for text that cannot be parsed.
 */
#include "service/vendor_version.h"

#include <cstring>

#include "core/messages.h"

namespace torva {
namespace {

constexpr size_t kShownVersionLength = 63;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads a decimal number of at most 4 digits at `*text`, advancing past it.
bool ReadNumber(const char** text, int* value) {
  const char* p = *text;
  int number = 0;
  int digits = 0;
  for (; IsDigit(*p); ++p) {
    // A fifth digit fails the read, which keeps the value at 9999 or less and the int from
    // overflowing.
    if (++digits > 4) return false;
    number = number * 10 + (*p - '0');
  }
  if (digits == 0) return false;
  *value = number;
  *text = p;
  return true;
}

}  // namespace

std::optional<VendorVersion> ParseVendorVersion(const char* text) {
  if (text == nullptr) return std::nullopt;
  const char* p = text;
  while (*p == ' ' || *p == '\t') ++p;
  if (*p == 'v' || *p == 'V') ++p;
  VendorVersion version;
  // The dot is looked at only after a number was read. If the text ends there, p steps past the
  // terminator but is not read again.
  if (!ReadNumber(&p, &version.major) || *p++ != '.') return std::nullopt;
  if (!ReadNumber(&p, &version.minor) || *p++ != '.') return std::nullopt;
  if (!ReadNumber(&p, &version.patch)) return std::nullopt;
  if (*p == '.' || IsDigit(*p)) return std::nullopt;
  return version;
}

std::string FormatVendorVersion(const VendorVersion& version) {
  return std::to_string(version.major) + "." + std::to_string(version.minor) + "." +
         std::to_string(version.patch);
}

bool IsSupportedVendorVersion(const char* text) {
  const std::optional<VendorVersion> version = ParseVendorVersion(text);
  // Half-open range: 6.6.9 passes, 6.8.0 does not.
  return version && *version >= kFirstSupportedVendorVersion &&
         *version < kFirstUnsupportedVendorVersion;
}

std::string UnsupportedVendorVersionMessage(const char* text) {
  std::string found;
  if (text == nullptr || text[0] == '\0') {
    found = msg::kVendorVersionEmpty;
  } else {
    found.assign(text, strnlen(text, kShownVersionLength));
  }
  return std::string(msg::kVendorVersionUnsupportedPrefix) + found +
         msg::kVendorVersionSupportedFrom + FormatVendorVersion(kFirstSupportedVendorVersion) +
         msg::kVendorVersionSupportedUpTo + FormatVendorVersion(kFirstUnsupportedVendorVersion) +
         msg::kVendorVersionSupportedEnd;
}

}  // namespace torva
