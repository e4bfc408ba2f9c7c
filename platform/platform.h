// The one seam between the library and the operating system. No other folder includes
// an OS header or tests _WIN32. Paths are narrow texts in the system's code page (the
// ANSI code page on Windows, GBK on a Chinese system; bytes on POSIX).
//
// Threads: every function may be called from any thread. The test hooks are meant to
// be installed before the code under test runs and removed after it.
#ifndef TORVA_PLATFORM_PLATFORM_H_
#define TORVA_PLATFORM_PLATFORM_H_

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace torva::platform {

// The native path separator: '\\' on Windows, '/' elsewhere.
char PathSeparator();
// True for the characters that separate path components here ('\\' and '/' on
// Windows, '/' elsewhere).
bool IsPathSeparator(char c);
// Byte offsets of the separators in `path`, in order. On Windows a GBK double-byte
// character is never split: a trail byte 0x5C is not a separator.
std::vector<size_t> SeparatorPositions(const std::string& path);
// `path` with every separator replaced by the native one (GBK-aware as above).
std::string ToNativeSeparators(const std::string& path);

// Creates one directory. kExists when it was already there (as a directory).
enum class MakeDirResult { kCreated, kExists, kFailed };
MakeDirResult MakeDirectory(const std::string& path);
// Creates `path` and every missing ancestor, top down. True when the directory
// exists afterwards. A path longer than 259 bytes fails.
bool CreateDirectoryChain(const std::string& path);
bool IsDirectory(const std::string& path);
bool PathExists(const std::string& path);
// Removes a file; false when it could not be removed.
bool RemoveFile(const std::string& path);
// Renames file `from` to `to`, replacing an existing `to` in one step (a reader sees
// the old or the new file, never none). False when it failed; `from` is then left.
bool MoveFileOver(const std::string& from, const std::string& to);
// Renames file `from` to `to` only when no `to` exists (never replacing one). False when
// `to` exists or the rename failed; `from` is then left.
bool MoveFileToNewName(const std::string& from, const std::string& to);
// Writes `size` bytes at byte `offset` of the existing file `path`, with one system
// call (POSIX pwrite, Windows WriteFile at an offset; more only when the system writes
// fewer bytes than asked), so that a process killed between system calls leaves the
// file either without or with all of them. False when the file could not be opened
// or not every byte was written.
bool WriteFileAt(const std::string& path, int64_t offset, const void* data, size_t size);

// Forces a file's data and metadata to the storage device, opening it by path for
// writing with read sharing (existing file only). On failure `stage` tells which step
// failed and `code` holds the system error code.
struct DeviceFlushResult {
  enum Stage { kOk, kOpenFailed, kFlushFailed } stage = kOk;
  unsigned long code = 0;
};
DeviceFlushResult FlushFileToDevice(const std::string& path);

// UTF-8 of a GBK (code page 936) text; false when `gbk` is not valid GBK.
bool GbkToUtf8(std::string_view gbk, std::string* utf8);

// Asks the user a yes/no question. A host program may answer itself by exporting
// `int TorvaConfirm(const char* question, const char* caption)` (non-zero: Yes) from its
// executable; otherwise Windows shows a modal message box with Yes and No and the
// information icon, and POSIX asks on the controlling terminal when there is one and
// answers No without one.
bool AskYesNo(const char* question, const char* caption);
// The name of the host's answer function looked up by AskYesNo.
inline constexpr const char* kHostConfirmSymbol = "TorvaConfirm";
// Shows a modal notice with an OK button (Windows: message box; POSIX: standard error).
void ShowNotice(const char* text, const char* caption);
// Writes to the debugger output (Windows: OutputDebugStringA; POSIX: standard error).
void DebugOutput(const char* text);

// Seconds since 1970-01-01 00:00:00 UTC of a local calendar time, daylight saving
// declared not in effect; out-of-range parts are normalised. -1 when the runtime
// cannot convert it.
int64_t MakeLocalTime(int year, int month, int day, int hour, int minute, int second);
// Local calendar time of `seconds`. False when it cannot be converted.
bool LocalTimeOf(int64_t seconds, std::tm* out);
// System clock in 100-nanosecond units since 1970-01-01 00:00:00 UTC.
int64_t SystemTime100ns();
// System clock in whole seconds since 1970-01-01 00:00:00 UTC.
int64_t NowSeconds();
void SleepMilliseconds(int milliseconds);

// Advice for a large block of fresh memory about to be filled: back it with large pages
// where the system offers them, which makes its first touch several times cheaper.
// Only the whole pages inside [data, data + bytes) are advised; the contents are left
// as they are. Returns whether the advice was taken (false where the system has no
// such pages, e.g. on Windows without the lock-memory privilege).
bool AdviseLargePages(void* data, size_t bytes);

// A whole file mapped read-only into memory with its pages read in at once: how a host
// program reads a large file fastest (no copy into fresh memory). The library itself
// never reads its files so (a file cut short while mapped would fault its reader).
// Returns null on failure or for an empty file; *size receives the size. The view
// stays valid until UnmapFileView, also after the file is closed or removed.
const void* MapFileView(const std::string& path, size_t* size);
void UnmapFileView(const void* view, size_t size);

// Dynamic libraries. OpenLibrary returns null and fills `error` on failure.
void* OpenLibrary(const std::string& path, std::string* error);
void* FindSymbol(void* library, const char* name);
void CloseLibrary(void* library);
// Directory (with a trailing separator) of the module holding this code: the library
// when linked into it, the executable when linked statically. Empty if unknown.
std::string ThisModuleDirectory();
// File name of a shared library with the given base name ("thostmduserapi_se" gives
// "libthostmduserapi_se.so" on Linux and "thostmduserapi_se.dll" on Windows).
std::string SharedLibraryName(const std::string& base);
// The same without the POSIX "lib" prefix ("thostmduserapi_se.so"); equal on Windows.
std::string PlainSharedLibraryName(const std::string& base);

// Test seams: replace the answer of AskYesNo, the notice, the debug output, the sleep
// and the clock. An empty function restores the real behaviour.
struct Hooks {
  std::function<bool(const char* question, const char* caption)> ask_yes_no;
  std::function<void(const char* text, const char* caption)> show_notice;
  std::function<void(const char* text)> debug_output;
  std::function<void(int milliseconds)> sleep;
  std::function<int64_t()> system_time_100ns;
};
void SetHooks(Hooks hooks);
void ResetHooks();

}  // namespace torva::platform

#endif  // TORVA_PLATFORM_PLATFORM_H_
