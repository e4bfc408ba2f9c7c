// Fuzzes the JSON and XML bar appends on arbitrary existing files. The input is the
// file's content. Checked for each form, with a fresh appender and then with one
// that remembers the file:
//  - JSON: a bar refused leaves the content as it was; a bar written into a content that
//    parses as an object (klines an array or null) leaves a document that parses, with
//    the bar behind the document's bars.
//  - XML: the old content stays a prefix of the file (less a torn end, which is cut).
// Each round's bar is of a new interval; a file whose last bar is of that interval has
// it merged instead, of which only a sound result is asked.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "bars/file_bytes.h"
#include "bars/kline_file_path.h"
#include "bars/kline_json_file.h"
#include "bars/kline_xml_file.h"
#include "bars/kline_xml_text.h"

namespace {

const std::string& Root() {
  static const std::string root = [] {
    std::string dir = (std::filesystem::temp_directory_path() /
                       ("torva-bar-append-fuzz-" + std::to_string(::getpid())))
                          .string();
    std::filesystem::create_directories(dir);
    return dir;
  }();
  return root;
}

void Write(const std::string& path, const std::string& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) std::abort();
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
}

std::string Read(const std::string& path) {
  std::string content;
  if (!torva::DefaultFileSystem().ReadWholeFile(path, &content)) std::abort();
  return content;
}

KlineData Bar() {
  KlineData bar{};
  bar.t = 1735779600;
  bar.o = 3500;
  bar.h = 3501.5;
  bar.l = 3499;
  bar.c = 3500.5;
  bar.v = 12;
  bar.to = 1234.5;
  bar.pc = -3;
  bar.tc = 7;
  return bar;
}

// The bar of each round, each of a later interval than the corpus files' bars, so that
// it is appended rather than merged.
KlineData BarOfRound(int round) {
  KlineData bar = Bar();
  bar.t += static_cast<uint64_t>(round + 1) * 300;
  return bar;
}

void CheckJson(const std::string& content) {
  const torva::PeriodConfig& row = *torva::FindPeriodConfig("min1");
  std::string path;
  if (!torva::BuildKlineFilePath(Root(), "I", "min1", torva::kBarFormJson, "", &path).ok()) std::abort();
  torva::HostLink host;
  torva::KlineJsonAppender appender;
  Write(path, content);
  for (int round = 0; round < 2; ++round) {  // fresh, then remembered
    const KlineData bar = BarOfRound(round);
    const std::string before = Read(path);
    nlohmann::json document = nlohmann::json::parse(before, nullptr, false);
    const bool extendable = !document.is_discarded() && document.is_object() &&
                            (!document.contains("klines") || document["klines"].is_array() ||
                             document["klines"].is_null());
    // A last bar of the same interval is merged with the new one instead: only a sound
    // document is asked of that.
    const bool merges = extendable && document.contains("klines") &&
                        document["klines"].is_array() && !document["klines"].empty() &&
                        document["klines"].back().is_object() &&
                        document["klines"].back().value("T", nlohmann::json()) == bar.t;
    nlohmann::json wanted;
    if (extendable && !merges) {
      nlohmann::json added = nlohmann::json::parse(R"({"C":3500.5,"H":3501.5,"L":3499.0,
          "O":3500.0,"Pc":-3,"T":0,"Tc":7,"Td":"D","To":1234.5,"V":12})");
      added["T"] = bar.t;
      wanted = document["klines"].is_array() ? document["klines"] : nlohmann::json::array();
      wanted.push_back(added);
    }
    const bool written = appender.Append(Root(), host, row, "I", "D", bar);
    const std::string after = Read(path);
    if (!written) {
      if (after != before) std::abort();  // a refused bar leaves the file as it was
      continue;
    }
    // The append reads only the file's ends: damage between them is left as it is, so
    // only a document that was sound must still parse, with the new bar behind its own.
    if (!extendable) continue;
    const nlohmann::json result = nlohmann::json::parse(after, nullptr, false);
    if (result.is_discarded() || !result.is_object()) std::abort();
    if (!wanted.is_null() && result.value("klines", nlohmann::json()) != wanted) std::abort();
  }
}

void CheckXml(const std::string& content) {
  const torva::PeriodConfig& row = *torva::FindPeriodConfig("min5");
  std::string path;
  if (!torva::BuildKlineFilePath(Root(), "I", "min5", torva::kBarFormXml, "", &path).ok())
    std::abort();
  torva::HostLink host;
  torva::KlineXmlAppender appender;
  Write(path, content);
  for (int round = 0; round < 2; ++round) {
    const std::string before = Read(path);
    const KlineData bar = BarOfRound(round);
    if (!appender.Append(Root(), host, row, "I", round == 0 ? "D" : "E", bar)) std::abort();
    // A bar of the interval of the file's last bar is merged into that record, which
    // rewrites the file's end; any content naming the bar's time may hold such a bar.
    if (before.find(std::to_string(bar.t)) != std::string::npos) continue;
    // The end an append cut short leaves is cut off first; the rest stays a prefix.
    const size_t torn = torva::XmlTornTailStart(before);
    const std::string kept = torn == std::string::npos ? before : before.substr(0, torn);
    const std::string after = Read(path);
    if (after.size() <= kept.size() || after.compare(0, kept.size(), kept) != 0) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string content(reinterpret_cast<const char*>(data), size);
  CheckJson(content);
  CheckXml(content);
  return 0;
}
