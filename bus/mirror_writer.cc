/*
 * Puts records at their place in tick and bar files and makes them durable on request. Apply finds
 * or opens the file, derives the offset from the record's seq, and writes only bytes that differ;
 * Sync then writes the pending tick headers and flushes the changed files. Open files are kept in
 * files_, with use_order_ listing their names from most to least recently used. Two flags carry
 * state from Apply to Sync: header_pending for a header that lags behind the records, unsynced for
 * bytes not yet flushed. A record counts as durable only after Sync has returned true with
 * to_device_ set.
 */
#include "bus/mirror_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

namespace torva::bus {
namespace {

namespace fs = std::filesystem;

// Reads errno, so it must run before close or any other call that can change it.
std::string SystemError(const std::string& what, const std::string& path) {
  return what + " " + path + ": " + std::strerror(errno);
}

// Goes on after short reads and signals; reaching the end of the file before `size` bytes counts
// as failure.
bool ReadAt(int fd, std::string* out, size_t size, uint64_t offset) {
  out->assign(size, '\0');
  size_t done = 0;
  while (done < size) {
    const ssize_t got = pread(fd, out->data() + done, size - done,
                              static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    done += static_cast<size_t>(got);
  }
  return true;
}

bool WriteAt(int fd, std::string_view bytes, uint64_t offset) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t put = pwrite(fd, bytes.data() + done, bytes.size() - done,
                               static_cast<off_t>(offset + done));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    done += static_cast<size_t>(put);
  }
  return true;
}

}  // namespace

MirrorWriter::MirrorWriter(std::string data_dir, bool to_device)
    : data_dir_(std::move(data_dir)), to_device_(to_device) {}

MirrorWriter::~MirrorWriter() {
  for (auto& [relative, file] : files_) close(file.fd);
}

// Skips files with changes still to be flushed, because closing one would take it out of Sync's
// reach. When every file has some, none is closed and the number open grows past kOpenFiles.
void MirrorWriter::CloseLeastUsed() {
  for (auto it = use_order_.rbegin(); it != use_order_.rend(); ++it) {
    auto found = files_.find(*it);
    if (found->second.unsynced || found->second.header_pending) continue;
    close(found->second.fd);
    // next(it).base() is the forward iterator to the element that `it` refers to.
    use_order_.erase(std::next(it).base());
    files_.erase(found);
    return;
  }
}

MirrorWriter::OpenFile* MirrorWriter::Open(const BusRecord& record, std::string* error) {
  auto found = files_.find(record.file);
  if (found != files_.end()) {
    use_order_.splice(use_order_.begin(), use_order_, found->second.use);
    return &found->second;
  }
  if (files_.size() >= kOpenFiles) CloseLeastUsed();
  const fs::path path = fs::path(data_dir_) / fs::path(record.file);
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    *error = SystemError("cannot open", path.string());
    return nullptr;
  }
  OpenFile file;
  file.fd = fd;
  file.tick = record.kind == RecordKind::kTick;
  struct stat info {};
  if (fstat(fd, &info) != 0) {
    *error = SystemError("cannot measure", path.string());
    close(fd);
    return nullptr;
  }
  const auto size = static_cast<uint64_t>(info.st_size);
  if (!file.tick) {
    // The division drops a torn tail: 160 bytes are two whole records, and the next one goes to
    // offset 128, over the rest.
    file.records = size / kBarRecordSize;
  } else if (size == 0) {
    // A new file gets its header before any record, so that a mirror stopped at any
    // moment leaves a file it recognises when it comes back.
    const std::string header =
        TickFileHeaderFor(path.filename().string(), 0, record.write_time);
    if (!WriteAt(fd, header, 0)) {
      *error = SystemError("cannot write the header of", path.string());
      close(fd);
      return nullptr;
    }
    file.write_time = record.write_time;
  } else {
    std::string header;
    int32_t count = 0;
    if (!ReadAt(fd, &header, kTickHeaderSize, 0) ||
        !ReadTickFileHeader(header, &count, &file.write_time) || count < 0) {
      *error = path.string() + " is not a binary tick file; the mirror leaves it alone";
      close(fd);
      return nullptr;
    }
    // A file cut after its last header holds fewer records than that header counts.
    const uint64_t held = (size - std::min<uint64_t>(size, kTickHeaderSize)) / kTickRecordSize;
    // With a count of 10 and room for 7, the file has 7 records and its header is due for
    // rewriting at the next Sync. Bytes beyond the count are not taken as records.
    file.records = std::min(static_cast<uint64_t>(count), held);
    file.header_pending = file.records != static_cast<uint64_t>(count);
  }
  use_order_.push_front(record.file);
  file.use = use_order_.begin();
  return &files_.emplace(record.file, file).first->second;
}

