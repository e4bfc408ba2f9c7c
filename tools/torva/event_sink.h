// The tool's host callback: counts events, frees the records that pass to the host and
// queues the library's messages, decoded to UTF-8, for the main thread to print.
//
// The callback carries no context, so there is one process-wide sink. Threads: the
// callback runs on the market-data thread (events 74401-74416) and on the thread of an
// operation (messages); counters are atomics, the message queue and the per-instrument
// table are guarded by one mutex. The callback never throws and returns promptly.
#ifndef TORVA_TOOLS_TORVA_EVENT_SINK_H_
#define TORVA_TOOLS_TORVA_EVENT_SINK_H_

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "torva_ctp/host_callback.h"
#include "torva_ctp/records.h"
#include "tools/torva/service_library.h"

namespace torva::tool {

enum class MessageKind { kInfo, kWarning, kError };

struct LibraryMessage {
  MessageKind kind = MessageKind::kInfo;
  std::string text;  // UTF-8
};

// Tells a message's kind from its (UTF-8) text: "警告" and passed-over records warn;
// "成功", "提示" and the "TORVA" connection messages inform; a text that speaks of an
// error or failure ("错误", "失败", "异常", "无法" ...) is an error; the rest informs.
MessageKind ClassifyMessage(const std::string& utf8_text);

// The ticks a tick writer reports as written to a file ("写入二进制数据：" / "写入XML数据：" /
// "写入JSON数据：" + n + "条，文件：" + path, UTF-8): n, or 0 for any other text.
uint64_t WrittenTickCount(const std::string& utf8_text);

struct InstrumentCounts {
  uint64_t ticks = 0;           // 74409
  uint64_t recorded_ticks = 0;  // 74413
  uint64_t bars_5s = 0;         // 74414
  uint64_t bars_60s = 0;        // 74415 (rows min1 and Day)
  uint64_t bars_300s = 0;       // 74416
  double last_price = 0;        // from the last recorded tick
};

// Sees the records of a recording as they pass the sink (the live chart). Called on the
// market-data thread; the record is valid only during the call; must return promptly.
class RecordListener {
 public:
  virtual ~RecordListener() = default;
  virtual void OnRecordedTick(const std::string& instrument, const TickData& tick) = 0;
  // Codes 74414 to 74416.
  virtual void OnBar(int32_t code, const std::string& instrument, const KlineData& bar) = 0;
};

class EventSink {
 public:
  static EventSink& Instance();
  // The function to pass to Init.
  static void TORVA_STDCALL Callback(int32_t code, uint32_t n, TorvaArg a, TorvaArg b);

  // Binds the sink to a loaded library (for ReleaseMdMemory) and the tick format given
  // to Init; clears every counter and queued message. Call before Init.
  void Reset(ReleaseMemoryFunction release_memory, int32_t tick_format);

  // The listener of records from now on (null: none); Reset keeps it. Clear it only once
  // no more events can come (after Release).
  void SetListener(RecordListener* listener) { listener_.store(listener); }

  // The instruments of a subscription request, in request order. The front answers each
  // in that order, and a refusal carries only the error text, so the sink names the
  // refused instrument by its place among the answers.
  void ExpectSubscriptions(std::vector<std::string> instruments);

  // Messages queued since the last call, oldest first.
  std::vector<LibraryMessage> TakeMessages();
  std::string last_message() const;
  std::map<std::string, InstrumentCounts> instruments() const;
  // Counts summed over all instruments.
  InstrumentCounts totals() const;
  // Ticks delivered per (instrument, trading day); known in tick format 1 only, whose
  // record carries the trading day.
  std::map<std::pair<std::string, std::string>, uint64_t> ticks_by_day() const;

  std::atomic<bool> front_connected{false};
  std::atomic<bool> logged_in{false};
  std::atomic<uint32_t> disconnects{0};
  std::atomic<uint32_t> login_failures{0};
  std::atomic<uint32_t> subscription_responses{0};
  std::atomic<uint64_t> dropped_messages{0};
  // Ticks the library reported as written to tick files (WrittenTickCount).
  std::atomic<uint64_t> written_ticks{0};

 private:
  EventSink() = default;
  void OnEvent(int32_t code, uint32_t n, TorvaArg a, TorvaArg b);
  void OnMessage(const char* gbk_text);
  // Queues a message of the tool's own (UTF-8).
  void OnToolMessage(MessageKind kind, const std::string& text);
  void Free(TorvaArg record) const;

  static constexpr size_t kMaxQueuedMessages = 10000;
  // Response error numbers are below this; record addresses are far above it.
  static constexpr TorvaArg kLargestErrorNumber = 65536;

  std::atomic<ReleaseMemoryFunction> release_memory_{nullptr};
  std::atomic<RecordListener*> listener_{nullptr};
  std::atomic<int32_t> tick_format_{1};
  mutable std::mutex mutex_;
  std::vector<LibraryMessage> queue_;           // guarded by mutex_
  std::string last_message_;                    // guarded by mutex_
  std::map<std::string, InstrumentCounts> instruments_;  // guarded by mutex_
  std::map<std::pair<std::string, std::string>, uint64_t> ticks_by_day_;  // guarded by mutex_
  std::vector<std::string> expected_subscriptions_;  // guarded by mutex_
  size_t subscription_answers_ = 0;                  // guarded by mutex_
};

}  // namespace torva::tool

#endif  // TORVA_TOOLS_TORVA_EVENT_SINK_H_
