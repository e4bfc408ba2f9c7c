// Fuzzes the JSON and XML bar appends on arbitrary existing files. The input is the
// file's content. Checked for each form, with a fresh appender and then with one
// that remembers the file:
//  - JSON: a content that parses as an object (klines an array or null) ends up as
//    exactly the parse / add / 4-space print of it; any other content is left as it
//    is, unless it is recognised as a torn append, in which case the result parses.
//  - XML: the old content stays a prefix of the file.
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

std::string Printed(const nlohmann::json& document) {
  std::string out;
  for (char c : document.dump(4)) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out + "\r\n";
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

void CheckJson(const std::string& content) {
  const torva::PeriodConfig& row = *torva::FindPeriodConfig("min1");
  std::string path;
  if (!torva::BuildKlineFilePath(Root(), "I", "min1", torva::kBarFormJson, "", &path).ok()) std::abort();
  torva::HostLink host;
  torva::KlineJsonAppender appender;
  Write(path, content);
  for (int round = 0; round < 2; ++round) {  // fresh, then remembered
    const std::string before = Read(path);
    nlohmann::json document = nlohmann::json::parse(before, nullptr, false);
    const bool extendable =
        !document.is_discarded() && document.is_object() &&
        (!document.contains("klines") || document["klines"].is_array() ||
         document["klines"].is_null());
    bool printable = extendable;
    std::string expected;
    if (extendable) {
      document["klines"].push_back(nlohmann::json::parse(R"({"C":3500.5,"H":3501.5,"L":3499.0,
          "O":3500.0,"Pc":-3,"T":1735779600,"Tc":7,"Td":"D","To":1234.5,"V":12})"));
      try {
        expected = Printed(document);
      } catch (const nlohmann::json::exception&) {
        printable = false;  // e.g. a text that is not UTF-8: reported, nothing written
      }
    }
    const bool written = appender.Append(Root(), host, row, "I", "D", Bar());
    const std::string after = Read(path);
    if (printable) {
      if (!written || after != expected) std::abort();
    } else if (!extendable && written) {
      if (!nlohmann::json::accept(after)) std::abort();  // a repaired torn file
    } else if (!written && after != before) {
      std::abort();
    }
  }
}

void CheckXml(const std::string& content) {
  const torva::PeriodConfig& row = *torva::FindPeriodConfig("min5");
  std::string path;
  if (!torva::BuildKlineFilePath(Root(), "I", "min5", torva::kBarFormXml, "", &path).ok()) std::abort();
  torva::HostLink host;
  torva::KlineXmlAppender appender;
  Write(path, content);
  for (int round = 0; round < 2; ++round) {
    const std::string before = Read(path);
    if (!appender.Append(Root(), host, row, "I", round == 0 ? "D" : "E", Bar())) std::abort();
    const std::string after = Read(path);
    if (after.size() <= before.size() || after.compare(0, before.size(), before) != 0) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string content(reinterpret_cast<const char*>(data), size);
  CheckJson(content);
  CheckXml(content);
  return 0;
}
