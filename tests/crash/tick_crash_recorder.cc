// A recorder process for the crash-consistency test: feeds synthetic updates to a tick
// store and logs, as each write is reported, which ticks it covered.
//
// Usage: tick_crash_recorder DATA_DIR MODE INTERVAL FIRST_SEQ COUNT LOG_FILE
// Log lines (appended with one write each, so a kill never tears one):
//   "C <instrument> <first seq> <last seq>"  a reported write of the instrument's pending
//                                            ticks first..last (step: instrument count)
//   "R"                                      a repair warning was reported
// The process records COUNT ticks at most (about 3,000 per second), then destroys the
// store, which closes the files, and exits with 0. The test kills it long before.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <thread>

#include "core/host_link.h"
#include "core/host_memory.h"
#include "core/messages.h"
#include "core/session_settings.h"
#include "tests/crash/synthetic_ticks.h"
#include "ticks/tick_store.h"

namespace {

using torva::crash::Instruments;

int g_log = -1;
std::map<std::string, std::deque<int64_t>> g_pending;  // per instrument, not yet reported

bool StartsWith(const std::string& text, const char* prefix) {
  return text.compare(0, std::strlen(prefix), prefix) == 0;
}

void Log(const std::string& line) {
  const std::string text = line + "\n";
  if (::write(g_log, text.data(), text.size()) != static_cast<ssize_t>(text.size())) std::abort();
}

// "写入…数据：" n "条，文件：" path
void OnWritten(const std::string& text, const char* prefix) {
  const std::string rest = text.substr(std::strlen(prefix));
  const size_t separator = rest.find(torva::msg::kTickWrittenFileSep);
  if (separator == std::string::npos) std::abort();
  const size_t n = std::stoul(rest.substr(0, separator));
  const std::string path = rest.substr(separator + std::strlen(torva::msg::kTickWrittenFileSep));
  for (const std::string& instrument : Instruments()) {
    const std::string name = instrument + "_" + torva::crash::kTradingDay + ".";
    if (path.find(name) == std::string::npos || path.find(name) != path.rfind('/') + 1) continue;
    std::deque<int64_t>& pending = g_pending[instrument];
    if (pending.size() < n) std::abort();
    Log("C " + instrument + " " + std::to_string(pending.front()) + " " +
        std::to_string(pending[n - 1]));
    pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(n));
    return;
  }
  std::abort();
}

void TORVA_STDCALL OnEvent(int32_t code, uint32_t, TorvaArg a, TorvaArg b) {
  if (code == kEventRecordedTick) {
    torva::ReleaseHostMemory(reinterpret_cast<void*>(b));
    return;
  }
  if (code != kEventMessage || a == 0) return;
  const std::string text = reinterpret_cast<const char*>(a);
  for (const char* prefix :
       {torva::msg::kTickBinaryWrittenPrefix, torva::msg::kTickXmlWrittenPrefix,
        torva::msg::kTickJsonWrittenPrefix}) {
    if (StartsWith(text, prefix)) return OnWritten(text, prefix);
  }
  if (StartsWith(text, torva::msg::kTickRecoveredRecordsPrefix) ||
      StartsWith(text, torva::msg::kTickDocumentRepairedPrefix)) {
    Log("R");
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 7) return 2;
  torva::SessionSettings settings;
  settings.SetDataPath(argv[1]);
  settings.tick_save_mode.store(std::atoi(argv[2]));
  settings.tick_flush_seconds.store(std::atoi(argv[3]));
  const int64_t first = std::atoll(argv[4]);
  const int64_t count = std::atoll(argv[5]);
  g_log = ::open(argv[6], O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (g_log < 0) return 3;

  torva::HostLink host(&OnEvent);
  {
    torva::TickStore store(settings, host);
    for (int64_t seq = first; seq < first + count; ++seq) {
      g_pending[torva::crash::InstrumentOf(seq)].push_back(seq);
      const CThostFtdcDepthMarketDataField update = torva::crash::MakeSyntheticUpdate(seq);
      store.RecordTick(&update);
      if (seq % 3 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  ::close(g_log);
  return 0;
}
