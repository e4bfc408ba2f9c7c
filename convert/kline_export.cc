/*
 * Writes an array of bars to one file in binary, XML or JSON form after the user has agreed.
 * TdxKlineWriteFile checks the arguments and turns exceptions into a message and a false result;
 * Write does the work between. It asks, checks mode and period, finds the path and settles the
 * undo record before opening, because opening empties the target. The text then goes through
 * Output, which remembers the first failure, and success is reported only if the writes and the
 * close all succeeded.
 */
#include "convert/kline_export.h"

#include <cstdio>
#include <ctime>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "bars/kline_file_path.h"
#include "bars/kline_json_text.h"
#include "bars/kline_xml_text.h"
#include "bars/period_table.h"
#include "convert/kline_file_target.h"
#include "core/file_io.h"
#include "platform/platform.h"
#include "core/messages.h"
#include "core/undoable_overwrite.h"

namespace torva {
namespace {

// Mode 1 is listed only so that it gets a message of its own. ReadTdxKlines never passes it, since
// it exports only above 1, but a direct caller can.
enum Form : int32_t {
  kNoCache = 1,
  kBinary = kBarFormBinary,
  kXml = kBarFormXml,
  kJson = kBarFormJson
};

// The default can stand for JSON because Write rejects other modes first. A new form needs its own
// case here and in OpenFailedPrefix.
const char* FormName(int32_t mode) {
  switch (mode) {
    case kBinary: return msg::kExportFormBinary;
    case kXml: return msg::kExportFormXml;
    default: return msg::kExportFormJson;
  }
}

const char* OpenFailedPrefix(int32_t mode) {
  switch (mode) {
    case kBinary: return msg::kExportBinaryOpenFailedPrefix;
    case kXml: return msg::kExportXmlOpenFailedPrefix;
    default: return msg::kExportJsonOpenFailedPrefix;
  }
}

// Writes text to a file from its start on, a block at a time.
class Output {
 public:
  explicit Output(File& file) : file_(file) {}
  bool Write(const std::string& text) {
    // After one failed write the file is not touched again and ok_ stays false, so callers may
    // skip checking each result and ask ok() at the end.
    ok_ = ok_ && file_.WriteAt(at_, text.data(), text.size());
    at_ += static_cast<int64_t>(text.size());
    return ok_;
  }
  bool ok() const { return ok_; }

