// Operations called by the host from inside every event the vendor's thread delivers
// (74400-74416): each returns normally, nothing is released or destroyed on the vendor's
// thread, the session is at once in the state the operation leaves, and every tick and
// bar recorded reaches the files exactly as in a session where nobody re-entered. Under
// AddressSanitizer this also shows that nothing of the handler is used after it is gone.
#include <functional>

#include "bars/get_klines.h"
#include "core/host_memory.h"
#include "dispatch/custom_md_spi.h"
#include "dispatch/tick_test_records.h"
#include "service/session_control.h"
#include "service/session_test_fakes.h"
#include "testing/watchdog.h"
#include "ticks/tick_store.h"

namespace torva::testing {
namespace {

struct Trigger {
  int32_t code;
  std::function<void(CThostFtdcMdSpi*)> fire;
};

struct Operation {
  const char* name;
  // Runs inside the event; returns false when the result is not one the operation has.
  std::function<bool(SessionState&)> run;
  bool ends_api;      // the API object leaves the session
  bool ends_handler;  // the handler leaves the session
};

CThostFtdcDepthMarketDataField TickAt(const char* time, int volume) {
  CThostFtdcDepthMarketDataField tick = SampleTick();
  SetText(tick.UpdateTime, time);
  tick.UpdateMillisec = 0;
  tick.Volume = volume;
  return tick;
}

char g_code[] = "rb2510";
char* g_codes[] = {g_code};

std::vector<Trigger> Triggers() {
  static CThostFtdcRspInfoField ok{};
  static CThostFtdcRspInfoField error = [] {
    CThostFtdcRspInfoField info{};
    info.ErrorID = 5;
    SetText(info.ErrorMsg, "CTP:refused");
    return info;
  }();
  static CThostFtdcRspUserLoginField login{};
  static CThostFtdcUserLogoutField logout{};
  static CThostFtdcSpecificInstrumentField instrument = [] {
    CThostFtdcSpecificInstrumentField record{};
    SetText(record.InstrumentID, "rb2510");
    return record;
  }();
  static CThostFtdcForQuoteRspField quote = [] {
    CThostFtdcForQuoteRspField record{};
    SetText(record.InstrumentID, "rb2510");
    return record;
  }();
  // The second tick opens a new 5-second, minute and 5-minute bar: events 74413-74416.
  auto tick = [](CThostFtdcMdSpi* spi) {
    CThostFtdcDepthMarketDataField second = TickAt("09:05:00", 20);
    spi->OnRtnDepthMarketData(&second);
  };
  return {
      {kEventMessage, [](CThostFtdcMdSpi* spi) { spi->OnRspError(&ok, 1, true); }},
      {kEventFrontConnected, [](CThostFtdcMdSpi* spi) { spi->OnFrontConnected(); }},
      {kEventLogin, [](CThostFtdcMdSpi* spi) { spi->OnRspUserLogin(&login, &ok, 2, true); }},
      {kEventLogout, [](CThostFtdcMdSpi* spi) { spi->OnRspUserLogout(&logout, &ok, 3, true); }},
      {kEventDisconnected, [](CThostFtdcMdSpi* spi) { spi->OnFrontDisconnected(0x1001); }},
      {kEventHeartBeatWarning, [](CThostFtdcMdSpi* spi) { spi->OnHeartBeatWarning(60); }},
      {kEventErrorResponse, [](CThostFtdcMdSpi* spi) { spi->OnRspError(&error, 4, true); }},
      {kEventSubscribed,
       [](CThostFtdcMdSpi* spi) { spi->OnRspSubMarketData(&instrument, &ok, 5, true); }},
      {kEventUnsubscribed,
       [](CThostFtdcMdSpi* spi) { spi->OnRspUnSubMarketData(&instrument, &ok, 6, true); }},
      {kEventTick, tick},
      {kEventQuoteSubscribed,
       [](CThostFtdcMdSpi* spi) { spi->OnRspSubForQuoteRsp(&instrument, &ok, 7, true); }},
      {kEventQuoteRequest, [](CThostFtdcMdSpi* spi) { spi->OnRtnForQuoteRsp(&quote); }},
      {kEventRecordedTick, tick},
      {kEventBar5s, tick},
      {kEventBar60s, tick},
      {kEventBar300s, tick},
  };
}

std::vector<Operation> Operations() {
  return {
      {"nothing", [](SessionState&) { return true; }, false, false},
      {"Release", [](SessionState& s) { return SessionRelease(s) == 0; }, true, true},
      {"DeleteMdClass",
       [](SessionState& s) {
         SessionEndApi(s);
         return true;
       },
       true, false},
      {"Release twice",
       [](SessionState& s) { return SessionRelease(s) == 0 && SessionRelease(s) == -1; }, true,
       true},
      {"subscriptions",
       [](SessionState& s) {
         const int32_t r = SessionSubscribe(s, Subscription::kMarketData, g_codes, 1);
         SessionSubscribe(s, Subscription::kUnMarketData, g_codes, 1);
         SessionSubscribe(s, Subscription::kQuote, g_codes, 1);
         SessionSubscribe(s, Subscription::kUnQuote, g_codes, 1);
         return r == 0 || r == -5;
       },
       false, false},
      {"SetFrontAddress and queries",
       [](SessionState& s) {
         SessionSetFrontAddress(s, "tcp://127.0.0.1:7");
         return SessionTradingDay(s) != nullptr && SessionApiVersion(s) != nullptr;
       },
       false, false},
      {"Connect",
       [](SessionState& s) {
         const int32_t r = SessionConnect(s, nullptr);
         return r == 0 || r == -1 || r == -3;
       },
       false, false},
  };
}

// What the files hold once the session has ended: ticks, and bars of three periods.
struct Stored {
  int32_t ticks = 0, sec5 = 0, min1 = 0, min5 = 0;
  bool operator==(const Stored&) const = default;
};

class SessionReentryTest : public SessionTest {
 protected:
  int32_t Count(const char* period) {
    KlineData* bars = nullptr;
    const int32_t n = GetKlines(session_.settings, session_.host, "rb2510", "", period, 10000,
                                &bars);
    ReleaseHostMemory(bars);
    return n;
  }
  Stored ReadBack() {
    Stored stored;
    TickStore reader(session_.settings, session_.host);
    TickData* ticks = nullptr;
    stored.ticks = reader.GetTicks("rb2510", "20250808", 10000, &ticks);
    ReleaseHostMemory(ticks);
    stored.sec5 = Count("sec5");
    stored.min1 = Count("min1");
    stored.min5 = Count("min5");
    return stored;
  }

