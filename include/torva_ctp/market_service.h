// The torva_ctp host interface: the service object and the library's exports.
//
// Conventions a host must know:
//  1. Objects. CreateMdClass hands out a MarketServiceClass; DeleteMdClass destroys it.
//     Every service object of a process works on one process-wide session, so two
//     objects see the same connection, settings and directories.
//  2. Table. The object starts with a pointer to a table of the 24 operations below, in
//     slot order. Slots 2-23 are stdcall on 32-bit Windows (the object is the first stack
//     argument; every argument is 32 bits wide); slots 0 and 1 use the platform's default
//     member-function convention and do nothing.
//  3. Ownership. Records handed over with events 74409 (tick format 1), 74413 and
//     74414-74416, and every result array of GetTicks, GetKlines, GetTickToKlines,
//     DataTicksToKlines, GetTDXKlines and ConvertKlines belong to the host from then on;
//     free each with ReleaseMdMemory (never with the host's own free or delete). All other
//     pointers passed with events are valid only during the callback. Texts returned by
//     slots 11-15 belong to the library; do not free them.
//  4. Texts. Every text the library shows or sends is zero-terminated GBK (code page 936).
//     Paths are narrow texts in the system's code page.
//  5. Threads. The host callback for events 74401-74416 runs on the market-data API's
//     thread, one call at a time; it must return promptly and must not call Init or
//     ReConnect. Messages of an operation arrive on the thread that called it. Init,
//     Connect and ReConnect are serialised and may wait up to about 10 seconds.
//  6. Results. Session operations return 0 or a positive value on success and a negative
//     number on failure; batch operations return the number of records, 0 meaning failure
//     or nothing found. The reason of every failure arrives as a message (event 74400) in
//     the same call. No exception ever leaves the library.
//  7. Confirmation. GetTDXKlines with an export asks the user first (Windows: a message
//     box; POSIX: the controlling terminal, No without one). A host answers itself by
//     exporting `int TorvaConfirm(const char* question, const char* caption)` from its
//     executable (C linkage, default convention; non-zero means Yes; POSIX hosts link
//     with -rdynamic).
#ifndef TORVA_CTP_MARKET_SERVICE_H_
#define TORVA_CTP_MARKET_SERVICE_H_

#include <stdint.h>

#include "torva_ctp/abi.h"
#include "torva_ctp/host_callback.h"
#include "torva_ctp/records.h"

#if defined(__cplusplus)

// The service object. No base, no data in this interface, no virtual destructor:
// the table holds exactly the 24 operations.
class MarketServiceClass {
 public:
  // Slots 0-1: reserved, do nothing.
  virtual void Reserved0() = 0;
  virtual void Reserved1() = 0;
  // Slot 2: starts a session. Result: the API object's address (non-zero) or -1..-8.
  virtual int32_t TORVA_STDCALL Init(const char* flowPath, const char* dataPath,
                                     HostCallback callback, int32_t dataFormat,
                                     const char* reservedText, const char* extraPath) = 0;
  // Slot 3: connects and sends the login. 0 sent; the API's result; or -1..-3.
  virtual int32_t TORVA_STDCALL Connect(const char* frontAddress) = 0;
  // Slot 4: rebuilds the session and logs in. 0, or -2..-8.
  virtual int32_t TORVA_STDCALL ReConnect(const char* frontAddress) = 0;
  // Slot 5: ends the session. 0 released, -1 nothing to release.
  virtual int32_t TORVA_STDCALL Release() = 0;
  // Slots 6-9: instrument lists; the API's result or -1 (-5: not logged in, slot 6).
  virtual int32_t TORVA_STDCALL SubscribeMarketData(char** codes, int32_t count) = 0;
  virtual int32_t TORVA_STDCALL UnSubscribeMarketData(char** codes, int32_t count) = 0;
  virtual int32_t TORVA_STDCALL SubscribeForQuoteRsp(char** codes, int32_t count) = 0;
  virtual int32_t TORVA_STDCALL UnSubscribeForQuoteRsp(char** codes, int32_t count) = 0;
  // Slot 10: stores the front address (and registers it with a live API object).
  virtual void TORVA_STDCALL SetFrontAddress(const char* frontAddress) = 0;
  // Slots 11-15: texts owned by the library.
  virtual const char* TORVA_STDCALL GetTradingDay() = 0;
  virtual const char* TORVA_STDCALL GetApiVersion() = 0;
  virtual const char* TORVA_STDCALL GetVersion() = 0;
  virtual const char* TORVA_STDCALL Reserved14() = 0;
  virtual const char* TORVA_STDCALL Reserved15() = 0;
  // Slot 16: tick and bar storage modes 0-4 (others stored as 1). Always 1.
  virtual int32_t TORVA_STDCALL SetSaveMode(int32_t tickMode, int32_t barMode) = 0;
  // Slot 17: tick flush interval in seconds (0 at once, <0 only at close).
  virtual void TORVA_STDCALL SetTickFlushInterval(int32_t seconds) = 0;
  // Slot 18: newest stored ticks of one instrument and trading day, sorted by time.
  virtual int32_t TORVA_STDCALL GetTicks(const char* instrumentID, const char* tradingDay,
                                         int32_t maxCount, TickData** out) = 0;
  // Slot 19: stored bars of one instrument and period.
  virtual int32_t TORVA_STDCALL GetKlines(const char* instrumentID, const char* tradingDay,
                                          const char* period, int32_t maxCount,
                                          KlineData** out) = 0;
  // Slot 20: bars rebuilt from a stored trading day of ticks.
  virtual int32_t TORVA_STDCALL GetTickToKlines(const char* instrumentID,
                                                const char* tradingDay, const char* period,
                                                KlineData** out, bool writeFile) = 0;
  // Slot 21: bars from the host's tick array.
  virtual int32_t TORVA_STDCALL DataTicksToKlines(const char* period, const TickData* ticks,
                                                  int32_t count, KlineData** out) = 0;
  // Slot 22: bars of a TDX ".day", ".lc1" or ".lc5" file, optionally exported.
  virtual int32_t TORVA_STDCALL GetTDXKlines(const char* fileName, KlineData** out,
                                             int32_t exportMode) = 0;
  // Slot 23: bars merged into a longer period.
  virtual int32_t TORVA_STDCALL ConvertKlines(const KlineData* bars, int32_t count,
                                              int32_t target, KlineData** out) = 0;

 protected:
  ~MarketServiceClass() = default;
};

extern "C" {
#else
typedef struct MarketServiceClass MarketServiceClass;
#endif

/* A new service object; null only when memory runs out. */
TORVA_EXPORT MarketServiceClass* TORVA_STDCALL CreateMdClass(void);
/* Ends the API object of the session (not the handler) and frees the object. Null is
   ignored. */
TORVA_EXPORT void TORVA_STDCALL DeleteMdClass(MarketServiceClass* service);
/* Frees a record or array that the library handed to the host. Null is ignored. */
TORVA_EXPORT void TORVA_STDCALL ReleaseMdMemory(void* memory);

#if defined(__cplusplus)
}
#endif

#endif /* TORVA_CTP_MARKET_SERVICE_H_ */