MirrorWriter::Outcome MirrorWriter::Apply(const BusRecord& record, bool may_cut,
                                          std::string* error) {
  OpenFile* file = Open(record, error);
  if (file == nullptr) return Outcome::kFailed;
  const size_t size = record.bytes.size();
  const uint64_t offset = (file->tick ? kTickHeaderSize : 0) + record.seq * size;
  bool fills_gap = false;
  if (record.seq < file->records) {
    std::string present;
    if (ReadAt(file->fd, &present, size, offset)) {
      if (present == record.bytes) {
        // The file's last record again, read with a later header: the header follows.
        if (file->tick && record.seq + 1 == file->records && record.write_time != file->write_time) {
          file->write_time = record.write_time;
          file->header_pending = true;
        }
        return Outcome::kAlreadyPresent;
      }
      // Zero bytes are a gap left by a record that arrived late, never a record.
      fills_gap = present.find_first_not_of('\0') == std::string::npos;
    }
    // Different bytes at a known tick position mean the file was made anew. Suppose old record 0
    // is acknowledged and old record 1 is not: after a cut to new record 0 and a restart, old
    // record 1 would come again, be written behind it and stay, since new record 0 is then already
    // present. Bars are rewritten in place without this wait.
    if (file->tick && !fills_gap && !may_cut) return Outcome::kHeldBack;
  }
  if (!WriteAt(file->fd, record.bytes, offset)) {
    *error = SystemError("cannot write", record.file);
    return Outcome::kFailed;
  }
  // Writing past the end leaves zero bytes for the missing records; the check above recognises
  // them when the late record comes.
  if (record.seq > file->records) ++gaps_;
  file->unsynced = true;
  if (file->tick) {
    // The record count and the header stay as they are, and nothing is cut: later records already
    // follow this one.
    if (fills_gap) {
      file->unsynced = true;
      return Outcome::kWritten;
    }
    // New record 0 over a file of two cuts it to 170 + 102 = 272 bytes.
    if (record.seq + 1 < file->records &&
        ftruncate(file->fd, static_cast<off_t>(offset + size)) != 0) {
      *error = SystemError("cannot cut", record.file);
      return Outcome::kFailed;
    }
    file->records = record.seq + 1;
    file->write_time = record.write_time;
    file->header_pending = true;
  } else if (record.seq >= file->records) {
    file->records = record.seq + 1;
  }
  return Outcome::kWritten;
}

bool MirrorWriter::WriteHeader(const std::string& relative, OpenFile& file, std::string* error) {
  if (!file.header_pending) return true;
  const std::string name = fs::path(relative).filename().string();
  const std::string header =
      TickFileHeaderFor(name, static_cast<int32_t>(file.records), file.write_time);
  if (!WriteAt(file.fd, header, 0)) {
    *error = SystemError("cannot write the header of", relative);
    return false;
  }
  file.header_pending = false;
  // The header has to be flushed too, even if no record changed.
  file.unsynced = true;
  return true;
}

bool MirrorWriter::Sync(std::string* error) {
  std::vector<std::pair<const std::string*, OpenFile*>> pending;
  for (auto& [relative, file] : files_) {
    if (!WriteHeader(relative, file, error)) return false;
    if (file.unsynced) pending.emplace_back(&relative, &file);
  }
  if (!to_device_) {
    for (auto& [relative, file] : pending) file->unsynced = false;
    return true;
  }
  // The device flushes run side by side: the file system commits them together, where
  // one after the other each would wait for a commit of its own.
  const size_t workers = std::min<size_t>(kSyncThreads, pending.size());
  std::vector<int> results(pending.size(), 0);
  std::vector<std::thread> threads;
  for (size_t w = 0; w < workers; ++w) {
    threads.emplace_back([&, w] {
      // Each worker strides through the list from its own start, so every result has one writer
      // and no lock is needed.
      for (size_t i = w; i < pending.size(); i += workers) {
        results[i] = fdatasync(pending[i].second->fd) == 0 ? 0 : errno;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (size_t i = 0; i < pending.size(); ++i) {
    if (results[i] != 0) {
      // errno belongs to each thread, so the worker's saved value is put back here for
      // SystemError.
      errno = results[i];
      *error = SystemError("cannot sync", *pending[i].first);
      return false;
    }
    pending[i].second->unsynced = false;
  }
  return true;
}

}  // namespace torva::bus
