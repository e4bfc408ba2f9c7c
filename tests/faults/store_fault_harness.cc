/*
 * Drives one tick store or one bar store with a repeatable run of updates and inspects its file
 * from outside, so that tests can compare it before, during and after a fault. next_ is the shared
 * clock: Feed derives each update from it, and bars_completed works out from it how many bars must
 * be finished. CountInFile judges the form of the file as well as its length, while RecordBytes
 * cuts out the first records for a byte comparison. Messages are taken phase by phase, so a report
 * from one phase is not mistaken for one of the next.
 */
#include "tests/faults/store_fault_harness.h"

#include <tinyxml2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "platform/platform.h"
#include "core/messages.h"
#include "ticks/testing/tick_fixtures.h"
#include "torva_ctp/records.h"

namespace torva::testing {
namespace {

constexpr const char* kInstrument = "rb2510";
constexpr const char* kTradingDay = "20250102";
constexpr size_t kTickHeaderBytes = sizeof(TickFileHeader);
constexpr size_t kTickRecordBytes = sizeof(TickData);

// Reports only a directory as not readable. A missing file, or one whose parent is a plain file,
// counts as readable and empty.
std::string ReadAll(const std::string& path, bool* readable) {
  std::error_code ec;
  *readable = !std::filesystem::is_directory(path, ec);
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// End of the `n`-th occurrence of `needle` (0 when n is 0; npos when there are fewer).
size_t EndOfOccurrence(const std::string& text, const std::string& needle, int64_t n) {
  size_t end = 0;
  for (int64_t i = 0; i < n; ++i) {
    // Each search starts at the end of the previous match: for "}" in "{1}{2}" and n of 2, the end
    // moves to 3 and then to 6.
    const size_t at = text.find(needle, end);
    if (at == std::string::npos) return std::string::npos;
    end = at + needle.size();
  }
  return end;
}

int64_t Occurrences(const std::string& text, const std::string& needle) {
  int64_t count = 0;
  for (size_t at = text.find(needle); at != std::string::npos;
       at = text.find(needle, at + needle.size())) {
    ++count;
  }
  return count;
}

// A text shorter than the prefix compares unequal, so no length check is needed.
bool StartsWith(const std::string& text, const char* prefix) {
  return text.compare(0, std::strlen(prefix), prefix) == 0;
}

// Second 0 is 09:00:00 and second 3661 is 10:01:01. The hour does not wrap, so the run must stay
// below 54000 updates to end before midnight.
std::string TimeOfDay(int second) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", 9 + second / 3600, second / 60 % 60,
                second % 60);
  return text;
}

// The line end belongs to the mark, so a record cut off before it is not counted as complete.
const char* const kTickEnd = "</tick>\r\n";
const char* const kXmlBarEnd = "</KlineData>\r\n";

}  // namespace

const std::vector<StoreTarget>& AllStoreTargets() {
  // The names become part of the test names, so they must be unique and hold only letters and
  // digits.
  static const std::vector<StoreTarget> targets = {{"TickBinary", true, 2}, {"TickXml", true, 3},
                                                   {"TickJson", true, 4},   {"BarBinary", false, 2},
                                                   {"BarXml", false, 3},    {"BarJson", false, 4}};
  return targets;
}

// GoogleTest finds this by argument-dependent lookup and prints the name instead of the raw bytes
// of the parameter.
void PrintTo(const StoreTarget& target, std::ostream* os) { *os << target.name; }

// Makes exactly one of the two stores and leaves the other pointer null; Feed and Close choose by
// that pointer. The save mode of the kind not under test is 0.
StoreFaultHarness::StoreFaultHarness(const StoreTarget& target, const std::string& data_path)
    : target_(target), link_(host_.callback()) {
  settings_.SetDataPath(data_path);
  settings_.tick_save_mode.store(target.ticks ? target.mode : 0);
  settings_.bar_save_mode.store(target.ticks ? 0 : target.mode);
  settings_.tick_flush_seconds.store(0);
  if (target.ticks) {
    ticks_ = std::make_unique<TickStore>(settings_, link_);
  } else {
    bars_ = std::make_unique<KlineStore>(settings_, link_);
  }
}

StoreFaultHarness::~StoreFaultHarness() = default;

