/* The host callback and its event codes. C and C++.

   Every event and message reaches the host through one function that it passes to
   Init. Arguments: code (event code below), n (1 for single events and messages; the
   vendor's last-response flag for responses; 0 for the recorders' events 74413-74416),
   a and b (a text pointer, a record pointer, or a small integer in the pointer's
   place, by code). Texts are zero-terminated GBK (code page 936). */
#ifndef TORVA_CTP_HOST_CALLBACK_H_
#define TORVA_CTP_HOST_CALLBACK_H_

#include <stdint.h>

#include "torva_ctp/abi.h"

typedef void(TORVA_STDCALL* HostCallback)(int32_t code, uint32_t n, TorvaArg a, TorvaArg b);

enum TorvaEventCode {
  kEventMessage = 74400,          /* a: text, b: null */
  kEventFrontConnected = 74401,   /* a: null, b: value 1 */
  kEventLogin = 74402,            /* a: value 1 / null; b: login record / error record */
  kEventLogout = 74403,           /* a: value 1 / null; b: logout record / error record */
  kEventDisconnected = 74404,     /* b: value of the vendor's reason code */
  kEventHeartBeatWarning = 74405, /* b: value of the time lapse */
  kEventErrorResponse = 74406,    /* a: error text, b: value of ErrorID */
  kEventSubscribed = 74407,       /* a: instrument / error text; b: record / ErrorID */
  kEventUnsubscribed = 74408,     /* market data as 74407, quote requests as 74410 */
  kEventTick = 74409,             /* a: instrument; b: the tick in the chosen format */
  kEventQuoteSubscribed = 74410,  /* a: value 1 / error text; b: record / ErrorID */
  kEventQuoteRequest = 74412,     /* b: the vendor's quote-request record */
  kEventRecordedTick = 74413,     /* a: instrument; b: TickData (host owns it) */
  kEventBar5s = 74414,            /* a: instrument; b: KlineData (host owns it) */
  kEventBar60s = 74415,           /* rows "min1" and "Day" */
  kEventBar300s = 74416
};

#endif /* TORVA_CTP_HOST_CALLBACK_H_ */
