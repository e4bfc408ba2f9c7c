#include "core/file_io.h"

#include <new>

#include "core/undoable_overwrite.h"
#include "platform/platform.h"

namespace torva {
namespace {

class SystemFile final : public File {
 public:
  SystemFile(std::string path, platform::NativeFile handle)
      : File(std::move(path)), handle_(handle) {}
  ~SystemFile() override {
    if (handle_ != platform::kInvalidNativeFile) platform::CloseNativeFile(handle_, nullptr);
  }

  bool ReadAt(int64_t offset, void* data, size_t size, size_t* done) override {
    *done = 0;
    if (!Usable()) return false;
    // The system may hand over less than asked before the end; keep reading until the
    // end of the file (a read of 0 bytes).
    auto* bytes = static_cast<char*>(data);
    while (*done < size) {
      size_t got = 0;
      if (!platform::ReadNativeFile(handle_, offset + static_cast<int64_t>(*done), bytes + *done,
                                    size - *done, &got, &error_)) {
        return false;
      }
      if (got == 0) break;
      *done += got;
    }
    return true;
  }

  bool WriteAt(int64_t offset, const void* data, size_t size) override {
    if (!Usable()) return false;
    const auto* bytes = static_cast<const char*>(data);
    size_t written = 0;
    while (written < size) {
      size_t put = 0;
      if (!platform::WriteNativeFile(handle_, offset + static_cast<int64_t>(written),
                                     bytes + written, size - written, &put, &error_)) {
        return false;
      }
      if (put == 0) {
        error_ = FileError{FileErrorKind::kNoSpace, 0};
        return false;
      }
      written += put;
    }
    return true;
  }

  bool Size(int64_t* size) override {
    return Usable() && platform::NativeFileSize(handle_, size, &error_);
  }
  bool Truncate(int64_t size) override {
    return Usable() && platform::TruncateNativeFile(handle_, size, &error_);
  }
  bool Sync() override { return Usable() && platform::SyncNativeFile(handle_, &error_); }
  bool Close() override {
    if (!Usable()) return false;
    const platform::NativeFile handle = handle_;
    handle_ = platform::kInvalidNativeFile;
    return platform::CloseNativeFile(handle, &error_);
  }

 private:
  bool Usable() {
    if (handle_ != platform::kInvalidNativeFile) return true;
    error_ = FileError{FileErrorKind::kOther, 0};
    return false;
  }

  platform::NativeFile handle_;
};

class SystemFileSystem final : public FileSystem {
 public:
  std::unique_ptr<File> Open(const std::string& path, OpenMode mode, FileError* error) override {
    const platform::NativeFile handle =
        platform::OpenNativeFile(path, static_cast<platform::NativeOpenMode>(mode), error);
    if (handle == platform::kInvalidNativeFile) return nullptr;
    return std::make_unique<SystemFile>(path, handle);
  }
  bool Rename(const std::string& from, const std::string& to, FileError* error) override {
    return platform::RenameFileOver(from, to, error);
  }
  bool RenameToNewName(const std::string& from, const std::string& to) override {
    return platform::MoveFileToNewName(from, to);
  }
  bool Remove(const std::string& path, FileError* error) override {
    return platform::RemoveFileAt(path, error);
  }
  bool Exists(const std::string& path) override { return platform::PathExists(path); }
  bool IsDirectory(const std::string& path) override { return platform::IsDirectory(path); }
  bool CreateDirectories(const std::string& path) override {
    return platform::IsDirectory(path) || platform::CreateDirectoryChain(path);
  }
};

static_assert(static_cast<int>(OpenMode::kRead) ==
                      static_cast<int>(platform::NativeOpenMode::kRead) &&
                  static_cast<int>(OpenMode::kReadWrite) ==
                      static_cast<int>(platform::NativeOpenMode::kReadWrite) &&
                  static_cast<int>(OpenMode::kCreate) ==
                      static_cast<int>(platform::NativeOpenMode::kCreate) &&
                  static_cast<int>(OpenMode::kCreateEmpty) ==
                      static_cast<int>(platform::NativeOpenMode::kCreateEmpty),
              "open modes map one to one");

}  // namespace

bool File::ReadExactly(int64_t offset, void* data, size_t size) {
  size_t done = 0;
  return ReadAt(offset, data, size, &done) && done == size;
}

bool File::ReadToEnd(int64_t offset, std::string* content) {
  content->clear();
  int64_t size = 0;
  if (!Size(&size)) return false;
  if (size <= offset) return true;
  content->resize(static_cast<size_t>(size - offset));
  size_t done = 0;
  if (!ReadAt(offset, content->data(), content->size(), &done)) return false;
  content->resize(done);
  return true;
}

bool FileSystem::RenameToNewName(const std::string& from, const std::string& to) {
  return !Exists(to) && Rename(from, to);
}

bool FileSystem::ReadWholeFile(const std::string& path, std::string* content) {
  std::unique_ptr<File> file = Open(path, OpenMode::kRead);
  return file != nullptr && file->ReadToEnd(0, content);
}

FileSystem& DefaultFileSystem() {
  // Built in static storage and never destroyed: stores that outlive static destruction
  // (a handler released at exit) still reach it, and a library unloaded with dlclose
  // leaves no heap block behind.
  alignas(SystemFileSystem) static unsigned char storage[sizeof(SystemFileSystem)];
  static SystemFileSystem* const files = new (storage) SystemFileSystem();
  return *files;
}

bool ReplaceFileContent(FileSystem& files, const std::string& path, const std::string& text,
                        bool* in_place) {
  if (in_place != nullptr) *in_place = false;
  const std::string temporary = path + ".tmp";
  std::unique_ptr<File> side = files.Open(temporary, OpenMode::kCreateEmpty);
  if (side == nullptr) return false;
  bool written = side->WriteAt(0, text.data(), text.size());
  written = side->Close() && written;
  FileError rename_error;
  if (written && files.Rename(temporary, path, &rename_error)) return true;
  files.Remove(temporary);
  // Only a file that may not be replaced (held open elsewhere) is written over in
  // place; a side file that could not be written, or a rename that failed for another
  // reason, says the disk itself is failing, and writing over the file then could leave
  // it torn.
  if (!written || (rename_error.kind != FileErrorKind::kSharingViolation &&
                   rename_error.kind != FileErrorKind::kAccessDenied)) {
    return false;
  }
  if (in_place != nullptr) *in_place = true;
  // Only a file that exists can be held open by someone else; a missing one is not made
  // here (an empty file left by a failed write would read as a damaged document). The
  // old content is saved first, so a write cut short leaves nothing half done.
  std::unique_ptr<File> file = files.Open(path, OpenMode::kReadWrite);
  std::string old_content;
  if (file == nullptr || !file->ReadToEnd(0, &old_content)) return false;
  return OverwriteWithUndo(files, *file, path, 0, old_content, text);
}

}  // namespace torva
