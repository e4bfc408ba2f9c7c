// Records the library hands to the vendor's library.
//
// A vendor release may read a longer layout of a request record than the one compiled
// here: the login request is 264 bytes up to 6.7.11 and 280 in 6.7.13 (SMSCode added at
// offset 261). Every such record therefore lies at the start of zeroed memory at least as
// large as the longest layout known, with room to spare for releases still to come, so no
// release reads past it and every field the library does not set reads as zero.
#ifndef TORVA_SERVICE_VENDOR_RECORDS_H_
#define TORVA_SERVICE_VENDOR_RECORDS_H_

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "ThostFtdcUserApiStruct.h"

namespace torva {

// The longest CThostFtdcReqUserLoginField of the releases known (6.7.13).
inline constexpr size_t kLongestLoginRequest = 280;
// Every request record is given at least this much zeroed memory.
inline constexpr size_t kVendorRecordRoom = 1024;

// A zeroed `Record` at the start of zeroed storage of at least `Longest` bytes (and at
// least kVendorRecordRoom). Lives where it is declared (on the caller's stack).
template <typename Record, size_t Longest>
class VendorRecordBuffer {
 public:
  static constexpr size_t kSize = std::max({sizeof(Record), Longest, kVendorRecordRoom});

  VendorRecordBuffer() { std::memset(bytes_, 0, kSize); }
  VendorRecordBuffer(const VendorRecordBuffer&) = delete;
  VendorRecordBuffer& operator=(const VendorRecordBuffer&) = delete;

  Record* record() { return reinterpret_cast<Record*>(bytes_); }

 private:
  alignas(alignof(std::max_align_t)) unsigned char bytes_[kSize];
};

}  // namespace torva

#endif  // TORVA_SERVICE_VENDOR_RECORDS_H_
