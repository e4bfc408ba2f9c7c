// POSIX implementation of the platform layer.
#include <dlfcn.h>
#include <iconv.h>
#include <limits.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <thread>

#include "platform/platform.h"
#include "platform/platform_internal.h"

namespace torva::platform {

char PathSeparator() { return '/'; }

bool IsPathSeparator(char c) { return c == '/'; }

// Scans plain bytes, with no lead-byte test. A GBK trail byte starts at 0x40, so it can't equal
// '/' (0x2F).
std::vector<size_t> SeparatorPositions(const std::string& path) {
  return SeparatorPositionsIn(path, /*backslash_too=*/false, nullptr);
}

// Creates first and looks afterwards, so a directory made by another process in the meantime still
// counts as kExists. EEXIST is also returned when a plain file has the name, hence the IsDirectory
// check.
MakeDirResult MakeDirectory(const std::string& path) {
  if (::mkdir(path.c_str(), 0777) == 0) return MakeDirResult::kCreated;
  if (errno == EEXIST && IsDirectory(path)) return MakeDirResult::kExists;
  return MakeDirResult::kFailed;
}

bool IsDirectory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// stat follows symbolic links, so a link whose target is missing counts as not existing.
bool PathExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

bool RemoveFile(const std::string& path) { return ::unlink(path.c_str()) == 0; }

bool MoveFileOver(const std::string& from, const std::string& to) {
  return std::rename(from.c_str(), to.c_str()) == 0;
}

// Both names exist for a moment between link and unlink. If `from` can't be removed, the new name
// is taken away again, so a false result leaves the file under its old name.
bool MoveFileToNewName(const std::string& from, const std::string& to) {
  // A hard link is made only where no `to` exists, atomically; then `from` goes.
  if (::link(from.c_str(), to.c_str()) == 0) {
    if (::unlink(from.c_str()) == 0) return true;
    ::unlink(to.c_str());  // `from` stays the one name
    return false;
  }
  if (errno == EEXIST) return false;
  // File systems without hard links: the check and the rename are two steps.
  return !PathExists(to) && std::rename(from.c_str(), to.c_str()) == 0;
}

// O_CREAT is left out on purpose, so a missing file fails. Each turn goes on from the bytes
// already accepted: after 3 of 10 bytes at offset 100, the next call writes 7 at 103. A size of 0
// writes nothing and succeeds if the file opens and closes.
bool WriteFileAt(const std::string& path, int64_t offset, const void* data, size_t size) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const char* bytes = static_cast<const char*>(data);
  size_t done = 0;
  while (done < size) {
    const ssize_t written = ::pwrite(fd, bytes + done, size - done, static_cast<off_t>(offset) +
                                                                        static_cast<off_t>(done));
    if (written < 0 && errno == EINTR) continue;
    // A result of 0 also ends the loop, which could otherwise spin without progress; `done` then
    // stays below `size` and the function returns false.
    if (written <= 0) break;
    done += static_cast<size_t>(written);
  }
  const bool closed = ::close(fd) == 0;
  return closed && done == size;
}

DeviceFlushResult FlushFileToDevice(const std::string& path) {
  DeviceFlushResult result;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) {
    result.stage = DeviceFlushResult::kOpenFailed;
    result.code = static_cast<unsigned long>(errno);
    return result;
  }
  // errno is stored before the close below, which could overwrite it.
  if (::fsync(fd) != 0) {
    result.stage = DeviceFlushResult::kFlushFailed;
    result.code = static_cast<unsigned long>(errno);
  }
  ::close(fd);
  return result;
}

bool GbkToUtf8(std::string_view gbk, std::string* utf8) {
  iconv_t converter = ::iconv_open("UTF-8", "GBK");
  if (converter == reinterpret_cast<iconv_t>(-1)) return false;
  // iconv takes a pointer to non-const input, so it works on a copy.
  std::string in(gbk);
  // The worst case is 2 bytes growing to 3: two double-byte characters take 4 bytes in and at most
  // 6 out, and the buffer holds 4 * 3 / 2 + 4 = 10.
  std::string out(in.size() * 3 / 2 + 4, '\0');  // a GBK character takes 1-2 bytes, UTF-8 1-3
  char* in_at = in.data();
  size_t in_left = in.size();
  char* out_at = out.data();
  size_t out_left = out.size();
  const size_t result = ::iconv(converter, &in_at, &in_left, &out_at, &out_left);
  ::iconv_close(converter);
  // A lead byte at the end without its trail byte also makes iconv fail. `utf8` is written only
  // after this check, so it is unchanged on failure.
  if (result == static_cast<size_t>(-1) || in_left != 0) return false;
  out.resize(out.size() - out_left);
  *utf8 = std::move(out);
  return true;
}

