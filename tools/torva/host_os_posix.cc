// POSIX side of the tool's OS seam: dlopen, glibc iconv, /proc/self/exe.
#include <dlfcn.h>
#include <iconv.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>

#include "tools/torva/confirm.h"
#include "tools/torva/host_os.h"

// The library asks its host before it exports bars (GetTDXKlines): found with dlsym in
// the executable, which is linked with its symbols exported.
extern "C" __attribute__((visibility("default"))) int TorvaConfirm(const char* question,
                                                                   const char* caption) {
  return torva::tool::AnswerConfirmation(question, caption) ? 1 : 0;
}

namespace torva::tool {
namespace {

// Converts with iconv; an invalid or incomplete sequence becomes `replacement` and the
// conversion goes on one byte later.
std::string Convert(const char* to, const char* from, std::string_view in,
                    std::string_view replacement) {
  iconv_t cd = ::iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::string(in);
  std::string out;
  out.reserve(in.size() * 3 / 2 + 4);
  char* src = const_cast<char*>(in.data());
  size_t src_left = in.size();
  char buffer[256];
  while (src_left > 0) {
    char* dst = buffer;
    size_t dst_left = sizeof(buffer);
    const size_t r = ::iconv(cd, &src, &src_left, &dst, &dst_left);
    out.append(buffer, sizeof(buffer) - dst_left);
    if (r == static_cast<size_t>(-1) && errno != E2BIG) {
      out.append(replacement);
      ++src;
      --src_left;
    }
  }
  ::iconv_close(cd);
  return out;
}

}  // namespace

void* OpenSharedLibrary(const std::string& path, std::string* error) {
  // Never unmapped, even once closed: the tool loads its library once and exits soon after
  // closing it, and the leak check that runs at exit in an AddressSanitizer build walks
  // every thread's storage of every module, the unloaded one included.
  void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (library == nullptr && error != nullptr) {
    const char* reason = ::dlerror();
    *error = reason != nullptr ? reason : "dlopen failed";
  }
  return library;
}

void* FindLibraryExport(void* library, const std::string& name, int /*argument_bytes*/) {
  return ::dlsym(library, name.c_str());
}

void CloseSharedLibrary(void* library) {
  if (library != nullptr) ::dlclose(library);
}

std::string SharedLibraryFileName(const std::string& base) { return "lib" + base + ".so"; }

std::string ExecutableDirectory() {
  char path[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof(path) - 1);
  if (n <= 0) return {};
  std::string full(path, static_cast<size_t>(n));
  const size_t slash = full.rfind('/');
  return slash == std::string::npos ? std::string() : full.substr(0, slash + 1);
}

char PathSeparatorChar() { return '/'; }
bool IsWindowsHost() { return false; }

std::string GbkToUtf8(std::string_view gbk) {
  return Convert("UTF-8", "GBK", gbk, "\xEF\xBF\xBD");
}

void PrepareConsole() {}

void SetProcessTimeZone(const std::string& zone) {
  ::setenv("TZ", zone.c_str(), 1);
  ::tzset();
}

bool StandardErrorIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }
bool StandardInputIsTerminal() { return ::isatty(STDIN_FILENO) == 1; }

}  // namespace torva::tool
