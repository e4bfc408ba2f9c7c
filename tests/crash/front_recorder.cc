// A recorder process for the crash-consistency test against the front simulator: logs
// in to the front, subscribes, and records every update with a tick store, as the
// library's handler does; it logs what it received and which ticks each reported write
// covered.
//
// Usage: tick_front_recorder FRONT FLOW_DIR DATA_DIR MODE INTERVAL LOG_FILE INSTRUMENT...
// Log lines, each batch of lines in one write (a kill tears at most the last line):
//   "S <instrument> <tradingDay> <tv> <t> <ms>"  an update received, before it is recorded
//   "C <instrument> <tradingDay> <tv> <t> <ms>"  a tick covered by a reported write
// It runs until it is killed.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "ThostFtdcMdApi.h"
#include "core/host_link.h"
#include "core/host_memory.h"
#include "core/messages.h"
#include "core/session_settings.h"
#include "core/vendor_text.h"
#include "ticks/tick_file_format.h"
#include "ticks/tick_path.h"
#include "ticks/tick_store.h"
#include "ticks/tick_seconds.h"

namespace {

int g_log = -1;
// Per cache key (instrument_tradingDay), the keys of the ticks not yet reported written.
std::map<std::string, std::deque<std::string>> g_pending;

void Log(const std::string& text) {
  if (::write(g_log, text.data(), text.size()) != static_cast<ssize_t>(text.size())) std::abort();
}

bool StartsWith(const std::string& text, const char* prefix) {
  return text.compare(0, std::strlen(prefix), prefix) == 0;
}

void OnWritten(const std::string& text, const char* prefix) {
  const std::string rest = text.substr(std::strlen(prefix));
  const size_t separator = rest.find(torva::msg::kTickWrittenFileSep);
  if (separator == std::string::npos) std::abort();
  const size_t n = std::stoul(rest.substr(0, separator));
  const std::string path = rest.substr(separator + std::strlen(torva::msg::kTickWrittenFileSep));
  const torva::InstrumentDay parts = torva::InstrumentDayOfFile(path);
  std::deque<std::string>& pending = g_pending[parts.instrument + "_" + parts.trading_day];
  if (pending.size() < n) std::abort();
  std::string lines;
  for (size_t i = 0; i < n; ++i) lines += "C " + pending[i] + "\n";
  Log(lines);
  pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(n));
}

void TORVA_STDCALL OnEvent(int32_t code, uint32_t, TorvaArg a, TorvaArg b) {
  if (code == kEventRecordedTick) {
    torva::ReleaseHostMemory(reinterpret_cast<void*>(b));
    return;
  }
  if (code != kEventMessage || a == 0) return;
  const std::string text = reinterpret_cast<const char*>(a);
  for (const char* prefix : {torva::msg::kTickBinaryWrittenPrefix,
                             torva::msg::kTickXmlWrittenPrefix, torva::msg::kTickJsonWrittenPrefix}) {
    if (StartsWith(text, prefix)) return OnWritten(text, prefix);
  }
}

class RecorderSpi : public CThostFtdcMdSpi {
 public:
  RecorderSpi(torva::TickStore* store, std::vector<std::string> instruments)
      : store_(store), instruments_(std::move(instruments)) {}
  CThostFtdcMdApi* api = nullptr;

  void OnFrontConnected() override {
    CThostFtdcReqUserLoginField login{};
    api->ReqUserLogin(&login, 1);
  }
  void OnRspUserLogin(CThostFtdcRspUserLoginField*, CThostFtdcRspInfoField*, int, bool) override {
    std::vector<char*> ids;
    for (std::string& instrument : instruments_) ids.push_back(instrument.data());
    api->SubscribeMarketData(ids.data(), static_cast<int>(ids.size()));
  }
  void OnRtnDepthMarketData(CThostFtdcDepthMarketDataField* tick) override {
    if (tick == nullptr) return;
    const std::string instrument(torva::VendorText(tick->InstrumentID, torva::FieldEnd::kWhole));
    const std::string day(torva::VendorText(tick->TradingDay, torva::FieldEnd::kWhole));
    const int64_t t =
        torva::MakeTickTime(day, torva::VendorText(tick->UpdateTime, torva::FieldEnd::kWhole));
    const std::string key = instrument + " " + day + " " + std::to_string(tick->Volume) + " " +
                            std::to_string(t) + " " +
                            std::to_string(static_cast<uint16_t>(tick->UpdateMillisec));
    Log("S " + key + "\n");
    g_pending[instrument + "_" + day].push_back(key);
    store_->RecordTick(tick);
  }

 private:
  torva::TickStore* store_;
  std::vector<std::string> instruments_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 8) return 2;
  std::string front = argv[1];
  torva::SessionSettings settings;
  settings.SetDataPath(argv[3]);
  settings.tick_save_mode.store(std::atoi(argv[4]));
  settings.tick_flush_seconds.store(std::atoi(argv[5]));
  g_log = ::open(argv[6], O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (g_log < 0) return 3;
  std::vector<std::string> instruments(argv + 7, argv + argc);

  torva::HostLink host(&OnEvent);
  torva::TickStore store(settings, host);
  RecorderSpi spi(&store, instruments);
  CThostFtdcMdApi* api = CThostFtdcMdApi::CreateFtdcMdApi(argv[2]);
  if (api == nullptr) return 4;
  spi.api = api;
  api->RegisterSpi(&spi);
  api->RegisterFront(front.data());
  api->Init();
  for (;;) ::pause();  // until the test kills the process
}