// Tries three sources in order: the test hook, the host's exported function, the terminal. The
// host function is found only if the executable exports it to the dynamic symbol table (for
// example linked with -rdynamic).
bool AskYesNo(const char* question, const char* caption) {
  // CurrentHooks returns a copy taken under its lock, so the hook runs with the lock released and
  // may itself call SetHooks.
  Hooks hooks = CurrentHooks();
  if (hooks.ask_yes_no) return hooks.ask_yes_no(question, caption);
  using HostConfirm = int (*)(const char*, const char*);
  if (auto confirm = reinterpret_cast<HostConfirm>(::dlsym(RTLD_DEFAULT, kHostConfirmSymbol))) {
    return confirm(question, caption) != 0;
  }
  // Ask on the controlling terminal; without one the answer is No.
  const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  std::string prompt = std::string(caption ? caption : "") + "\n" + (question ? question : "") +
                       " [y/N] ";
  ssize_t ignored = ::write(fd, prompt.data(), prompt.size());
  (void)ignored;
  char answer[16] = {};
  const ssize_t n = ::read(fd, answer, sizeof(answer) - 1);
  ::close(fd);
  // Only the first character counts. A bare Enter, an end of input or a read error means No.
  return n > 0 && (answer[0] == 'y' || answer[0] == 'Y');
}

void ShowNotice(const char* text, const char* caption) {
  Hooks hooks = CurrentHooks();
  if (hooks.show_notice) return hooks.show_notice(text, caption);
  std::fprintf(stderr, "%s %s\n", caption ? caption : "", text ? text : "");
}

void DebugOutput(const char* text) {
  Hooks hooks = CurrentHooks();
  if (hooks.debug_output) return hooks.debug_output(text);
  std::fputs(text ? text : "", stderr);
}

// std::tm counts years from 1900 and months from 0, so August 2025 is stored as 125 and 7. mktime
// reads the parts in the process's time zone and normalises them.
int64_t MakeLocalTime(int year, int month, int day, int hour, int minute, int second) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  tm.tm_isdst = 0;
  const time_t t = std::mktime(&tm);
  return static_cast<int64_t>(t);
}

bool LocalTimeOf(int64_t seconds, std::tm* out) {
  const time_t t = static_cast<time_t>(seconds);
  return ::localtime_r(&t, out) != nullptr;
}

int64_t SystemTime100ns() {
  Hooks hooks = CurrentHooks();
  if (hooks.system_time_100ns) return hooks.system_time_100ns();
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  // One unit is 100 ns, so one second (1,000,000,000 ns) gives 10,000,000 units, the divisor used
  // in NowSeconds.
  return std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count() / 100;
}

// Built on SystemTime100ns, so the clock hook governs this function too.
int64_t NowSeconds() { return SystemTime100ns() / 10'000'000; }

void SleepMilliseconds(int milliseconds) {
  Hooks hooks = CurrentHooks();
  if (hooks.sleep) return hooks.sleep(milliseconds);
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

const void* MapFileView(const std::string& path, size_t* size) {
  *size = 0;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st {};
  void* view = MAP_FAILED;
  // mmap refuses a length of 0, so an empty file is turned away here along with directories and
  // devices.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    int flags = MAP_PRIVATE;
#ifdef MAP_POPULATE
    flags |= MAP_POPULATE;
#endif
    view = ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, flags, fd, 0);
  }
  ::close(fd);
  // mmap signals failure with MAP_FAILED, which is not null; callers are promised null. *size is
  // set only after this point, so it stays 0 on failure.
  if (view == MAP_FAILED) return nullptr;
  *size = static_cast<size_t>(st.st_size);
  return view;
}

