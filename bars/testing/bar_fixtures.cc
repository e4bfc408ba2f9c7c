/*
 * Builds input for bar tests and reads back what was written. Ticks come from given values and
 * sample bars from fixed formulas, while the readers turn a bar file into KlineData records
 * whatever its form. A file that cannot be opened simply reads as empty, so a test meets the
 * failure in the bytes or bars it compares. ReadBarFile gathers its complaints and still returns
 * the bars it could read.
 */
#include "bars/testing/bar_fixtures.h"

#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "bars/kline_json_text.h"
#include "bars/kline_xml_text.h"
#include "platform/platform.h"

namespace torva::testing {

CThostFtdcDepthMarketDataField MakeTick(const std::string& instrument,
                                        const std::string& trading_day,
                                        const std::string& update_time, int millisec,
                                        double last_price, int volume, double turnover,
                                        double open_interest) {
  CThostFtdcDepthMarketDataField tick;
  // Zeroing first leaves unset fields at 0 and, as the copies below stop one byte short of their
  // arrays, keeps the texts terminated; longer text is cut.
  std::memset(&tick, 0, sizeof(tick));
  std::strncpy(tick.InstrumentID, instrument.c_str(), sizeof(tick.InstrumentID) - 1);
  std::strncpy(tick.TradingDay, trading_day.c_str(), sizeof(tick.TradingDay) - 1);
  std::strncpy(tick.UpdateTime, update_time.c_str(), sizeof(tick.UpdateTime) - 1);
  tick.UpdateMillisec = millisec;
  tick.LastPrice = last_price;
  tick.Volume = volume;
  tick.Turnover = turnover;
  tick.OpenInterest = open_interest;
  return tick;
}

uint64_t LocalSeconds(int year, int month, int day, int hour, int minute, int second) {
  return static_cast<uint64_t>(platform::MakeLocalTime(year, month, day, hour, minute, second));
}

// Time and volume grow with i while the other values cycle, so neighbouring bars differ. For i =
// 8: t is 1735693240, o 3500.2, h 3501.7, l 3499.95, c 3500.7, v 24, to 9876, pc 1 and tc 9.
KlineData SampleBar(uint64_t i) {
  KlineData bar{};
  bar.t = 1735693200 + 5 * i;
  bar.o = 3500.0 + static_cast<double>(i % 7) * 0.2;
  bar.h = bar.o + 1.5;
  bar.l = bar.o - 0.25;
  bar.c = bar.o + 0.5;
  bar.v = i * 3;
  bar.to = 1234.5 * static_cast<double>(i % 11);
  bar.pc = static_cast<int32_t>(i % 5) - 2;
  bar.tc = static_cast<int32_t>(i % 9) + 1;
  return bar;
}

std::string ReadFileBytes(const std::string& path) {
  std::string content;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return content;
  char buffer[65536];
  size_t read;
  while ((read = std::fread(buffer, 1, sizeof(buffer), file)) > 0) content.append(buffer, read);
  std::fclose(file);
  return content;
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return;
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
}

bool FileExists(const std::string& path) { return platform::PathExists(path); }

std::vector<KlineData> ReadBinaryBars(const std::string& path) {
  const std::string bytes = ReadFileBytes(path);
  // Integer division drops a partial record at the end; ReadBarFile reports that case itself.
  std::vector<KlineData> bars(bytes.size() / sizeof(KlineData));
  if (!bars.empty()) std::memcpy(bars.data(), bytes.data(), bars.size() * sizeof(KlineData));
  return bars;
}

std::vector<KlineData> ReadBarFile(int form, const std::string& path, bool* well_formed,
                                   std::string* problem) {
  const std::string bytes = ReadFileBytes(path);
  std::vector<KlineData> bars;
  // Notes a problem without stopping the read. Nothing here sets *well_formed to true, so the
  // caller must do so before the call.
  const auto fail = [&](const std::string& why) {
    *well_formed = false;
    *problem += path + ": " + why + "\n";
  };
  if (form == 2) {
    if (bytes.size() % sizeof(KlineData) != 0) fail("not a whole number of records");
    return ReadBinaryBars(path);
  }
  if (form == 3) {
    if (!bytes.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<KlineData ")) {
      fail("no declaration and root line");
    }
    size_t from = 0;
    // Takes at most one bar per root element. The text handed on ends before the closing root tag,
    // so no later element can be read by mistake. Resuming at that tag, which holds no "<K>",
    // moves on to the next element.
    for (;;) {
      const size_t open = bytes.find("<K>", from);
      if (open == std::string::npos) break;
      const size_t close = bytes.find("</KlineData>", open);
      if (close == std::string::npos) {
        fail("K block without its closing root line");
        break;
      }
      size_t start = 0;
      KlineData bar;
      if (!FindLastXmlKBlock(std::string_view(bytes).substr(0, close), &start, &bar)) {
        fail("K block does not read");
      } else {
        bars.push_back(bar);
      }
      from = close;
    }
    if (!bytes.ends_with(kXmlLastBlockEnd)) fail("does not end with a closed K block");
    return bars;
  }
  // With exceptions off, bad text gives a discarded value, which is not an object and so fails the
  // next check.
  const nlohmann::json document = nlohmann::json::parse(bytes, nullptr, false);
  if (!document.is_object() || !document.contains("klines") || !document["klines"].is_array()) {
    constexpr size_t kShown = 400;  // the end of the file, where an append went wrong
    fail("JSON document does not parse; it ends with:\n" +
         (bytes.size() > kShown ? bytes.substr(bytes.size() - kShown) : bytes));
    return bars;
  }
  for (const auto& object : document["klines"]) {
    const std::optional<KlineData> bar = BarFromObject(object);
    if (!bar) {
      fail("JSON bar does not read");
      continue;
    }
    bars.push_back(*bar);
  }
  return bars;
}

std::string JoinPath(const std::vector<std::string>& parts) {
  std::string path;
  for (const std::string& part : parts) {
    // Testing the path, not the index, means leading empty parts add no separator: {"", "a"} gives
    // "a".
    if (!path.empty()) path += platform::PathSeparator();
    path += part;
  }
  return path;
}

}  // namespace torva::testing
