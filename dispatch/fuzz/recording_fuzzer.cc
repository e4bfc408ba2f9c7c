// Fuzzes the recording path: arbitrary vendor records, disconnects, logouts, mode
// switches and handler rebuilds into the vendor callback handler, with ticks and bars
// stored in modes 2 to 4. After each input every file below the data directory must be
// sound in its form: binary tick files with a consistent header, XML and JSON tick
// documents that parse, binary bar files of whole records, XML bar files of readable K
// blocks that end closed, and JSON bar documents that parse with their "klines" array.
//
// Input: three bytes of settings (tick mode, bar mode, flush interval), then operations
// of one byte each; a tick operation takes the bytes of a vendor record after it (the
// lower tick operations put a known instrument, trading day and a valid update time
// over them, so that bars form and complete).
#include <tinyxml2.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <string_view>

#include "bars/kline_json_text.h"
#include "bars/kline_xml_text.h"
#include "core/host_memory.h"
#include "dispatch/custom_md_spi.h"
#include "platform/platform.h"
// Upward include: the handler is made on a session record, which lives in service/.
#include "service/session_state.h"
#include "ticks/tick_file_format.h"

namespace {

namespace fs = std::filesystem;

void Require(bool condition, const fs::path& path, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "recording_fuzzer: %s: %s\n", path.string().c_str(), what);
  std::abort();
}

std::string ReadAll(const fs::path& path) {
  std::string bytes;
  if (std::FILE* file = std::fopen(path.string().c_str(), "rb")) {
    char buffer[65536];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof(buffer), file)) > 0) bytes.append(buffer, got);
    std::fclose(file);
  }
  return bytes;
}

void CheckTickFile(const std::string& form, const fs::path& path, const std::string& bytes) {
  if (form == "TickBinary") {
    Require(bytes.size() >= sizeof(TickFileHeader), path, "short header");
    TickFileHeader header;
    std::memcpy(&header, bytes.data(), sizeof(header));
    Require(torva::tick_file::HasFileTag(header), path, "tag");
    const uint32_t record_size = header.recordSize;
    const uint64_t count = header.recordCount;
    Require(record_size == sizeof(TickData), path, "record size");
    Require(bytes.size() == sizeof(header) + count * sizeof(TickData), path, "record count");
  } else if (form == "TickXML") {
    tinyxml2::XMLDocument document;
    Require(document.Parse(bytes.c_str(), bytes.size()) == tinyxml2::XML_SUCCESS, path,
            "XML tick document does not parse");
    Require(document.FirstChildElement("TickDataList") != nullptr, path, "no TickDataList");
  } else if (form == "TickJSON") {
    const nlohmann::json document = nlohmann::json::parse(bytes, nullptr, false);
    Require(document.is_array(), path, "JSON tick document does not parse");
  }
}

void CheckBarFile(const std::string& form, const fs::path& path, const std::string& bytes) {
  if (form == "KLineBinary") {
    Require(bytes.size() % sizeof(KlineData) == 0, path, "not whole bar records");
  } else if (form == "KLineXML") {
    Require(bytes.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<KlineData "), path,
            "no declaration and root line");
    Require(bytes.ends_with(torva::kXmlLastBlockEnd), path, "last K block not closed");
    for (size_t close = bytes.find("</KlineData>"); close != std::string::npos;
         close = bytes.find("</KlineData>", close + 1)) {
      size_t start = 0;
      KlineData bar;
      Require(torva::FindLastXmlKBlock(std::string_view(bytes).substr(0, close), &start, &bar),
              path, "K block does not read");
    }
  } else if (form == "KLineJSON") {
    const nlohmann::json document = nlohmann::json::parse(bytes, nullptr, false);
    Require(document.is_object() && document.contains("klines") &&
                document["klines"].is_array(),
            path, "JSON bar document does not parse");
  }
}