 private:
  // Not owned: the file must outlive this object, and closing it is left to Write.
  File& file_;
  int64_t at_ = 0;
  bool ok_ = true;
};

// Text is handed to the file in blocks of about this size.
constexpr size_t kWriteBlock = 1 << 20;

// One document: header lines, one TradingDay element holding every bar, its closing
// line, the closing root line.
void WriteXml(Output& file, const std::string& instrument, const std::string& period,
              const KlineData* bars, int32_t count) {
  // Only the first bar gives the day, even if later bars fall on other days. Reading it relies on
  // the count being above zero, which TdxKlineWriteFile has checked.
  const std::string day = LocalDateLabel(bars[0].t);
  std::string text;
  AppendXmlHeaderLines(text, instrument, period, platform::NowSeconds());
  AppendXmlTradingDayLine(text, day);
  for (int32_t i = 0; i < count; ++i) {
    AppendXmlKBlock(text, bars[i], /*closing_root=*/false);
    // Flushing at 1048576 bytes keeps memory bounded for long arrays; a block can exceed that by
    // part of one bar's text. The remainder goes out with the closing lines.
    if (text.size() >= kWriteBlock) {
      if (!file.Write(text)) return;
      text.clear();
    }
  }
  if (!day.empty()) AppendXmlTradingDayClosingLine(text);
  AppendXmlRootClosingLine(text);
  file.Write(text);
}

void WriteJson(Output& file, const std::string& instrument, const std::string& period,
               const KlineData* bars, int32_t count) {
  nlohmann::json document = NewBarDocument(instrument, period, platform::NowSeconds());
  // A reference into the document, so the bars appended below land in it. Unlike the XML form,
  // each bar carries its own date and the whole document is held in memory before writing.
  nlohmann::json& klines = document["klines"];
  for (int32_t i = 0; i < count; ++i) {
    klines.push_back(BarObject(bars[i], LocalDateLabel(bars[i].t)));
  }
  file.Write(DocumentText(document));
}

bool Write(const SessionSettings& settings, const HostLink& host, const std::string& instrument,
           const std::string& period, const KlineData* bars, int32_t count, int32_t mode,
           FileSystem& files) {
  const std::string question =
      std::string(msg::kExportQuestionPrefix) + std::to_string(count) + msg::kExportQuestionSuffix;
  // The question comes before the mode and period checks, so a refusal is reported as a
  // cancellation even when the mode is unsupported.
  if (!platform::AskYesNo(question.c_str(), msg::kExportQuestionCaption)) {
    host.Message(msg::kExportCancelled);
    return false;
  }
  if (mode == kNoCache) {
    host.Message(msg::kExportNoCacheModeUnsupported);
    return false;
  }
  if (mode != kBinary && mode != kXml && mode != kJson) {
    host.Message(msg::kExportModeUnsupported);
    return false;
  }
  const PeriodConfig* row = FindPeriodConfig(period);
  if (row == nullptr) {
    host.Message(std::string(msg::kExportPeriodNotFoundPrefix) + period);
    return false;
  }
  std::string path;
  // The path uses the period name from the table row, while the XML and JSON text carries the name
  // as passed in.
  if (!KlineFileFor(settings, host, instrument, row->periodId, mode, &path)) return false;

  // An undo record beside the file belongs to its old content: settled now, it cannot
  // put old bytes back over the new content at the next live append.
  const UndoSettled settled = SettleUndoRecord(files, path);
  // If settling fails, the file is not opened, so its old content is not emptied; the user gets
  // the same message as for a failed open.
  std::unique_ptr<File> file =
      settled == UndoSettled::kFailed ? nullptr : files.Open(path, OpenMode::kCreateEmpty);
  if (file == nullptr) {
    host.Message(std::string(OpenFailedPrefix(mode)) + path);
    return false;
  }
  Output output(*file);
  // The binary form is the memory image of the array, count times sizeof(KlineData) bytes with no
  // header, so a change to that struct changes the file format.
  if (mode == kBinary) {
    output.Write(std::string(reinterpret_cast<const char*>(bars),
                             static_cast<size_t>(count) * sizeof(KlineData)));
  } else if (mode == kXml) {
    WriteXml(output, instrument, period, bars, count);
  } else {
    WriteJson(output, instrument, period, bars, count);
  }
  // Close stands first so that it runs even after a failed write; with the operands swapped it
  // would be skipped.
  const bool written = file->Close() && output.ok();
  if (written) {
    host.Message(std::string(msg::kBarsWrittenPrefix) + std::to_string(count) +
                 msg::kExportWrittenFormSep + FormName(mode) + msg::kExportWrittenFileSep + path);
    return true;
  }
  host.Message(std::string(msg::kExportWriteFailedPrefix) + FormName(mode) +
               msg::kExportWriteFailedFileSep + path);
  return false;
}

}  // namespace

std::string LocalDateLabel(uint64_t t) {
  std::tm local{};
  // Values above INT64_MAX would turn negative in the cast, so they are refused before it.
  if (t > static_cast<uint64_t>(INT64_MAX) ||
      !platform::LocalTimeOf(static_cast<int64_t>(t), &local)) {
    return "00000000";
  }
  char text[48];
  // tm counts years from 1900 and months from 0: 125, 1 and 13 give "20250213".
  std::snprintf(text, sizeof(text), "%04d%02d%02d", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday);
  return text;
}

bool TdxKlineWriteFile(const SessionSettings& settings, const HostLink& host,
                       const std::string& instrument, const std::string& period,
                       const KlineData* bars, int32_t count, int32_t mode,
                       FileSystem& files) {
  if (bars == nullptr || count <= 0 || instrument.empty() || period.empty()) {
    host.Message(msg::kExportInvalidArgs);
    return false;
  }
  try {
    // The filesystem handler has to come before the std::exception one, its base class, or it
    // would never be reached.
    return Write(settings, host, instrument, period, bars, count, mode, files);
  } catch (const std::filesystem::filesystem_error& e) {
    host.Message(std::string(msg::kExportFilesystemExceptionPrefix) + e.what());
  } catch (const std::exception& e) {
    host.Message(std::string(msg::kExportExceptionPrefix) + e.what());
  } catch (...) {
    host.Message(msg::kExportUnknownException);
  }
  return false;
}

}  // namespace torva
