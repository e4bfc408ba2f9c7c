// GetTDXKlines: a TDX ".day", ".lc1" or ".lc5" file read as bars, with an optional
// export into the library's own bar files.
//
// The file is read with one read of its whole size, straight into the upper half of
// the result array, and decoded in place; a read that delivers less is an error (no
// bar is made from bytes the file did not deliver).
#include <exception>
#include <fstream>
#include <memory>
#include <new>
#include <string>

#include "convert/batch_operations.h"
#include "convert/kline_export.h"
#include "convert/tdx_format.h"
#include "convert/tdx_reader.h"
#include "service/host_memory.h"
#include "service/messages.h"

namespace torva {
namespace {

struct HostArrayRelease {
  void operator()(KlineData* bars) const { ReleaseHostMemory(bars); }
};

}  // namespace

int32_t ReadTdxKlines(const SessionSettings& settings, const HostLink& host, std::istream& file,
                      const TdxFileName& name, KlineData** out, int32_t exportMode) {
  file.seekg(0, std::ios::end);
  const std::streamoff size = file.tellg();
  if (size <= 0 || size % tdx::kRecordSize != 0) {
    host.Message(msg::kTdxFileInvalid);
    return 0;
  }
  // A count beyond 32 bits is no valid count (it would wrap).
  const int64_t records = static_cast<int64_t>(size) / tdx::kRecordSize;
  if (records > INT32_MAX) {
    host.Message(msg::kTdxFileNoData);
    return 0;
  }
  const int32_t n = static_cast<int32_t>(records);
  file.clear();
  const uint64_t bytes = static_cast<uint64_t>(records) * tdx::kRecordSize;

  // The result array doubles as the read buffer: the raw records go into its upper
  // half and are decoded front to back, each bar written after its record was read.
  std::unique_ptr<KlineData, HostArrayRelease> result(
      AllocateForHost<KlineData>(static_cast<size_t>(n)));
  if (result == nullptr) {
    host.Message(msg::kTdxResultAllocFailed);
    return 0;
  }
  unsigned char* raw = reinterpret_cast<unsigned char*>(result.get()) + bytes;
  file.seekg(0, std::ios::beg);
  file.read(reinterpret_cast<char*>(raw), static_cast<std::streamsize>(bytes));
  const std::streamsize got = file.gcount();
  if (static_cast<uint64_t>(got) != bytes) {
    host.Message(std::string(msg::kTdxReadShortPrefix) + std::to_string(bytes) +
                 msg::kTdxReadShortActualSep + std::to_string(got) + msg::kTdxReadShortSuffix);
    return 0;
  }
  DecodeTdxRecords(host, raw, static_cast<size_t>(n), name.date_kind, result.get());
  *out = result.release();

  if (exportMode > 1 && !name.instrument.empty() && !name.period_id.empty()) {
    if (!TdxKlineWriteFile(settings, host, name.instrument, name.period_id, *out, n,
                           exportMode)) {
      host.Message(msg::kTdxExportFailed);
    }
  }
  return n;
}

int32_t GetTDXKlines(const SessionSettings& settings, const HostLink& host, const char* fileName,
                     KlineData** out, int32_t exportMode) {
  if (out == nullptr) {
    host.Message(msg::kBatchResultPointerNull);
    return 0;
  }
  *out = nullptr;
  if (fileName == nullptr || fileName[0] == '\0') {
    host.Message(msg::kTdxFileNameInvalid);
    return 0;
  }
  try {
    const TdxFileName name = ParseTdxFileName(fileName);
    if (name.extension_state == TdxFileName::Extension::kMissing) {
      host.Message(msg::kTdxNoExtension);
    } else if (name.extension_state == TdxFileName::Extension::kUnsupported) {
      host.Message(std::string(msg::kTdxExtensionUnsupportedPrefix) + name.extension);
    }
    if (name.instrument.empty()) host.Message(msg::kTdxNoInstrument);
    std::ifstream file(fileName, std::ios::binary);
    if (!file.is_open()) {
      host.Message(std::string(msg::kTdxOpenFailedPrefix) + fileName);
      return 0;
    }
    return ReadTdxKlines(settings, host, file, name, out, exportMode);
  } catch (const std::exception& e) {
    if (*out != nullptr) ReleaseHostMemory(*out);
    *out = nullptr;
    host.Message(std::string(msg::kTdxExceptionPrefix) + e.what());
  } catch (...) {
    if (*out != nullptr) ReleaseHostMemory(*out);
    *out = nullptr;
    host.Message(msg::kTdxUnknownException);
  }
  return 0;
}

}  // namespace torva
