/*
 * Receives the library's events through one static callback and turns them into state the commands
 * can read. OnEvent sorts them by code: texts are converted, classified and queued, connection
 * events set flags and counters, and ticks and bars are counted per instrument, with recorded ones
 * also handed to a listener. Records the host owns are released last, through the function given
 * to Reset. The maps, the queue and the subscription list are guarded by mutex_, while the flags
 * and the listener are used without it.
 */
#include "tools/torva/event_sink.h"

#include <cstring>
#include <exception>

#include "tools/torva/host_os.h"
#include "torva_ctp/records.h"

namespace torva::tool {
namespace {

// Searching backwards from position 0 can only match at the start, so the rest of the text is not
// scanned.
bool StartsWith(const std::string& text, const char* prefix) {
  return text.rfind(prefix, 0) == 0;
}

// An instrument text passed in `a` (at most 80 characters plus the terminator).
std::string InstrumentOf(TorvaArg a) {
  const char* text = reinterpret_cast<const char*>(a);
  if (text == nullptr) return {};
  return std::string(text, strnlen(text, 81));
}

}  // namespace

// The order of the tests decides. A leading word wins over anything later, so a text that starts
// with "成功" stays information even if "失败" follows; the passed-over and cancelled words come
// before the error words for the same reason.
MessageKind ClassifyMessage(const std::string& text) {
  if (StartsWith(text, "警告")) return MessageKind::kWarning;
  if (StartsWith(text, "成功") || StartsWith(text, "提示") || StartsWith(text, "TORVA")) {
    return MessageKind::kInfo;
  }
  // Records passed over and a declined write: the work goes on.
  for (const char* word : {"无序或重复", "取消"}) {
    if (text.find(word) != std::string::npos) return MessageKind::kWarning;
  }
  for (const char* word : {"错误", "失败", "异常", "无法", "无效", "不匹配", "不能", "过长",
                           "不完整", "未找到", "缺少", "不支持"}) {
    if (text.find(word) != std::string::npos) return MessageKind::kError;
  }
  return MessageKind::kInfo;  // reports of work done, such as the tick writers' counts
}

// Reads the number between a known prefix and "条，文件：": "写入XML数据：120条，文件：…" gives 120. Any other
// text gives 0, so the caller can add the result for every message.
uint64_t WrittenTickCount(const std::string& text) {
  for (const char* prefix : {"写入二进制数据：", "写入XML数据：", "写入JSON数据："}) {
    if (!StartsWith(text, prefix)) continue;
    const size_t digits = std::strlen(prefix);
    const size_t end = text.find("条，文件：", digits);
    // Nineteen decimal digits always fit in 64 unsigned bits, so the limit keeps the sum below
    // from overflowing.
    if (end == std::string::npos || end == digits || end - digits > 19) return 0;
    uint64_t n = 0;
    for (size_t i = digits; i < end; ++i) {
      if (text[i] < '0' || text[i] > '9') return 0;
      n = n * 10 + static_cast<uint64_t>(text[i] - '0');
    }
    return n;
  }
  return 0;
}

EventSink& EventSink::Instance() {
  static EventSink* sink = new EventSink();  // never destroyed: the callback may outlive main
  return *sink;
}

void TORVA_STDCALL EventSink::Callback(int32_t code, uint32_t n, TorvaArg a, TorvaArg b) {
  try {
    Instance().OnEvent(code, n, a, b);
  } catch (...) {
    // Nothing may leave a callback into the library; an event is lost at worst.
  }
}

// Clears what an earlier run left and sets how records are released, so it belongs before the
// first event of a new run. The listener is not touched.
void EventSink::Reset(ReleaseMemoryFunction release_memory, int32_t tick_format) {
  release_memory_.store(release_memory);
  tick_format_.store(tick_format);
  front_connected = false;
  logged_in = false;
  disconnects = 0;
  login_failures = 0;
  subscription_responses = 0;
  dropped_messages = 0;
  written_ticks = 0;
  std::lock_guard<std::mutex> lock(mutex_);
  queue_.clear();
  last_message_.clear();
  instruments_.clear();
  ticks_by_day_.clear();
  expected_subscriptions_.clear();
  subscription_answers_ = 0;
}

// The order matters: answers are matched to these names by position, not by content.
void EventSink::ExpectSubscriptions(std::vector<std::string> instruments) {
  std::lock_guard<std::mutex> lock(mutex_);
  expected_subscriptions_ = std::move(instruments);
  subscription_answers_ = 0;
}

void EventSink::Free(TorvaArg record) const {
  ReleaseMemoryFunction release = release_memory_.load();
  if (release != nullptr && record != 0) release(reinterpret_cast<void*>(record));
}

void EventSink::OnMessage(const char* gbk_text) {
  if (gbk_text == nullptr) return;
  const std::string text = GbkToUtf8(gbk_text);
  // Added to the total before queueing, so a message dropped from a full queue still counts its
  // ticks.
  written_ticks += WrittenTickCount(text);
  OnToolMessage(ClassifyMessage(text), text);
}

void EventSink::OnToolMessage(MessageKind kind, const std::string& text) {
  LibraryMessage message;
  message.text = text;
  message.kind = kind;
  std::lock_guard<std::mutex> lock(mutex_);
  // Set before the queue limit is checked, so last_message() returns the newest text even when
  // that text was dropped.
  last_message_ = message.text;
  if (queue_.size() >= kMaxQueuedMessages) {
    ++dropped_messages;
    return;
  }
  queue_.push_back(std::move(message));
}

void EventSink::OnEvent(int32_t code, uint32_t /*n*/, TorvaArg a, TorvaArg b) {
  switch (code) {
    case kEventMessage:
      OnMessage(reinterpret_cast<const char*>(a));
      return;
    case kEventFrontConnected:
      front_connected = true;
      return;
    case kEventLogin:
      if (a == 1) {
        logged_in = true;
      } else {
        ++login_failures;
      }
      return;
    case kEventLogout:
      if (a == 1) logged_in = false;
      return;
    case kEventDisconnected:
      front_connected = false;
      logged_in = false;
      ++disconnects;
      return;
    case kEventSubscribed: {
      ++subscription_responses;
      std::string instrument;
      {
        // The lock ends with this block because OnToolMessage below takes the same mutex, which
        // cannot be locked twice by one thread.
        std::lock_guard<std::mutex> lock(mutex_);
        // The third answer takes the third expected name. Answers beyond the list leave the name
        // empty, and the message then says "an instrument".
        const size_t answer = subscription_answers_++;
        if (answer < expected_subscriptions_.size()) instrument = expected_subscriptions_[answer];
      }
      // A refusal carries the error text in a and the error number in b; a success the
      // vendor's record, whose address is never this small.
      if (a != 0 && b >= 0 && b < kLargestErrorNumber) {
        OnToolMessage(MessageKind::kWarning,
                      "subscription of " + (instrument.empty() ? "an instrument" : instrument) +
                          " refused (error " + std::to_string(b) +
                          "): " + GbkToUtf8(reinterpret_cast<const char*>(a)));
      }
      return;
    }
    case kEventTick: {
      // Decides both whether b may be read as a DeliveredTick and whether it must be released;
      // with other formats the tick is only counted.
      const bool owned = tick_format_.load() == 1;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        const std::string instrument = InstrumentOf(a);
        ++instruments_[instrument].ticks;
        if (owned && b != 0) {
          const auto* tick = reinterpret_cast<const DeliveredTick*>(b);
          // The length is bounded by the field, which may fill its array without a terminator.
          const std::string day(tick->TradingDay, strnlen(tick->TradingDay, sizeof(tick->TradingDay)));
          ++ticks_by_day_[{instrument, day}];
        }
      }
      // Only the 470-byte record of tick format 1 passes to the host.
      if (owned) Free(b);
      return;
    }
    case kEventRecordedTick: {
      const auto* tick = reinterpret_cast<const TickData*>(b);
      const std::string instrument = InstrumentOf(a);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        InstrumentCounts& counts = instruments_[instrument];
        ++counts.recorded_ticks;
        if (tick != nullptr) counts.last_price = tick->lp;
      }
      // Called after the lock is released, so a listener may query the sink. The record is freed
      // right after the call, so a listener must copy whatever it wants to keep.
      RecordListener* listener = listener_.load();
      if (listener != nullptr && tick != nullptr) listener->OnRecordedTick(instrument, *tick);
      Free(b);
      return;
    }
    case kEventBar5s:
    case kEventBar60s:
    case kEventBar300s: {
      // The three bar periods share this path; the code picks the counter and is passed on, so the
      // listener can tell them apart.
      const std::string instrument = InstrumentOf(a);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        InstrumentCounts& counts = instruments_[instrument];
        if (code == kEventBar5s) ++counts.bars_5s;
        if (code == kEventBar60s) ++counts.bars_60s;
        if (code == kEventBar300s) ++counts.bars_300s;
      }
      RecordListener* listener = listener_.load();
      if (listener != nullptr && b != 0) {
        listener->OnBar(code, instrument, *reinterpret_cast<const KlineData*>(b));
      }
      // Runs with or without a listener, otherwise unclaimed bars would pile up in memory.
      Free(b);
      return;
    }
    default:
      return;
  }
}

std::vector<LibraryMessage> EventSink::TakeMessages() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<LibraryMessage> taken;
  // Swapping empties the queue and hands over its contents in one step, so each message is taken
  // once and dropping stops until the queue fills again.
  taken.swap(queue_);
  return taken;
}

std::string EventSink::last_message() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return last_message_;
}

std::map<std::string, InstrumentCounts> EventSink::instruments() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // Returns a copy, so callers can iterate while events keep arriving.
  return instruments_;
}

std::map<std::pair<std::string, std::string>, uint64_t> EventSink::ticks_by_day() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return ticks_by_day_;
}

InstrumentCounts EventSink::totals() const {
  InstrumentCounts sum;
  // Works on the copy from instruments(), which does its own locking; taking the mutex here as
  // well would deadlock. last_price is left at its default, since a sum of prices has no meaning.
  for (const auto& [name, counts] : instruments()) {
    sum.ticks += counts.ticks;
    sum.recorded_ticks += counts.recorded_ticks;
    sum.bars_5s += counts.bars_5s;
    sum.bars_60s += counts.bars_60s;
    sum.bars_300s += counts.bars_300s;
  }
  return sum;
}

}  // namespace torva::tool