void UnmapFileView(const void* view, size_t size) {
  if (view != nullptr) ::munmap(const_cast<void*>(view), size);
}

bool AdviseLargePages(void* data, size_t bytes) {
#ifdef MADV_HUGEPAGE
  const long page_size = sysconf(_SC_PAGESIZE);
  if (page_size <= 0 || data == nullptr) return false;
  const uintptr_t page = static_cast<uintptr_t>(page_size);
  const uintptr_t start = reinterpret_cast<uintptr_t>(data);
  if (bytes > UINTPTR_MAX - start) return false;
  // madvise needs a page-aligned start, so the range shrinks inwards to whole pages. With
  // 4096-byte pages, start 0x1001 and 0x3000 bytes, begin is 0x2000 and end is 0x4000: two pages.
  // A block that holds no whole page gives end <= begin.
  const uintptr_t begin = (start + page - 1) & ~(page - 1);
  const uintptr_t end = (start + bytes) & ~(page - 1);
  if (end <= begin) return false;
  return madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE) == 0;
#else
  (void)data;
  (void)bytes;
  return false;
#endif
}

void* OpenLibrary(const std::string& path, std::string* error) {
  // RTLD_NOW resolves the library's functions at load, so a missing one is reported here and not
  // at its first call. RTLD_LOCAL keeps its symbols out of the lookups of libraries loaded later.
  void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr && error != nullptr) {
    // dlerror clears its message when read, so it is called once and the text kept.
    const char* text = ::dlerror();
    *error = text ? text : "dlopen failed";
  }
  return library;
}

void* FindSymbol(void* library, const char* name) {
  return library ? ::dlsym(library, name) : nullptr;
}

void CloseLibrary(void* library) {
  if (library) ::dlclose(library);
}

namespace {

// The absolute path of the mapped file that holds `address`, from /proc/self/maps; empty
// when there is none (no /proc, or an anonymous mapping).
std::string MappedFileOf(const void* address) {
  std::FILE* maps = std::fopen("/proc/self/maps", "r");
  if (maps == nullptr) return {};
  const auto where = reinterpret_cast<uintptr_t>(address);
  std::string found;
  char line[PATH_MAX + 256];
  while (found.empty() && std::fgets(line, sizeof line, maps) != nullptr) {
    unsigned long low = 0, high = 0;
    int path_at = 0;
    // %n records where the path starts, so a path containing spaces is taken whole. If a line ends
    // early path_at stays 0, and the test for '/' below rejects it because the line starts with a
    // hex address. The upper address is exclusive.
    if (std::sscanf(line, "%lx-%lx %*s %*s %*s %*s %n", &low, &high, &path_at) < 2) continue;
    if (where < low || where >= high || line[path_at] != '/') continue;
    found = line + path_at;
    while (!found.empty() && (found.back() == '\n' || found.back() == '\r')) found.pop_back();
  }
  std::fclose(maps);
  return found;
}

}  // namespace

// Asks the loader which module contains this function's own address. If the name is relative and
// no mapped path is found, the relative directory is returned; a name without any slash gives an
// empty text.
std::string ThisModuleDirectory() {
  Dl_info info{};
  if (::dladdr(reinterpret_cast<void*>(&ThisModuleDirectory), &info) == 0 ||
      info.dli_fname == nullptr) {
    return {};
  }
  std::string file = info.dli_fname;
  // A module loaded by a relative name ("./libtorva_ctp.so", a program started as
  // "bin/host") would be looked for relative to the current directory, which the host
  // may have changed since: take the mapped file's absolute path instead.
  if (file.empty() || file[0] != '/') {
    const std::string mapped = MappedFileOf(reinterpret_cast<void*>(&ThisModuleDirectory));
    if (!mapped.empty()) file = mapped;
  }
  const size_t slash = file.rfind('/');
  return slash == std::string::npos ? std::string() : file.substr(0, slash + 1);
}

std::string SharedLibraryName(const std::string& base) { return "lib" + base + ".so"; }

std::string PlainSharedLibraryName(const std::string& base) { return base + ".so"; }

}  // namespace torva::platform
