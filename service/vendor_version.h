// Which releases of the vendor's market-data library the library can use.
//
// The library reads the vendor's records at the offsets of the layouts it was compiled
// with (the 6.7.11 headers). A release whose market-data record differs would have every
// tick read at the wrong offsets: 6.5.1 lacks BandingUpperPrice/BandingLowerPrice (568
// bytes instead of 584), 6.3.6 has 31-byte instrument codes at the front of a 408-byte
// record and a callback table without the multicast slot. The releases whose records
// the library reads have these layouts from 6.6.9 throughout 6.7, so those are accepted.
//
// A version text is read as the vendor writes it, "v6.7.11_20250617 16:22:00.10369":
// optional blanks, an optional "v", three dot-separated numbers, then anything that is
// not a digit or a dot. A text that does not read so is refused like an unsupported
// release: nothing would say that its records have the expected layouts.
#ifndef TORVA_SERVICE_VENDOR_VERSION_H_
#define TORVA_SERVICE_VENDOR_VERSION_H_

#include <optional>
#include <string>

namespace torva {

struct VendorVersion {
  int major = 0;
  int minor = 0;
  int patch = 0;
  auto operator<=>(const VendorVersion&) const = default;
};

// The first release accepted, and the first one past the accepted range.
inline constexpr VendorVersion kFirstSupportedVendorVersion{6, 6, 9};
inline constexpr VendorVersion kFirstUnsupportedVendorVersion{6, 8, 0};

// The release a version text names; nothing when it does not read as one (null too).
std::optional<VendorVersion> ParseVendorVersion(const char* text);
// "6.7.11".
std::string FormatVendorVersion(const VendorVersion& version);
// Whether the library can use the release `text` names.
bool IsSupportedVendorVersion(const char* text);
// The message (GBK) refusing the release `text` names: the text found (cut to 63
// characters; a null or empty text is shown as such) and the range supported.
std::string UnsupportedVendorVersionMessage(const char* text);

}  // namespace torva

#endif  // TORVA_SERVICE_VENDOR_VERSION_H_
