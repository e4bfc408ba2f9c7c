// Windows side of the tool's OS seam: LoadLibraryA, code-page conversions, the console.
#include <windows.h>
#include <io.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "tools/torva/confirm.h"
#include "tools/torva/host_os.h"

// The library asks its host before it exports bars (GetTDXKlines): found with
// GetProcAddress on the executable.
extern "C" __declspec(dllexport) int TorvaConfirm(const char* question, const char* caption) {
  return torva::tool::AnswerConfirmation(question, caption) ? 1 : 0;
}

namespace torva::tool {
namespace {

constexpr UINT kGbkCodePage = 936;

std::wstring ToWide(UINT code_page, std::string_view in) {
  if (in.empty()) return {};
  const int n = MultiByteToWideChar(code_page, 0, in.data(), static_cast<int>(in.size()),
                                    nullptr, 0);
  if (n <= 0) return {};
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(code_page, 0, in.data(), static_cast<int>(in.size()), wide.data(), n);
  return wide;
}

std::string FromWide(UINT code_page, const std::wstring& wide) {
  if (wide.empty()) return {};
  const int n = WideCharToMultiByte(code_page, 0, wide.data(), static_cast<int>(wide.size()),
                                    nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(code_page, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n,
                      nullptr, nullptr);
  return out;
}

}  // namespace

void* OpenSharedLibrary(const std::string& path, std::string* error) {
  HMODULE library = LoadLibraryA(path.c_str());
  if (library == nullptr && error != nullptr) {
    *error = "LoadLibrary failed, error " + std::to_string(GetLastError());
  }
  return reinterpret_cast<void*>(library);
}

void* FindLibraryExport(void* library, const std::string& name, int argument_bytes) {
  HMODULE module = reinterpret_cast<HMODULE>(library);
  // stdcall exports of a 32-bit DLL carry "_Name@bytes"; a 64-bit one the plain name.
  const std::string decorated = "_" + name + "@" + std::to_string(argument_bytes);
  FARPROC symbol = GetProcAddress(module, decorated.c_str());
  if (symbol == nullptr) symbol = GetProcAddress(module, name.c_str());
  return reinterpret_cast<void*>(symbol);
}

void CloseSharedLibrary(void* library) {
  if (library != nullptr) FreeLibrary(reinterpret_cast<HMODULE>(library));
}

std::string SharedLibraryFileName(const std::string& base) { return base + ".dll"; }

std::string ExecutableDirectory() {
  char path[MAX_PATH];
  const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return {};
  std::string full(path, n);
  const size_t slash = full.find_last_of("\\/");
  return slash == std::string::npos ? std::string() : full.substr(0, slash + 1);
}

char PathSeparatorChar() { return '\\'; }
bool IsWindowsHost() { return true; }

std::string GbkToUtf8(std::string_view gbk) {
  return FromWide(CP_UTF8, ToWide(kGbkCodePage, gbk));
}

void PrepareConsole() {
  SetConsoleOutputCP(CP_UTF8);
  SetConsoleCP(CP_UTF8);
}

void SetProcessTimeZone(const std::string& zone) {
  // The library shares this C runtime, so its conversions follow the same zone.
  _putenv_s("TZ", zone.c_str());
  _tzset();
}

namespace {

// A console, not merely a character device: _isatty also says yes for NUL.
bool IsConsole(DWORD which) {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(which), &mode) != 0;
}

}  // namespace

bool StandardErrorIsTerminal() { return IsConsole(STD_ERROR_HANDLE); }
bool StandardInputIsTerminal() { return IsConsole(STD_INPUT_HANDLE); }

}  // namespace torva::tool
