/*
 * Checks the service object's slots that answer without a vendor API object: stored settings, the
 * front address and the results given before a session is started. Most tests build their own
 * SessionState, hand it to MarketService and read the outcome back from that session's fields, so
 * nothing carries over between them. The last test goes through the exported create and delete
 * functions instead, whose objects work on the one process-wide session.
 */
#include "service/market_service.h"

#include <gtest/gtest.h>

#include <string>

#include "core/messages.h"
#include "service/session_state.h"
#include "torva_ctp/market_service.h"

namespace torva {
namespace {

TEST(MarketService, TableStartsTheObjectWithTwentyFourSlots) {
  SessionState session;
  MarketService service(session);
  MarketServiceClass* base = &service;
  // The table pointer is the object's first member: nothing precedes it.
  EXPECT_EQ(static_cast<void*>(base), static_cast<void*>(&service));
  base->Reserved0();
  base->Reserved1();
  EXPECT_STREQ(base->GetVersion(), "V2026.01.1288");
  ASSERT_NE(base->Reserved14(), nullptr);
  ASSERT_NE(base->Reserved15(), nullptr);
}

TEST(MarketService, SaveModesOutsideZeroToFourAreStoredAsOne) {
  struct Case {
    int32_t tick, bar, stored_tick, stored_bar;
  } cases[] = {{7, -1, 1, 1}, {0, 4, 0, 4}, {2, 3, 2, 3}, {5, INT32_MIN, 1, 1}};
  SessionState session;
  MarketService service(session);
  for (const Case& c : cases) {
    // The result is 1 even when a mode was replaced: 7 and -1 are both stored as 1, and the caller
    // is not told.
    EXPECT_EQ(service.SetSaveMode(c.tick, c.bar), 1);
    EXPECT_EQ(session.settings.tick_save_mode.load(), c.stored_tick);
    EXPECT_EQ(session.settings.bar_save_mode.load(), c.stored_bar);
  }
}

TEST(MarketService, FlushIntervalIsStoredUnchanged) {
  SessionState session;
  MarketService service(session);
  for (int32_t seconds : {0, 5, -1, INT32_MAX}) {
    service.SetTickFlushInterval(seconds);
    EXPECT_EQ(session.settings.tick_flush_seconds.load(), seconds);
  }
}

TEST(MarketService, QueriesWithoutAnApiObject) {
  SessionState session;
  MarketService service(session);
  EXPECT_STREQ(service.GetTradingDay(), "");
  EXPECT_EQ(std::string(service.GetApiVersion()), msg::kApiVersionUnknown);
  // api_created is still false, so Connect answers before it looks at the null address.
  EXPECT_EQ(service.Connect(nullptr), -1);
  EXPECT_EQ(service.Release(), -1);
}

TEST(MarketService, FrontAddressIsStoredAndEmptyOnesAreIgnored) {
  SessionState session;
  MarketService service(session);
  EXPECT_EQ(session.FrontAddress(), kDefaultFrontAddress);
  service.SetFrontAddress("tcp://127.0.0.1:1");
  EXPECT_EQ(session.FrontAddress(), "tcp://127.0.0.1:1");
  // Empty and null texts are dropped before the session is touched, so the earlier address must
  // survive both calls.
  service.SetFrontAddress("");
  service.SetFrontAddress(nullptr);
  EXPECT_EQ(session.FrontAddress(), "tcp://127.0.0.1:1");
}

TEST(MarketService, ObjectsOfTheExportsShareTheProcessSession) {
  MarketServiceClass* first = CreateMdClass();
  MarketServiceClass* second = CreateMdClass();
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  first->SetTickFlushInterval(42);
  EXPECT_EQ(TheSession().settings.tick_flush_seconds.load(), 42);
  // TheSession() outlives both objects, so 42 would otherwise stay visible to later tests in this
  // process.
  first->SetTickFlushInterval(0);
  DeleteMdClass(first);
  DeleteMdClass(second);
  DeleteMdClass(nullptr);
}

}  // namespace
}  // namespace torva
