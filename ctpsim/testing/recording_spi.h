// Test support: an Spi that records every callback, and waits on them from the test thread.
//
// Callbacks run on the API's network thread and append under a mutex; WaitFor polls a
// predicate over the recorded state until it holds or a timeout passes. Optional hooks run
// inside OnFrontConnected / OnFrontDisconnected / OnRtnDepthMarketData before the event is
// recorded, so a wait that sees the event also sees the hook's effects.
#ifndef CTPSIM_TESTING_RECORDING_SPI_H_
#define CTPSIM_TESTING_RECORDING_SPI_H_

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "ThostFtdcMdApi.h"

namespace ctpsim::testing {

struct Recorded {
  int connected = 0;
  std::vector<int> disconnect_reasons;
  std::vector<int> heartbeat_warnings;
  std::vector<CThostFtdcRspUserLoginField> logins;
  std::vector<int> login_errors;
  std::vector<std::string> login_trading_days_seen;  // GetTradingDay inside OnRspUserLogin
  struct Answer {
    std::string instrument;
    int error = 0;
    bool is_last = false;
  };
  std::vector<Answer> sub_answers, unsub_answers, quote_sub_answers, quote_unsub_answers;
  std::vector<CThostFtdcDepthMarketDataField> ticks;
  std::vector<CThostFtdcForQuoteRspField> quotes;
  int logout_answers = 0;
  int errors = 0;
  std::size_t ticks_seen = 0;  // counted even when keep_ticks is off
};

class RecordingSpi : public CThostFtdcMdSpi {
 public:
  // The API object, for GetTradingDay inside the login callback (may stay null).
  CThostFtdcMdApi* api = nullptr;
  bool keep_ticks = true;
  std::function<void()> on_connected;
  std::function<void(int)> on_disconnected;
  std::function<void(const CThostFtdcDepthMarketDataField&)> on_tick;

  void OnFrontConnected() override {
    if (on_connected) on_connected();
    Change([](Recorded& r) { ++r.connected; });
  }
  void OnFrontDisconnected(int nReason) override {
    if (on_disconnected) on_disconnected(nReason);
    Change([&](Recorded& r) { r.disconnect_reasons.push_back(nReason); });
  }
  void OnHeartBeatWarning(int nTimeLapse) override {
    Change([&](Recorded& r) { r.heartbeat_warnings.push_back(nTimeLapse); });
  }
  void OnRspUserLogin(CThostFtdcRspUserLoginField* login, CThostFtdcRspInfoField* info, int,
                      bool) override {
    const std::string day = api != nullptr ? api->GetTradingDay() : "";
    Change([&](Recorded& r) {
      if (login != nullptr) r.logins.push_back(*login);
      r.login_errors.push_back(info != nullptr ? info->ErrorID : 0);
      r.login_trading_days_seen.push_back(day);
    });
  }
  void OnRspUserLogout(CThostFtdcUserLogoutField*, CThostFtdcRspInfoField*, int, bool) override {
    Change([](Recorded& r) { ++r.logout_answers; });
  }
  void OnRspError(CThostFtdcRspInfoField*, int, bool) override {
    Change([](Recorded& r) { ++r.errors; });
  }
  void OnRspSubMarketData(CThostFtdcSpecificInstrumentField* i, CThostFtdcRspInfoField* info,
                          int, bool last) override {
    Answer(&Recorded::sub_answers, i, info, last);
  }
  void OnRspUnSubMarketData(CThostFtdcSpecificInstrumentField* i, CThostFtdcRspInfoField* info,
                            int, bool last) override {
    Answer(&Recorded::unsub_answers, i, info, last);
  }
  void OnRspSubForQuoteRsp(CThostFtdcSpecificInstrumentField* i, CThostFtdcRspInfoField* info,
                           int, bool last) override {
    Answer(&Recorded::quote_sub_answers, i, info, last);
  }
  void OnRspUnSubForQuoteRsp(CThostFtdcSpecificInstrumentField* i, CThostFtdcRspInfoField* info,
                             int, bool last) override {
    Answer(&Recorded::quote_unsub_answers, i, info, last);
  }
  void OnRtnDepthMarketData(CThostFtdcDepthMarketDataField* d) override {
    if (on_tick) on_tick(*d);
    Change([&](Recorded& r) {
      ++r.ticks_seen;
      if (keep_ticks) r.ticks.push_back(*d);
    });
  }
  void OnRtnForQuoteRsp(CThostFtdcForQuoteRspField* q) override {
    Change([&](Recorded& r) { r.quotes.push_back(*q); });
  }

  // Waits until pred(recorded) holds; false after the timeout.
  bool WaitFor(const std::function<bool(const Recorded&)>& pred,
               std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, timeout, [&] { return pred(recorded_); });
  }

  Recorded Snapshot() {
    std::lock_guard<std::mutex> lock(mu_);
    return recorded_;
  }

 private:
  using Answers = std::vector<Recorded::Answer> Recorded::*;

  void Answer(Answers list, CThostFtdcSpecificInstrumentField* i, CThostFtdcRspInfoField* info,
              bool last) {
    Change([&](Recorded& r) {
      (r.*list).push_back({i != nullptr ? i->InstrumentID : "", info != nullptr ? info->ErrorID : 0,
                           last});
    });
  }

  // Notifies while holding the lock: a test may destroy this Spi as soon as its wait
  // returns, which can only happen after the callback thread has let go of the lock.
  template <class F>
  void Change(F f) {
    std::lock_guard<std::mutex> lock(mu_);
    f(recorded_);
    cv_.notify_all();
  }

  std::mutex mu_;
  std::condition_variable cv_;
  Recorded recorded_;
};

}  // namespace ctpsim::testing

#endif  // CTPSIM_TESTING_RECORDING_SPI_H_
