// GetTDXKlines: a TDX ".day", ".lc1" or ".lc5" file read as bars, with an optional
// export into the library's own bar files.
//
// The file is read through the file layer in pieces of 256 KB, each decoded into the
// result array at once (the family of the file is judged on the first piece, the whole
// of most daily files); a file that delivers fewer bytes than its size, or fails to
// read, is an error (no bar is made from bytes the file did not deliver, and no array
// is returned).
#include <algorithm>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <string>

#include "convert/batch_operations.h"
#include "convert/kline_export.h"
#include "convert/tdx_format.h"
#include "convert/tdx_reader.h"
#include "core/file_io.h"
#include "core/host_memory.h"
#include "core/messages.h"

namespace torva {
namespace {

// Records per read: 256 KB, small enough to stay in the cache between the read and
// the decoding.
constexpr size_t kBufferRecords = 8192;

}  // namespace

int32_t ReadTdxKlines(const SessionSettings& settings, const HostLink& host, File& file,
                      const TdxFileName& name, KlineData** out, int32_t exportMode) {
  int64_t size = 0;
  if (!file.Size(&size) || size <= 0 || size % tdx::kRecordSize != 0) {
    host.Message(msg::kTdxFileInvalid);
    return 0;
  }
  // A count beyond 32 bits is no valid count (it would wrap).
  const int64_t records = size / tdx::kRecordSize;
  if (records > INT32_MAX) {
    host.Message(msg::kTdxFileNoData);
    return 0;
  }
  const int32_t n = static_cast<int32_t>(records);
  const uint64_t bytes = static_cast<uint64_t>(records) * tdx::kRecordSize;

  // The records pass through a small buffer that stays in the cache, piece by piece,
  // and are decoded straight into the result array.
  const size_t buffer_records = std::min<size_t>(static_cast<size_t>(n), kBufferRecords);
  std::unique_ptr<unsigned char[]> buffer(
      new (std::nothrow) unsigned char[buffer_records * tdx::kRecordSize]);
  if (buffer == nullptr) {
    host.Message(msg::kBarReadBufferAllocFailed);
    return 0;
  }
  HostArray<KlineData> result(AllocateUninitializedForHost<KlineData>(static_cast<size_t>(n)));
  if (result == nullptr) {
    host.Message(msg::kTdxResultAllocFailed);
    return 0;
  }
  std::optional<TdxRecordDecoder> decoder;  // once the first piece tells the family
  uint64_t delivered = 0;
  for (size_t done = 0; done < static_cast<size_t>(n);) {
    const size_t piece = std::min(buffer_records, static_cast<size_t>(n) - done);
    const size_t want = piece * tdx::kRecordSize;
    size_t got = 0;
    const bool read = file.ReadAt(static_cast<int64_t>(delivered), buffer.get(), want, &got);
    delivered += got;
    if (!read || got != want) {
      host.Message(std::string(msg::kTdxReadShortPrefix) + std::to_string(bytes) +
                   msg::kTdxReadShortActualSep + std::to_string(delivered) +
                   msg::kTdxReadShortSuffix);
      return 0;
    }
    if (!decoder) {
      decoder.emplace(host, name.date_kind,
                      tdx::ResolveFamily(name.hint, name.bar_extension, buffer.get(), piece));
    }
    decoder->Decode(buffer.get(), piece, result.get() + done);
    done += piece;
  }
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
    const std::unique_ptr<File> file = DefaultFileSystem().Open(fileName, OpenMode::kRead);
    if (file == nullptr) {
      host.Message(std::string(msg::kTdxOpenFailedPrefix) + fileName);
      return 0;
    }
    return ReadTdxKlines(settings, host, *file, name, out, exportMode);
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
