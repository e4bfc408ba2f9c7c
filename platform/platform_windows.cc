// Windows implementation of the platform layer (ANSI functions: paths are narrow
// texts in the system's code page).
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <ctime>

#include "platform/platform.h"
#include "platform/platform_internal.h"

namespace torva::platform {
namespace {

// Says whether a byte opens a two-byte character in the system's code page. Page 936 goes to the
// platform layer's own GBK test, every other page to the Windows call, which finds no lead bytes
// in a single-byte page.
bool IsAnsiLeadByte(unsigned char c) {
  if (GetACP() == 936) return IsGbkLeadByte(c);
  return IsDBCSLeadByte(c) != 0;
}

}  // namespace

char PathSeparator() { return '\\'; }

bool IsPathSeparator(char c) { return c == '\\' || c == '/'; }

// The lead-byte test matters because the second byte of a GBK character can be 0x5C, the same
// value as a backslash; a plain byte search would split a path in the middle of such a character.
std::vector<size_t> SeparatorPositions(const std::string& path) {
  return SeparatorPositionsIn(path, /*backslash_too=*/true, &IsAnsiLeadByte);
}

MakeDirResult MakeDirectory(const std::string& path) {
  if (CreateDirectoryA(path.c_str(), nullptr)) return MakeDirResult::kCreated;
  // ERROR_ALREADY_EXISTS is also what a plain file of that name gives, so the path is looked at
  // again and only a directory counts as kExists. The error is read first, since IsDirectory makes
  // a system call that can replace it.
  if (GetLastError() == ERROR_ALREADY_EXISTS && IsDirectory(path)) return MakeDirResult::kExists;
  return MakeDirResult::kFailed;
}

bool IsDirectory(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool PathExists(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool RemoveFile(const std::string& path) { return DeleteFileA(path.c_str()) != 0; }

// Replaces an existing `to`. Without MOVEFILE_COPY_ALLOWED a move to another volume fails instead
// of turning into a copy and a delete.
bool MoveFileOver(const std::string& from, const std::string& to) {
  return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

bool MoveFileToNewName(const std::string& from, const std::string& to) {
  return MoveFileExA(from.c_str(), to.c_str(), 0) != 0;  // fails when `to` exists
}

// Overwrites or extends a file that must already exist; OPEN_EXISTING creates nothing. With size 0
// the loop is skipped and the result only tells whether the file could be opened and closed.
bool WriteFileAt(const std::string& path, int64_t offset, const void* data, size_t size) {
  HANDLE handle = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  const char* bytes = static_cast<const char*>(data);
  size_t done = 0;
  while (done < size) {
    const uint64_t position = static_cast<uint64_t>(offset) + done;
    // The handle is synchronous, so OVERLAPPED serves just to carry the position, split into two
    // halves: 0x100000010 becomes Offset 0x10 and OffsetHigh 1.
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(position & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(position >> 32);
    // WriteFile takes a 32-bit length, hence pieces of at most 1 GiB; 2.5 GiB goes out as 1, 1 and
    // 0.5 GiB.
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(size - done, 0x40000000u));
    DWORD written = 0;
    // A write that succeeds with 0 bytes would repeat forever, so it ends the loop too; `done`
    // then stays below `size` and the result is false.
    if (!WriteFile(handle, bytes + done, chunk, &written, &at) || written == 0) break;
    done += written;
  }
  const bool closed = CloseHandle(handle) != 0;
  return closed && done == size;
}

DeviceFlushResult FlushFileToDevice(const std::string& path) {
  DeviceFlushResult result;
  // FlushFileBuffers needs a handle with write access. Sharing covers reading only, so the open
  // fails while another handle has the file open for writing.
  HANDLE handle = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    result.stage = DeviceFlushResult::kOpenFailed;
    result.code = GetLastError();
    return result;
  }
  if (!FlushFileBuffers(handle)) {
    result.stage = DeviceFlushResult::kFlushFailed;
    // Read before CloseHandle, which may set an error code of its own.
    result.code = GetLastError();
  }
  CloseHandle(handle);
  return result;
}

bool GbkToUtf8(std::string_view gbk, std::string* utf8) {
  // Handled apart because MultiByteToWideChar treats a length of 0 as an error, and empty text
  // would be reported as a failed conversion.
  if (gbk.empty()) {
    utf8->clear();
    return true;
  }
  const int size = static_cast<int>(gbk.size());
  // Goes by way of UTF-16, with each conversion called twice: once for the length, once for the
  // text. Passing explicit lengths keeps terminators out of the counts. Bytes that are not valid
  // GBK give 0 here, and `utf8` is left as it was.
  const int wide_size =
      MultiByteToWideChar(936, MB_ERR_INVALID_CHARS, gbk.data(), size, nullptr, 0);
  if (wide_size <= 0) return false;
  std::wstring wide(static_cast<size_t>(wide_size), L'\0');
  MultiByteToWideChar(936, MB_ERR_INVALID_CHARS, gbk.data(), size, wide.data(), wide_size);
  const int out_size =
      WideCharToMultiByte(CP_UTF8, 0, wide.data(), wide_size, nullptr, 0, nullptr, nullptr);
  if (out_size <= 0) return false;
  utf8->assign(static_cast<size_t>(out_size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), wide_size, utf8->data(), out_size, nullptr,
                      nullptr);
  return true;
}

// Three ways to ask, in this order: the installed hook, a function exported by the host program, a
// message box. The first one present decides alone.
bool AskYesNo(const char* question, const char* caption) {
  Hooks hooks = CurrentHooks();
  if (hooks.ask_yes_no) return hooks.ask_yes_no(question, caption);
  using HostConfirm = int(__cdecl*)(const char*, const char*);
  // GetModuleHandleA(nullptr) is the executable of the process, not this library, so the symbol is
  // looked for among the program's own exports.
  auto confirm = reinterpret_cast<HostConfirm>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA(nullptr), kHostConfirmSymbol)));
  if (confirm != nullptr) return confirm(question, caption) != 0;
  return MessageBoxA(nullptr, question, caption, MB_YESNO | MB_ICONINFORMATION) == IDYES;
}

