// The torva tool's one seam to the operating system: loading the library, console
// text and the executable's location. host_os_posix.cc and host_os_windows.cc are the
// two implementations; no other file of the tool tests the platform.
//
// Threads: every function may be called from any thread.
#ifndef TORVA_TOOLS_TORVA_HOST_OS_H_
#define TORVA_TOOLS_TORVA_HOST_OS_H_

#include <string>
#include <string_view>

namespace torva::tool {

// Loads a shared library by path. Null with `error` filled on failure.
void* OpenSharedLibrary(const std::string& path, std::string* error);
// Address of an export of the torva_ctp library, by its undecorated name and the bytes
// of arguments it takes (32-bit Windows decorates stdcall exports as "_Name@bytes").
void* FindLibraryExport(void* library, const std::string& name, int argument_bytes);
void CloseSharedLibrary(void* library);
// File name of a shared library: "libNAME.so" on Linux, "NAME.dll" on Windows.
std::string SharedLibraryFileName(const std::string& base);
// Directory of the running executable, with a trailing separator; empty if unknown.
std::string ExecutableDirectory();
// The native path separator.
char PathSeparatorChar();
bool IsWindowsHost();

// Converts GBK (code page 936) bytes to UTF-8. Bytes that are not valid GBK come out
// as U+FFFD; never throws for bad input.
std::string GbkToUtf8(std::string_view gbk);
// Makes the console show UTF-8 output (Windows console code page); no-op elsewhere.
void PrepareConsole();
// Sets TZ for the whole process and makes the C runtime read it again.
void SetProcessTimeZone(const std::string& zone);
// True when standard error is an interactive terminal (for the live status line).
bool StandardErrorIsTerminal();
// True when standard input is an interactive terminal (for questions).
bool StandardInputIsTerminal();

}  // namespace torva::tool

#endif  // TORVA_TOOLS_TORVA_HOST_OS_H_
