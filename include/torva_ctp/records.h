/* The packed records that cross the library boundary or reach a file. C and C++.
   Every record is little-endian with no gaps between fields; the sizes and
   offsets below are part of the host interface and of the file formats. */
#ifndef TORVA_CTP_RECORDS_H_
#define TORVA_CTP_RECORDS_H_

#include <stddef.h>
#include <stdint.h>

#include "torva_ctp/abi.h"

#pragma pack(push, 1)

/* Tick format 1 of event 74409: one depth-market-data update, 470 bytes. Texts are
   zero-terminated inside their field, the rest of the field zero. */
typedef struct DeliveredTick {
  char InstrumentID[81];
  char ExchangeInstID[81];
  char ExchangeID[9];
  char TradingDay[9];
  char ActionDay[9];
  char UpdateTime[9];
  int32_t UpdateMillisec; /* clamped to 0..999 */
  double LastPrice;
  double AveragePrice;
  double PreClosePrice;
  double OpenPrice;
  double HighestPrice;
  double LowestPrice;
  double ClosePrice;
  int32_t Volume;
  double Turnover;
  int64_t OpenInterest;    /* truncated toward zero; out of range gives INT64_MIN */
  int64_t PreOpenInterest; /* likewise */
  double PreSettlementPrice;
  double SettlementPrice;
  double UpperLimitPrice;
  double LowerLimitPrice;
  double PreDelta;
  double CurrDelta;
  double BandingUpperPrice;
  double BandingLowerPrice;
  double BidPrice1;
  int32_t BidVolume1;
  double AskPrice1;
  int32_t AskVolume1;
  double BidPrice2;
  int32_t BidVolume2;
  double AskPrice2;
  int32_t AskVolume2;
  double BidPrice3;
  int32_t BidVolume3;
  double AskPrice3;
  int32_t AskVolume3;
  double BidPrice4;
  int32_t BidVolume4;
  double AskPrice4;
  int32_t AskVolume4;
  double BidPrice5;
  int32_t BidVolume5;
  double AskPrice5;
  int32_t AskVolume5;
} DeliveredTick;

/* The stored tick: record of binary tick files, of event 74413 and of tick arrays,
   102 bytes (array stride 102). */
typedef struct TickData {
  int64_t t;   /* seconds since 1970-01-01 00:00:00 UTC (trading day + update time, local) */
  uint16_t ms; /* UpdateMillisec */
  double lp;   /* LastPrice */
  double op;   /* OpenPrice */
  double hp;   /* HighestPrice */
  double lop;  /* LowestPrice */
  double ap;   /* AveragePrice */
  uint32_t v;  /* volume since the previous tick of the instrument */
  uint64_t oi; /* OpenInterest, cut toward zero */
  uint64_t tv; /* Volume, cumulative for the trading day */
  double tt;   /* Turnover, cumulative */
  double bp1;
  int32_t bv1;
  double ap1;
  int32_t av1;
} TickData;

/* One bar (K-line), 64 bytes: in memory, in binary bar files, in events 74414-74416
   and in result arrays. */
typedef struct KlineData {
  uint64_t t; /* bar time, seconds since 1970-01-01 00:00:00 UTC */
  double o;
  double h;
  double l;
  double c;
  uint64_t v; /* volume within the bar */
  double to;  /* turnover within the bar */
  int32_t pc; /* change of open interest over the bar */
  int32_t tc; /* ticks in the bar; 8088 marks bars read from TDX files */
} KlineData;

/* The first 170 bytes of a binary tick file. */
typedef struct TickFileHeader {
  char fileTag[64]; /* "V202508_TickData", then zero bytes */
  char instrumentID[81];
  char tradingDay[9];
  uint32_t recordSize; /* always 102 */
  int32_t recordCount; /* records the header vouches for */
  int64_t writeTime;   /* seconds since 1970 of the creation, later of the latest append */
} TickFileHeader;

#pragma pack(pop)

TORVA_STATIC_ASSERT(sizeof(DeliveredTick) == 470, "DeliveredTick is 470 bytes");
TORVA_STATIC_ASSERT(offsetof(DeliveredTick, UpdateMillisec) == 198, "DeliveredTick layout");
TORVA_STATIC_ASSERT(offsetof(DeliveredTick, LastPrice) == 202, "DeliveredTick layout");
TORVA_STATIC_ASSERT(offsetof(DeliveredTick, Volume) == 258, "DeliveredTick layout");
TORVA_STATIC_ASSERT(offsetof(DeliveredTick, OpenInterest) == 270, "DeliveredTick layout");
TORVA_STATIC_ASSERT(offsetof(DeliveredTick, BandingLowerPrice) == 342, "DeliveredTick layout");
TORVA_STATIC_ASSERT(offsetof(DeliveredTick, BidPrice1) == 350, "DeliveredTick layout");
TORVA_STATIC_ASSERT(offsetof(DeliveredTick, BidPrice2) == 374, "DeliveredTick layout");
TORVA_STATIC_ASSERT(offsetof(DeliveredTick, BidPrice5) == 446, "DeliveredTick layout");

TORVA_STATIC_ASSERT(sizeof(TickData) == 102, "TickData is 102 bytes");
TORVA_STATIC_ASSERT(offsetof(TickData, ms) == 8, "TickData layout");
TORVA_STATIC_ASSERT(offsetof(TickData, lp) == 10, "TickData layout");
TORVA_STATIC_ASSERT(offsetof(TickData, v) == 50, "TickData layout");
TORVA_STATIC_ASSERT(offsetof(TickData, oi) == 54, "TickData layout");
TORVA_STATIC_ASSERT(offsetof(TickData, tv) == 62, "TickData layout");
TORVA_STATIC_ASSERT(offsetof(TickData, tt) == 70, "TickData layout");
TORVA_STATIC_ASSERT(offsetof(TickData, bv1) == 86, "TickData layout");
TORVA_STATIC_ASSERT(offsetof(TickData, av1) == 98, "TickData layout");

TORVA_STATIC_ASSERT(sizeof(KlineData) == 64, "KlineData is 64 bytes");
TORVA_STATIC_ASSERT(offsetof(KlineData, v) == 40, "KlineData layout");
TORVA_STATIC_ASSERT(offsetof(KlineData, to) == 48, "KlineData layout");
TORVA_STATIC_ASSERT(offsetof(KlineData, pc) == 56, "KlineData layout");
TORVA_STATIC_ASSERT(offsetof(KlineData, tc) == 60, "KlineData layout");

TORVA_STATIC_ASSERT(sizeof(TickFileHeader) == 170, "TickFileHeader is 170 bytes");
TORVA_STATIC_ASSERT(offsetof(TickFileHeader, instrumentID) == 64, "TickFileHeader layout");
TORVA_STATIC_ASSERT(offsetof(TickFileHeader, tradingDay) == 145, "TickFileHeader layout");
TORVA_STATIC_ASSERT(offsetof(TickFileHeader, recordSize) == 154, "TickFileHeader layout");
TORVA_STATIC_ASSERT(offsetof(TickFileHeader, recordCount) == 158, "TickFileHeader layout");
TORVA_STATIC_ASSERT(offsetof(TickFileHeader, writeTime) == 162, "TickFileHeader layout");

#endif /* TORVA_CTP_RECORDS_H_ */