void ShowNotice(const char* text, const char* caption) {
  Hooks hooks = CurrentHooks();
  if (hooks.show_notice) return hooks.show_notice(text, caption);
  MessageBoxA(nullptr, text, caption, MB_OK);
}

void DebugOutput(const char* text) {
  Hooks hooks = CurrentHooks();
  if (hooks.debug_output) return hooks.debug_output(text);
  // Null becomes an empty text on this path only; a hook gets the pointer as it came.
  OutputDebugStringA(text ? text : "");
}

int64_t MakeLocalTime(int year, int month, int day, int hour, int minute, int second) {
  std::tm tm{};
  // std::tm counts years from 1900 and months from 0, so March 2024 is stored as 124 and 2.
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  // 0 has the fields read as standard time; a negative value would let the runtime decide about
  // daylight saving.
  tm.tm_isdst = 0;
  return static_cast<int64_t>(_mktime64(&tm));
}

bool LocalTimeOf(int64_t seconds, std::tm* out) {
  const __time64_t t = seconds;
  // Microsoft's function takes the result first and the time second, the reverse of the C11
  // localtime_s.
  return _localtime64_s(out, &t) == 0;
}

int64_t SystemTime100ns() {
  Hooks hooks = CurrentHooks();
  // A hook must use the same unit and origin, 100 ns steps since 1970, because NowSeconds divides
  // whatever comes back.
  if (hooks.system_time_100ns) return hooks.system_time_100ns();
  FILETIME ft;
  GetSystemTimeAsFileTime(&ft);
  // FILETIME holds two 32-bit halves; the union joins them into one 64-bit count. A count of
  // 116444736010000000 leaves 10000000 after the subtraction, which NowSeconds turns into 1.
  ULARGE_INTEGER value;
  value.LowPart = ft.dwLowDateTime;
  value.HighPart = ft.dwHighDateTime;
  constexpr int64_t kEpochDifference = 116444736000000000LL;  // 1601 to 1970
  return static_cast<int64_t>(value.QuadPart) - kEpochDifference;
}

int64_t NowSeconds() { return SystemTime100ns() / 10'000'000; }

void SleepMilliseconds(int milliseconds) {
  Hooks hooks = CurrentHooks();
  if (hooks.sleep) return hooks.sleep(milliseconds);
  Sleep(static_cast<DWORD>(milliseconds));
}

// Large pages on Windows need the lock-memory privilege and memory reserved for them at
// allocation; the runtime's heap offers neither.
bool AdviseLargePages(void*, size_t) { return false; }

// Maps the whole file for reading. Null with size 0 stands for an empty file as well as for a
// failure, so the caller cannot tell them apart. A view that is returned must go back through
// UnmapFileView.
const void* MapFileView(const std::string& path, size_t* size) {
  *size = 0;
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE |
                            FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                            nullptr);
  if (file == INVALID_HANDLE_VALUE) return nullptr;
  LARGE_INTEGER length{};
  const void* view = nullptr;
  // A file of length 0 cannot be mapped, and in a 32-bit process a length above SIZE_MAX would not
  // fit the result.
  if (GetFileSizeEx(file, &length) && length.QuadPart > 0 &&
      static_cast<uint64_t>(length.QuadPart) <= SIZE_MAX) {
    HANDLE mapping = CreateFileMappingA(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
    if (mapping != nullptr) {
      view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
      CloseHandle(mapping);  // the view keeps the mapping
    }
  }
  // The view also outlives the file handle, so nothing but the view is left to release.
  CloseHandle(file);
  if (view != nullptr) *size = static_cast<size_t>(length.QuadPart);
  return view;
}

// The address must be the one MapFileView returned; Windows finds the extent from it, so the size
// is not needed.
void UnmapFileView(const void* view, size_t) {
  if (view != nullptr) UnmapViewOfFile(view);
}

void* OpenLibrary(const std::string& path, std::string* error) {
  HMODULE module = LoadLibraryA(path.c_str());
  if (module == nullptr && error != nullptr) {
    *error = "LoadLibrary error " + std::to_string(GetLastError());
  }
  return reinterpret_cast<void*>(module);
}

void* FindSymbol(void* library, const char* name) {
  if (library == nullptr) return nullptr;
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void CloseLibrary(void* library) {
  if (library) FreeLibrary(static_cast<HMODULE>(library));
}

std::string ThisModuleDirectory() {
  HMODULE module = nullptr;
  // Finds the module that contains this very function, which in a DLL is the DLL and not the
  // program. The reference count stays unchanged, so there is no handle to free.
  if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                              GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          reinterpret_cast<LPCSTR>(&ThisModuleDirectory), &module)) {
    return {};
  }
  char buffer[MAX_PATH] = {};
  const DWORD n = GetModuleFileNameA(module, buffer, MAX_PATH);
  // A result of MAX_PATH means the name was cut off; no directory is returned rather than a wrong
  // one.
  if (n == 0 || n >= MAX_PATH) return {};
  std::string file(buffer, n);
  const size_t slash = file.find_last_of("\\/");
  // The separator is kept, so a file name can be appended directly: C:\app\x.dll gives C:\app\.
  return slash == std::string::npos ? std::string() : file.substr(0, slash + 1);
}

std::string SharedLibraryName(const std::string& base) { return base + ".dll"; }

std::string PlainSharedLibraryName(const std::string& base) { return base + ".dll"; }

}  // namespace torva::platform
