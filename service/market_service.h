// The library's service object: the 24 operations of MarketServiceClass over the
// process-wide session.
//
// Threads: any host thread; the session operations lock as session_control.h says and
// the batch operations take no lock. Failure: no exception leaves a slot; a slot that
// meets one returns its failure result.
#ifndef TORVA_SERVICE_MARKET_SERVICE_H_
#define TORVA_SERVICE_MARKET_SERVICE_H_

#include "bars/kline_store.h"
#include "service/session_state.h"
#include "ticks/tick_store.h"
#include "torva_ctp/market_service.h"

namespace torva {

class MarketService final : public MarketServiceClass {
 public:
  // Works on `session` (TheSession() for objects made by CreateMdClass).
  explicit MarketService(SessionState& session);
  // Destroys the own stores (each writes what it still holds). The session is not
  // touched; DeleteMdClass ends the API object before.
  ~MarketService();

  void Reserved0() override;
  void Reserved1() override;
  int32_t TORVA_STDCALL Init(const char* flowPath, const char* dataPath, HostCallback callback,
                             int32_t dataFormat, const char* reservedText,
                             const char* extraPath) override;
  int32_t TORVA_STDCALL Connect(const char* frontAddress) override;
  int32_t TORVA_STDCALL ReConnect(const char* frontAddress) override;
  int32_t TORVA_STDCALL Release() override;
  int32_t TORVA_STDCALL SubscribeMarketData(char** codes, int32_t count) override;
  int32_t TORVA_STDCALL UnSubscribeMarketData(char** codes, int32_t count) override;
  int32_t TORVA_STDCALL SubscribeForQuoteRsp(char** codes, int32_t count) override;
  int32_t TORVA_STDCALL UnSubscribeForQuoteRsp(char** codes, int32_t count) override;
  void TORVA_STDCALL SetFrontAddress(const char* frontAddress) override;
  const char* TORVA_STDCALL GetTradingDay() override;
  const char* TORVA_STDCALL GetApiVersion() override;
  const char* TORVA_STDCALL GetVersion() override;
  const char* TORVA_STDCALL Reserved14() override;
  const char* TORVA_STDCALL Reserved15() override;
  int32_t TORVA_STDCALL SetSaveMode(int32_t tickMode, int32_t barMode) override;
  void TORVA_STDCALL SetTickFlushInterval(int32_t seconds) override;
  int32_t TORVA_STDCALL GetTicks(const char* instrumentID, const char* tradingDay,
                                 int32_t maxCount, TickData** out) override;
  int32_t TORVA_STDCALL GetKlines(const char* instrumentID, const char* tradingDay,
                                  const char* period, int32_t maxCount,
                                  KlineData** out) override;
  int32_t TORVA_STDCALL GetTickToKlines(const char* instrumentID, const char* tradingDay,
                                        const char* period, KlineData** out,
                                        bool writeFile) override;
  int32_t TORVA_STDCALL DataTicksToKlines(const char* period, const TickData* ticks,
                                          int32_t count, KlineData** out) override;
  int32_t TORVA_STDCALL GetTDXKlines(const char* fileName, KlineData** out,
                                     int32_t exportMode) override;
  int32_t TORVA_STDCALL ConvertKlines(const KlineData* bars, int32_t count, int32_t target,
                                      KlineData** out) override;

 private:
  SessionState& session_;
  TickStore tick_store_;    // only for GetTicks; never receives ticks
  KlineStore kline_store_;  // the batch operations' store; never receives ticks
};

// A storage mode as SetSaveMode stores it: 0 to 4 unchanged, anything else 1.
int32_t ClampSaveMode(int32_t mode);

}  // namespace torva

#endif  // TORVA_SERVICE_MARKET_SERVICE_H_
