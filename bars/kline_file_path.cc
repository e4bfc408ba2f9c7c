/*
 * Builds the path of a bar file as data path, form directory, period directory and file name. Form
 * and names are checked before the disk is touched, so a refused call creates no directory and
 * leaves `*path` as it was. Only a call for writing creates the directories.
 */
#include "bars/kline_file_path.h"

#include <cstdio>

#include "platform/platform.h"
#include "core/messages.h"
#include "core/instrument_id.h"

namespace torva {
namespace {

const char* FormDirectory(int32_t form) {
  switch (form) {
    case kBarFormBinary: return "KLineBinary";
    case kBarFormXml: return "KLineXML";
    case kBarFormJson: return "KLineJSON";
    default: return nullptr;
  }
}

bool EndsWithSeparator(const std::string& text) {
  if (text.empty()) return false;
  const std::vector<size_t> separators = platform::SeparatorPositions(text);
  return !separators.empty() && separators.back() == text.size() - 1;
}

}  // namespace

Status BuildKlineFilePath(std::string_view data_path, std::string_view instrument,
                          std::string_view period_id, int32_t form,
                          std::string_view trading_day, std::string* path, PathUse use,
                          FileSystem& files) {
  const char* form_directory = FormDirectory(form);
  if (form_directory == nullptr) {
    return Status::InvalidArgument(msg::kBarInvalidFormPrefix + std::to_string(form));
  }
  if (!IsSafeInstrumentId(instrument)) {
    return Status::InvalidArgument(UnsafeInstrumentIdText(instrument));
  }
  // An empty day passes, since only "sec5" names contain it; a non-empty one is checked for every
  // period.
  if (!trading_day.empty() && !IsSafeInstrumentId(trading_day)) {
    return Status::InvalidArgument(UnsafeInstrumentIdText(trading_day));
  }
  const char separator = platform::PathSeparator();
  std::string directory(data_path);
  // An empty data path gets no separator, which keeps the result relative.
  if (!directory.empty() && !EndsWithSeparator(directory)) directory += separator;
  directory += form_directory;
  directory += separator;
  directory += period_id;
  // Missing directories are created on every call; an existing one costs one query.
  if (use == PathUse::kWrite && !files.CreateDirectories(directory)) {
    // Not an error for the caller: the path is still returned with Ok.
    const std::string line = msg::kBarDirCreateFailedPrefix + directory + "\n";
    std::fputs(line.c_str(), stderr);
  }

  std::string result = directory;
  result += separator;
  result += instrument;
  // "IF2501" on "20250102" gives "IF2501_20250102.sec5"; without a day the underscore stays,
  // "IF2501_.sec5".
  if (period_id == "sec5") {
    result += '_';
    result += trading_day;
  }
  result += '.';
  if (form == kBarFormBinary) {
    result += period_id;
  } else {
    // FormDirectory has refused other forms, so what is left here is JSON.
    result += form == kBarFormXml ? "xml" : "json";
  }
  *path = std::move(result);
  return Status::Ok();
}

}  // namespace torva
