// Shared helpers of the platform implementations; not for other folders.
#ifndef TORVA_PLATFORM_PLATFORM_INTERNAL_H_
#define TORVA_PLATFORM_PLATFORM_INTERNAL_H_

#include <string>
#include <vector>

#include "platform/platform.h"

namespace torva::platform {

// A copy of the installed hooks.
Hooks CurrentHooks();
// Separator offsets of `path`; with `is_lead_byte` a double-byte character's trail
// byte is skipped.
std::vector<size_t> SeparatorPositionsIn(const std::string& path, bool backslash_too,
                                         bool (*is_lead_byte)(unsigned char));
// Lead bytes of GBK (code page 936) double-byte characters.
bool IsGbkLeadByte(unsigned char c);

}  // namespace torva::platform

#endif  // TORVA_PLATFORM_PLATFORM_INTERNAL_H_
