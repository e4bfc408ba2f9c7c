/*
 * Maps an instrument, trading day and mode to a tick file's path, and maps a file name back to its
 * instrument and day. Building checks the parts, joins the directories, creates them when writing,
 * then adds the file name. Both directions must agree on the name's form, instrument, underscore,
 * day, extension, because a new binary header is filled from the name.
 */
#include "ticks/tick_path.h"

#include "platform/platform.h"
#include "core/messages.h"
#include "core/instrument_id.h"
#include "ticks/tick_file_format.h"

namespace torva {
namespace {

bool EndsWithSeparator(const std::string& path) {
  if (path.empty()) return false;
  const auto positions = platform::SeparatorPositions(path);
  return !positions.empty() && positions.back() == path.size() - 1;
}

void AppendComponent(std::string* path, std::string_view component) {
  // An empty path gets no separator, so an empty data path yields a relative path and not one at
  // the root.
  if (!path->empty() && !EndsWithSeparator(*path)) path->push_back(platform::PathSeparator());
  path->append(component);
}

// Mode 2 with rb2510 and 20250801 gives TickBinary, rb2510, then rb2510_20250801.tick below the
// data path. `path` is set only on success.
Status BuildPath(const std::string& data_path, std::string_view instrument,
                 std::string_view trading_day, int32_t mode, std::string* path, PathUse use,
                 FileSystem& files) {
  if (instrument.empty() || trading_day.empty()) {
    return Status::InvalidArgument(msg::kTickPathArgsEmpty);
  }
  // Both texts become parts of the path, so they are checked before anything is joined or created
  // on disk.
  if (!IsSafeInstrumentId(instrument)) {
    return Status::InvalidArgument(UnsafeInstrumentIdText(instrument));
  }
  if (!IsSafeInstrumentId(trading_day)) {
    return Status::InvalidArgument(UnsafeInstrumentIdText(trading_day));
  }
  if (!IsTickFileMode(mode)) {
    return Status::InvalidArgument(std::string(msg::kBarInvalidFormPrefix) + std::to_string(mode));
  }
  std::string directory = data_path;
  AppendComponent(&directory, TickModeDirectory(mode));
  AppendComponent(&directory, instrument);
  // A reader must not leave empty directories behind for instruments that have no ticks.
  if (use == PathUse::kWrite && !files.CreateDirectories(directory)) {
    return Status::IoError(msg::kTickDirCreateFailedPrefix + directory);
  }
  std::string full = directory;
  std::string name(instrument);
  name.push_back('_');
  name.append(trading_day);
  name.append(TickModeExtension(mode));
  AppendComponent(&full, name);
  if (full.size() > kMaxTickPathBytes)
    return Status::InvalidArgument(msg::kTickPathTooLongPrefix + full);
  *path = std::move(full);
  return Status::Ok();
}

}  // namespace

InstrumentDay SplitAtLastUnderscore(std::string_view text) {
  const size_t underscore = text.rfind('_');
  // Without an underscore the whole text is the instrument and the day is empty.
  if (underscore == std::string_view::npos) return {std::string(text), std::string()};
  return {std::string(text.substr(0, underscore)), std::string(text.substr(underscore + 1))};
}

InstrumentDay InstrumentDayOfFile(const std::string& path) {
  const auto separators = platform::SeparatorPositions(path);
  std::string_view name(path);
  if (!separators.empty()) name.remove_prefix(separators.back() + 1);
  // Searched after the directories are removed, so a dot in a directory name can't cut the path.
  // Only the last dot counts: a.b_20250801.tick keeps a.b as its instrument.
  const size_t dot = name.rfind('.');
  if (dot != std::string_view::npos) name = name.substr(0, dot);
  return SplitAtLastUnderscore(name);
}

std::string_view TickModeDirectory(int32_t mode) {
  switch (mode) {
    case kTickModeBinary: return "TickBinary";
    case kTickModeXml: return "TickXML";
    case kTickModeJson: return "TickJSON";
    // BuildPath rejects other modes before it asks, so an empty name never enters a path there.
    default: return {};
  }
}

std::string_view TickModeExtension(int32_t mode) {
  switch (mode) {
    case kTickModeBinary: return ".tick";
    case kTickModeXml: return ".xml";
    case kTickModeJson: return ".json";
    default: return {};
  }
}

Status BuildTickFilePath(const std::string& data_path, std::string_view instrument,
                         std::string_view trading_day, int32_t mode, const HostLink& host,
                         std::string* path, PathUse use, FileSystem& files) {
  Status status = BuildPath(data_path, instrument, trading_day, mode, path, use, files);
  // The one place where a failed build is reported; the caller also gets the status.
  if (!status.ok()) host.ReportMessage(msg::kTickPathBuildFailedPrefix + status.text());
  return status;
}

}  // namespace torva