void StoreFaultHarness::Feed(int count) {
  // next_ runs on across calls, so phases join without a gap: two calls with 20 cover seconds 0 to
  // 19 and then 20 to 39.
  for (int k = 0; k < count; ++k, ++next_) {
    const CThostFtdcDepthMarketDataField update =
        MakeUpdate(kInstrument, kTradingDay, TimeOfDay(next_), 10 * (next_ + 1), 3500 + next_ % 7);
    if (ticks_ != nullptr) {
      ticks_->RecordTick(&update);
    } else {
      bars_->UpdateKlines(&update);
    }
  }
}

void StoreFaultHarness::Close() {
  // Only tick files have a finishing step here; for a bar target Close does nothing.
  if (ticks_ != nullptr) ticks_->FinishAllTickFiles();
}

std::string StoreFaultHarness::FilePath() const {
  static const char* const kTickDirs[] = {"TickBinary", "TickXML", "TickJSON"};
  static const char* const kTickExts[] = {".tick", ".xml", ".json"};
  static const char* const kBarDirs[] = {"KLineBinary", "KLineXML", "KLineJSON"};
  static const char* const kBarExts[] = {".sec5", ".xml", ".json"};
  // Modes 2, 3 and 4 become indexes 0, 1 and 2. Ticks in mode 3 give
  // TickXML/rb2510/rb2510_20250102.xml under the data path; for bars only the 5-second file is
  // looked at.
  const int index = target_.mode - 2;
  const std::string name = std::string(kInstrument) + "_" + kTradingDay;
  if (target_.ticks) {
    return JoinPath({settings_.DataPath(), kTickDirs[index], kInstrument, name + kTickExts[index]});
  }
  return JoinPath({settings_.DataPath(), kBarDirs[index], "sec5", name + kBarExts[index]});
}

// Gives the number of complete records, 0 for a missing or empty file, and -1 for a directory or a
// file that breaks the rules of its form.
int64_t StoreFaultHarness::CountInFile() const {
  bool readable = false;
  const std::string bytes = ReadAll(FilePath(), &readable);
  if (!readable) return -1;
  if (bytes.empty()) return 0;
  if (target_.ticks && target_.mode == 2) {
    if (bytes.size() < kTickHeaderBytes) return -1;
    TickFileHeader header;
    std::memcpy(&header, bytes.data(), sizeof header);
    if (std::memcmp(header.fileTag, "V202508_TickData", 16) != 0) return -1;
    // Checked before the cast, which would turn a negative count into a huge unsigned one.
    if (header.recordCount < 0) return -1;
    const uint64_t records = static_cast<uint64_t>(header.recordCount);
    // The header's count decides. Bytes beyond the counted records are accepted, but a file too
    // short for them is not.
    if (bytes.size() < kTickHeaderBytes + records * kTickRecordBytes) {
      return -1;
    }
    return header.recordCount;
  }
  if (target_.ticks && target_.mode == 3) {
    const int64_t lines = Occurrences(bytes, kTickEnd);
    // 17 is the length of the closing tag with its line end. A file still being written lacks that
    // tag and would not parse, so only a closed one is parsed and its elements checked against the
    // counted marks.
    if (bytes.size() >= 17 && bytes.compare(bytes.size() - 17, 17, "</TickDataList>\r\n") == 0) {
      tinyxml2::XMLDocument document;
      if (document.Parse(bytes.data(), bytes.size()) != tinyxml2::XML_SUCCESS) return -1;
      int64_t elements = 0;
      for (auto* e = document.RootElement()->FirstChildElement("tick"); e != nullptr;
           e = e->NextSiblingElement("tick")) {
        ++elements;
      }
      if (elements != lines) return -1;
    }
    return lines;
  }
  if (target_.ticks) {  // JSON ticks: one '}' per complete object
    // This holds only as long as tick objects contain no nested object and no brace inside a
    // string; for a closed array the parsed size must agree.
    const int64_t objects = Occurrences(bytes, "}");
    if (bytes.size() >= 3 && bytes.compare(bytes.size() - 3, 3, "]\r\n") == 0) {
      const auto document = nlohmann::json::parse(bytes, nullptr, false);
      if (!document.is_array() || static_cast<int64_t>(document.size()) != objects) return -1;
    }
    return objects;
  }
  if (target_.mode == 2) {
    // Binary bars have no header, so a size that is not a whole number of records means a torn
    // write.
    return bytes.size() % sizeof(KlineData) == 0
               ? static_cast<int64_t>(bytes.size() / sizeof(KlineData))
               : -1;
  }
  if (target_.mode == 3) {
    const int64_t blocks = Occurrences(bytes, "    </K>\r\n");
    return blocks == Occurrences(bytes, kXmlBarEnd) ? blocks : -1;
  }
  // Unlike the tick array, the bar document must parse as a whole at every moment, even during a
  // fault.
  const auto document = nlohmann::json::parse(bytes, nullptr, false);
  if (!document.is_object() || !document.contains("klines") || !document["klines"].is_array()) {
    return -1;
  }
  return static_cast<int64_t>(document["klines"].size());
}