  // One session: logged in, one tick cached and its bars open, then the trigger with the
  // operation inside its first event of the trigger's code; then the host ends the session.
  Stored RunCase(const Trigger& trigger, const Operation& op, int index) {
    const std::string data = Path("data" + std::to_string(index));
    session_.settings.tick_save_mode = 2;
    session_.settings.bar_save_mode = 2;
    session_.settings.tick_flush_seconds = -1;  // cached until the files are finished
    const int32_t handle =
        SessionInit(session_, Path("flow").c_str(), data.c_str(), host_.callback(), 1);
    EXPECT_TRUE(handle > 0 || handle < -8) << handle;
    ConnectAtPause(1);
    EXPECT_EQ(SessionConnect(session_, "tcp://127.0.0.1:9"), 0);
    CThostFtdcMdSpi* spi = vendor_.log->Spi();
    CThostFtdcRspUserLoginField login{};
    spi->OnRspUserLogin(&login, nullptr, 1, true);
    CThostFtdcDepthMarketDataField first = TickAt("09:04:58", 10);
    spi->OnRtnDepthMarketData(&first);

    bool fired = false;
    bool result_ok = false;
    int releases_inside = -1;
    const int releases_before = vendor_.log->releases.load();
    host_.set_on_event([&](const RecordedEvent& e) {
      if (e.code != trigger.code || fired) return;
      fired = true;
      result_ok = op.run(session_);
      releases_inside = vendor_.log->releases.load();
    });
    trigger.fire(spi);
    host_.set_on_event(nullptr);

    EXPECT_TRUE(fired);
    EXPECT_TRUE(result_ok);
    EXPECT_EQ(releases_inside, releases_before) << "the vendor's Release ran on its thread";
    if (op.ends_api || trigger.code == kEventDisconnected) {
      EXPECT_EQ(session_.api.load(), nullptr);
      EXPECT_FALSE(session_.api_created.load());
      EXPECT_FALSE(session_.front_connected.load());
      EXPECT_FALSE(session_.logged_in.load());
    }
    if (op.ends_handler) {
      EXPECT_EQ(session_.handler.load(), nullptr);
    } else if (op.ends_api) {
      EXPECT_NE(session_.handler.load(), nullptr);
    }

    // The vendor may go on calling the handler until the host's next operation releases
    // the object: nothing reaches the host any more once the object has left.
    const size_t events_after = host_.events().size();
    if (op.ends_api) {
      CThostFtdcDepthMarketDataField late = TickAt("09:05:01", 30);
      spi->OnRtnDepthMarketData(&late);
      spi->OnFrontConnected();
      EXPECT_EQ(host_.events().size(), events_after);
      EXPECT_FALSE(session_.front_connected.load());
    }

    // The host's next operation completes what was handed over, then the session ends.
    SessionRelease(session_);
    EXPECT_EQ(vendor_.log->releases.load(), vendor_.log->created.load());
    delete session_.handler.exchange(nullptr);
    session_.settings.tick_save_mode = 0;
    session_.settings.bar_save_mode = 0;
    host_.Clear();
    return ReadBack();
  }
};

TEST_F(SessionReentryTest, EveryOperationInsideEveryEvent) {
  int index = 0;
  for (const Trigger& trigger : Triggers()) {
    Stored expected;
    for (const Operation& op : Operations()) {
      const std::string what = std::to_string(trigger.code) + " x " + op.name;
      SCOPED_TRACE(what);
      Watchdog watchdog(what, std::chrono::seconds(20));
      const Stored stored = RunCase(trigger, op, index++);
      if (std::string(op.name) == "nothing") {
        expected = stored;
        EXPECT_GE(stored.ticks, 1);
        EXPECT_GE(stored.min1, 1);
      }
      EXPECT_TRUE(stored == expected)
          << "ticks " << stored.ticks << "/" << expected.ticks << ", sec5 " << stored.sec5
          << "/" << expected.sec5 << ", min1 " << stored.min1 << "/" << expected.min1
          << ", min5 " << stored.min5 << "/" << expected.min5;
    }
  }
}

}  // namespace
}  // namespace torva::testing