void CheckFiles(const fs::path& root) {
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (!it->is_regular_file() || it->path().extension() == ".tmp") continue;
    const std::string form = fs::relative(it->path(), root).begin()->string();
    const std::string bytes = ReadAll(it->path());
    CheckTickFile(form, it->path(), bytes);
    CheckBarFile(form, it->path(), bytes);
  }
}

void TORVA_STDCALL QuietHost(int32_t code, uint32_t, TorvaArg, TorvaArg b) {
  // Records handed to the host pass to it: free them as a host must.
  if ((code == kEventRecordedTick || (code >= kEventBar5s && code <= kEventBar300s)) && b != 0) {
    torva::ReleaseHostMemory(reinterpret_cast<void*>(b));
  }
}

class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool empty() const { return at_ >= size_; }
  uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  void Fill(void* out, size_t bytes) {
    const size_t take = std::min(bytes, size_ - std::min(at_, size_));
    std::memcpy(out, data_ + at_, take);
    at_ += take;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static int64_t now = int64_t{1767571200} * 10'000'000;
  torva::platform::Hooks hooks;
  hooks.system_time_100ns = [] { return now; };
  hooks.debug_output = [](const char*) {};
  torva::platform::SetHooks(std::move(hooks));

  static const fs::path root =
      fs::temp_directory_path() /
      ("torva-recording-fuzz-" + std::to_string(std::random_device()()));
  fs::remove_all(root);
  fs::create_directories(root);
  {
    torva::SessionState session;
    session.settings.SetDataPath(root.string());
    Input input(data, size);
    session.settings.tick_save_mode.store(2 + input.Byte() % 3);
    session.settings.bar_save_mode.store(2 + input.Byte() % 3);
    const int32_t intervals[] = {0, -1, 3};
    session.settings.tick_flush_seconds.store(intervals[input.Byte() % 3]);
    auto handler = std::make_unique<torva::CustomMdSpi>(session);
    handler->SetHostCallback(&QuietHost, 2);
    bool connected = true;
    int second = 0;
    for (int ops = 0; !input.empty() && ops < 256; ++ops) {
      now += 10'000'000;
      const uint8_t op = input.Byte();
      switch (op % 10) {
        case 0: case 1: case 2: case 3: case 4: case 5: {
          CThostFtdcDepthMarketDataField tick;
          std::memset(&tick, 0, sizeof(tick));
          input.Fill(&tick, sizeof(tick));
          if (op % 10 < 4) {  // a well-formed identity and time over the arbitrary fields
            static const char* const kInstruments[] = {"IF2601", "ab_cd", "rb2605"};
            std::strcpy(tick.InstrumentID, kInstruments[op / 10 % 3]);
            std::strcpy(tick.TradingDay, op & 0x40 ? "20260106" : "20260105");
            second += (op >> 4) % 8;
            char time[32];
            std::snprintf(time, sizeof(time), "%02d:%02d:%02d", 9 + second / 3600 % 6,
                          second / 60 % 60, second % 60);
            std::memcpy(tick.UpdateTime, time, 9);
            tick.UpdateMillisec %= 1000;
            if (tick.UpdateMillisec < 0) tick.UpdateMillisec = -tick.UpdateMillisec;
          }
          if (connected) handler->OnRtnDepthMarketData(&tick);
          break;
        }
        case 6:
          if (connected) handler->OnFrontDisconnected(0x1001);
          connected = false;
          break;
        case 7: {
          CThostFtdcUserLogoutField logout{};
          if (connected) handler->OnRspUserLogout(&logout, nullptr, 1, true);
          break;
        }
        case 8:
          session.settings.tick_save_mode.store(input.Byte() % 5);
          session.settings.bar_save_mode.store(input.Byte() % 5);
          break;
        default:  // what Release, Init and ReConnect do to the recorders
          handler.reset();
          handler = std::make_unique<torva::CustomMdSpi>(session);
          handler->SetHostCallback(&QuietHost, 2);
          connected = true;
          break;
      }
    }
  }
  CheckFiles(root);
  fs::remove_all(root);
  torva::platform::ResetHooks();
  return 0;
}