std::string StoreFaultHarness::RecordBytes(int64_t records) const {
  bool readable = false;
  const std::string bytes = ReadAll(FilePath(), &readable);
  size_t begin = 0;
  size_t end = std::string::npos;
  if (target_.ticks && target_.mode == 2) {
    // The header is left out because its record count changes as ticks are added, which would make
    // equal records compare unequal. The text forms start at byte 0 and include the document's
    // opening.
    begin = kTickHeaderBytes;
    end = begin + records * kTickRecordBytes;
  } else if (target_.ticks) {
    end = EndOfOccurrence(bytes, target_.mode == 3 ? kTickEnd : "}", records);
  } else if (target_.mode == 2) {
    end = records * sizeof(KlineData);
  } else if (target_.mode == 3) {
    end = EndOfOccurrence(bytes, kXmlBarEnd, records);
  } else {
    // The document up to the end of the bar object: its last member is "V".
    end = EndOfOccurrence(bytes, "\"V\":", records);
    if (end != std::string::npos) end = bytes.find('}', end);
    if (end != std::string::npos) ++end;
  }
  // This text differs from real records, so a shortened file fails the caller's comparison, and
  // substr is not reached with a start past the end.
  if (end == std::string::npos || end > bytes.size()) return "(too few records)";
  return bytes.substr(begin, end - begin);
}

// Updates come one a second, and a 5-second bar is complete only when an update of the next one
// arrives. After 5 updates the result is 0, after 6 it is 1, and after 40 it is 7 with the eighth
// still open.
int StoreFaultHarness::bars_completed() const { return next_ > 0 ? (next_ - 1) / 5 : 0; }

std::vector<std::string> StoreFaultHarness::TakeMessages() {
  const std::vector<std::string> all = host_.messages();
  // taken_ is an index into the host's whole list, so that list must only grow while the harness
  // is in use.
  std::vector<std::string> recent(all.begin() + static_cast<std::ptrdiff_t>(taken_), all.end());
  taken_ = all.size();
  return recent;
}

bool StoreFaultHarness::HasFailureReport(const std::vector<std::string>& messages) const {
  std::vector<const char*> prefixes;
  if (target_.ticks) {
    // The three tick forms share one prefix, while each bar form has its own set; a single
    // matching message is enough.
    prefixes = {msg::kTickFlushFailedPrefix};
  } else if (target_.mode == 2) {
    prefixes = {msg::kBarBinaryOpenFailedPrefix, msg::kBarBinaryWriteFailedPrefix};
  } else if (target_.mode == 3) {
    prefixes = {msg::kBarXmlOpenFailedPrefix, msg::kBarXmlWriteFailedPrefix};
  } else {
    prefixes = {msg::kBarJsonOpenFailedPrefix,  msg::kBarJsonWriteFailedPrefix,
                msg::kBarJsonUnreadablePrefix,  msg::kBarJsonReadFailedPrefix,
                msg::kBarJsonBadDocumentPrefix, msg::kBarJsonSerializeFailedPrefix};
  }
  for (const std::string& message : messages) {
    for (const char* prefix : prefixes) {
      if (StartsWith(message, prefix)) return true;
    }
  }
  return false;
}

void StoreFaultHarness::Show(const std::string& title, const std::vector<std::string>& messages) {
  // Silent unless the variable is set; an empty value counts as set.
  if (std::getenv("TORVA_FAULT_MESSAGES") == nullptr) return;
  std::fprintf(stderr, "== %s\n", title.c_str());
  for (const std::string& message : messages) std::fprintf(stderr, "   %s\n", message.c_str());
}

}  // namespace torva::testing
