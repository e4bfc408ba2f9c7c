/*
 * Puts the library's service class in front of one shared SessionState. Connection and
 * subscription calls are forwarded to the Session functions, data calls to the tick store or to
 * the free conversion functions, with the session's settings and host passed along. Calls that do
 * real work run inside a guard that turns an exception into a fixed return value, so the caller
 * sees a code and not a C++ exception. The save settings are written straight into the session,
 * where the other calls find them.
 */
#include "service/market_service.h"

#include <string>

#include "convert/batch_operations.h"
#include "bars/get_klines.h"
#include "core/messages.h"
#include "service/session_control.h"

namespace torva {
namespace {

// Runs a slot body; an exception that escapes it (none should) gives `failure`.
template <typename Result, typename Body>
Result Guarded(Result failure, Body&& body) noexcept {
  // The failure value is built by the caller before the body runs, so nothing has to be computed
  // once an exception is caught. With noexcept, anything that still got out would end the process.
  try {
    return body();
  } catch (...) {
    return failure;
  }
}

template <typename Body>
void GuardedVoid(Body&& body) noexcept {
  try {
    body();
  } catch (...) {
  }
}

}  // namespace

// An unknown mode falls back to 1, not to the nearest limit: -3 and 7 both give 1, while 0 and 4
// are kept.
int32_t ClampSaveMode(int32_t mode) { return mode < 0 || mode > 4 ? 1 : mode; }

// The session is held by reference and both stores are built on its settings and host, so it must
// outlive the service.
MarketService::MarketService(SessionState& session)
    : session_(session),
      tick_store_(session.settings, session.host),
      kline_store_(session.settings, session.host) {}

MarketService::~MarketService() = default;

void MarketService::Reserved0() {}

void MarketService::Reserved1() {}

int32_t MarketService::Init(const char* flowPath, const char* dataPath, HostCallback callback,
                            int32_t dataFormat, const char* /*reservedText*/,
                            const char* /*extraPath*/) {
  // -8 is the answer only when an exception escapes; other results are those of SessionInit,
  // unchanged. The last two parameters are ignored.
  return Guarded<int32_t>(-8, [&] {
    return SessionInit(session_, flowPath, dataPath, callback, dataFormat);
  });
}

int32_t MarketService::Connect(const char* frontAddress) {
  return Guarded<int32_t>(-1, [&] { return SessionConnect(session_, frontAddress); });
}

int32_t MarketService::ReConnect(const char* frontAddress) {
  // An exception gives -2 here, where Connect gives -1.
  return Guarded<int32_t>(-2, [&] { return SessionReConnect(session_, frontAddress); });
}

int32_t MarketService::Release() {
  return Guarded<int32_t>(-1, [&] { return SessionRelease(session_); });
}

// This method and the three after it share SessionSubscribe and differ only in the Subscription
// value, so a change to how codes are handled belongs there.
int32_t MarketService::SubscribeMarketData(char** codes, int32_t count) {
  return Guarded<int32_t>(-1, [&] {
    return SessionSubscribe(session_, Subscription::kMarketData, codes, count);
  });
}

int32_t MarketService::UnSubscribeMarketData(char** codes, int32_t count) {
  return Guarded<int32_t>(-1, [&] {
    return SessionSubscribe(session_, Subscription::kUnMarketData, codes, count);
  });
}

int32_t MarketService::SubscribeForQuoteRsp(char** codes, int32_t count) {
  return Guarded<int32_t>(
      -1, [&] { return SessionSubscribe(session_, Subscription::kQuote, codes, count); });
}

int32_t MarketService::UnSubscribeForQuoteRsp(char** codes, int32_t count) {
  return Guarded<int32_t>(
      -1, [&] { return SessionSubscribe(session_, Subscription::kUnQuote, codes, count); });
}

void MarketService::SetFrontAddress(const char* frontAddress) {
  GuardedVoid([&] { SessionSetFrontAddress(session_, frontAddress); });
}

const char* MarketService::GetTradingDay() {
  // After an exception the caller gets an empty text instead of a null pointer.
  return Guarded<const char*>("", [&] { return SessionTradingDay(session_); });
}

const char* MarketService::GetApiVersion() {
  return Guarded<const char*>(msg::kApiVersionUnknown,
                              [&] { return SessionApiVersion(session_); });
}

const char* MarketService::GetVersion() { return msg::kLibraryVersion; }

const char* MarketService::Reserved14() { return ""; }

const char* MarketService::Reserved15() { return ""; }

int32_t MarketService::SetSaveMode(int32_t tickMode, int32_t barMode) {
  // Two separate stores: another thread can see the new tick mode together with the old bar mode
  // for a moment. The result is 1 even when a mode was replaced by ClampSaveMode.
  session_.settings.tick_save_mode.store(ClampSaveMode(tickMode));
  session_.settings.bar_save_mode.store(ClampSaveMode(barMode));
  return 1;
}

void MarketService::SetTickFlushInterval(int32_t seconds) {
  // Stored as given, without a range check; zero and negative values reach the readers of the
  // setting.
  session_.settings.tick_flush_seconds.store(seconds);
}

int32_t MarketService::GetTicks(const char* instrumentID, const char* tradingDay,
                                int32_t maxCount, TickData** out) {
  // In the data calls an exception is reported as 0, and the guard itself does not touch `out`.
  return Guarded<int32_t>(0, [&] {
    return tick_store_.GetTicks(instrumentID, tradingDay, maxCount, out);
  });
}

int32_t MarketService::GetKlines(const char* instrumentID, const char* tradingDay,
                                 const char* period, int32_t maxCount, KlineData** out) {
  return Guarded<int32_t>(0, [&] {
    // The torva:: qualifier is needed: inside the class the plain name finds this member, which
    // hides the free function. The same holds for the conversions below.
    return torva::GetKlines(session_.settings, session_.host, instrumentID, tradingDay, period,
                            maxCount, out);
  });
}

int32_t MarketService::GetTickToKlines(const char* instrumentID, const char* tradingDay,
                                       const char* period, KlineData** out, bool writeFile) {
  return Guarded<int32_t>(0, [&] {
    // The period text is handed on as a string copy.
    const std::string period_copy = period != nullptr ? period : "";
    // A null period arrives as an empty text, since building a std::string from null is not
    // allowed.
    return torva::GetTickToKlines(session_.settings, session_.host, instrumentID, tradingDay,
                                  period_copy, out, writeFile);
  });
}

int32_t MarketService::DataTicksToKlines(const char* period, const TickData* ticks,
                                         int32_t count, KlineData** out) {
  // Works on the caller's own ticks and gets only the host, so the session's settings play no part
  // in it.
  return Guarded<int32_t>(
      0, [&] { return torva::DataTicksToKlines(session_.host, period, ticks, count, out); });
}

int32_t MarketService::GetTDXKlines(const char* fileName, KlineData** out,
                                    int32_t exportMode) {
  return Guarded<int32_t>(0, [&] {
    return torva::GetTDXKlines(session_.settings, session_.host, fileName, out, exportMode);
  });
}

int32_t MarketService::ConvertKlines(const KlineData* bars, int32_t count, int32_t target,
                                     KlineData** out) {
  return Guarded<int32_t>(
      0, [&] { return torva::ConvertKlines(session_.host, bars, count, target, out); });
}

}  // namespace torva
