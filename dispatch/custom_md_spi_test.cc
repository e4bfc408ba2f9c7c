// The vendor callback handler, driven directly as the API's thread would: flags, the host
// events of every callback, and the tick path.
#include "dispatch/custom_md_spi.h"

#include <cstring>
#include <filesystem>

#include "core/messages.h"
// Upward include: the session fakes (a vendor seam, a host, a session record) are the
// handler's surroundings, which live with the session in service/.
#include "service/session_test_fakes.h"
#include "torva_ctp/records.h"

namespace torva::testing {
namespace {

using Strings = std::vector<std::string>;

// Turns a record's address into the integer form an event carries, so a test can check that the
// host was given this very record and not a copy of it.
TorvaArg Arg(const void* p) { return reinterpret_cast<TorvaArg>(p); }

// Calls the handler's callbacks straight from the test's own thread. The inherited fixture
// supplies the session and the fake host and vendor; a test then reads its results from the
// session's flags and from the events the host recorded.
class CustomMdSpiTest : public SessionTest {
 protected:
  CustomMdSpiTest() : spi_(session_) {}

  // Sets the same format on both sides, since the fake host and the handler each hold their own.
  // The assertion ends only this helper, not the calling test: a fatal gtest failure just returns
  // from the current function.
  void Install(int32_t format = 1) {
    host_.set_tick_format(format);
    ASSERT_TRUE(spi_.SetHostCallback(host_.callback(), format));
  }
  // An API object in the session, as Init leaves it.
  void PlaceApi() {
    std::string reason;
    // The same pointer goes to the handler and to the session, because the disconnect and logout
    // tests later check what became of the session's pointer and its created flag.
    CThostFtdcMdApi* api = vendor_.CreateMdApi("flow", &reason);
    spi_.set_api(api);
    session_.api.store(api);
    session_.api_created.store(true);
  }
  static CThostFtdcRspInfoField Info(int id, const char* text) {
    // Zero-filled first, so copying at most one byte less than the field leaves a terminator even
    // when the text is too long.
    CThostFtdcRspInfoField info{};
    info.ErrorID = id;
    std::strncpy(info.ErrorMsg, text, sizeof(info.ErrorMsg) - 1);
    return info;
  }
  static CThostFtdcSpecificInstrumentField Instrument(const char* code) {
    CThostFtdcSpecificInstrumentField record{};
    std::strncpy(record.InstrumentID, code, sizeof(record.InstrumentID) - 1);
    return record;
  }
  static CThostFtdcDepthMarketDataField Tick() {
    // Fields not set here stay zero. The time 09:30:01 falls in an earlier 5-second span than
    // 09:30:06, which the bar check further down relies on.
    CThostFtdcDepthMarketDataField tick{};
    std::strcpy(tick.TradingDay, "20260105");
    std::strcpy(tick.ActionDay, "20260105");
    std::strcpy(tick.InstrumentID, "rb2510");
    std::strcpy(tick.UpdateTime, "09:30:01");
    tick.UpdateMillisec = 500;
    tick.LastPrice = 3500;
    tick.Volume = 10;
    return tick;
  }
  std::vector<int32_t> Codes() const {
    std::vector<int32_t> codes;
    for (const RecordedEvent& e : host_.events()) codes.push_back(e.code);
    return codes;
  }

  CustomMdSpi spi_;
};

// Only the null pointer is a reason to refuse, and it raises one notice; an odd format is replaced
// and the call still succeeds.
TEST_F(CustomMdSpiTest, SetHostCallbackRefusesNullAndClampsTheFormat) {
  EXPECT_FALSE(spi_.SetHostCallback(nullptr, 3));
  EXPECT_EQ(notices_, Strings{std::string(msg::kNullCallbackBoxCaption) + "|" +
                              msg::kNullCallbackBoxText});
  EXPECT_FALSE(spi_.host().has_callback());
  EXPECT_EQ(spi_.tick_format(), 1);
  // The formats 5 and 2 are kept, while 9, 0 and -3 all fall back to 1. An out-of-range value is
  // therefore not moved to the nearest accepted one: 9 does not become 5.
  const std::pair<int32_t, int32_t> cases[] = {{5, 5}, {2, 2}, {9, 1}, {0, 1}, {-3, 1}};
  for (const auto& [given, stored] : cases) {
    EXPECT_TRUE(spi_.SetHostCallback(host_.callback(), given));
    EXPECT_EQ(spi_.tick_format(), stored) << given;
  }
}

TEST_F(CustomMdSpiTest, WithoutACallbackNothingReachesTheHost) {
  CThostFtdcDepthMarketDataField tick = Tick();
  CThostFtdcRspInfoField info = Info(5, "x");
  spi_.OnFrontConnected();
  spi_.OnRtnDepthMarketData(&tick);
  spi_.OnRspError(&info, 1, true);
  spi_.OnHeartBeatWarning(30);
  EXPECT_TRUE(host_.events().empty());
}

TEST_F(CustomMdSpiTest, ConnectionLoginAndHeartbeat) {
  Install();
  spi_.OnFrontConnected();
  EXPECT_TRUE(session_.front_connected.load());
  spi_.OnHeartBeatWarning(61);

  CThostFtdcRspUserLoginField login{};
  CThostFtdcRspInfoField refused = Info(3, "CTP:invalid login");
  spi_.OnRspUserLogin(&login, &refused, 1, true);
  EXPECT_FALSE(session_.logged_in.load());
  CThostFtdcRspInfoField ok = Info(0, "");
  spi_.OnRspUserLogin(&login, &ok, 2, true);
  EXPECT_TRUE(session_.logged_in.load());

  const std::vector<RecordedEvent> events = host_.events();
  // One event each for the connection, the warning and the refused login, and two for the accepted
  // login, which adds a text message: 1 + 1 + 1 + 2 = 5.
  ASSERT_EQ(events.size(), 5u);
  EXPECT_EQ(events[0].code, kEventFrontConnected);
  EXPECT_EQ(events[0].a, 0);
  EXPECT_EQ(events[0].b, 1);
  EXPECT_EQ(events[1].code, kEventHeartBeatWarning);
  EXPECT_EQ(events[1].b, 61);
  EXPECT_EQ(events[2].code, kEventLogin);
  EXPECT_EQ(events[2].a, 0);
  // A refusal points the host at the error record, a success at the login record, so the host must
  // look at the outcome before it reads through the pointer.
  EXPECT_EQ(events[2].b, Arg(&refused));
  EXPECT_EQ(events[3].code, kEventLogin);
  EXPECT_EQ(events[3].a, 1);
  EXPECT_EQ(events[3].b, Arg(&login));
  EXPECT_EQ(events[4].text, msg::kLoginSucceeded);
}

TEST_F(CustomMdSpiTest, DisconnectClearsFlagsReportsAndHandsTheApiOverOnce) {
  Install();
  PlaceApi();
  CThostFtdcMdApi* api = session_.api.load();
  session_.front_connected = true;
  session_.logged_in = true;
  spi_.OnFrontDisconnected(0x1001);
  EXPECT_FALSE(session_.api_created.load());
  EXPECT_FALSE(session_.front_connected.load());
  EXPECT_FALSE(session_.logged_in.load());
  EXPECT_EQ(session_.api.load(), nullptr);
  const std::vector<RecordedEvent> events = host_.events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].code, kEventDisconnected);
  EXPECT_EQ(events[0].b, 0x1001);
  EXPECT_EQ(events[1].text, msg::kFrontDisconnected);
  // Not released on the vendor's thread: handed over to the host's next operation.
  EXPECT_EQ(vendor_.log->releases.load(), 0);
  // The object may go on calling until it is released: the handler no longer answers.
  spi_.OnFrontConnected();
  // A second disconnect must neither report again nor queue the object again, since two entries
  // for one object would lead to two releases.
  spi_.OnFrontDisconnected(0x1001);
  EXPECT_EQ(host_.events().size(), 2u);
  EXPECT_FALSE(session_.front_connected.load());
  const std::vector<SessionState::HandedOver> left = session_.TakeHandedOver();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].api, api);
  EXPECT_EQ(left[0].handler, nullptr);  // the handler stays in the session
  // The test plays the host's next operation here: whoever takes the list has to release the
  // objects in it, which moves the count from 0 to 1.
  left[0].api->Release();
  EXPECT_EQ(vendor_.log->releases.load(), 1);
}

TEST_F(CustomMdSpiTest, LogoutKeepsTheApiObject) {
  Install();
  PlaceApi();
  session_.front_connected = true;
  session_.logged_in = true;
  CThostFtdcUserLogoutField logout{};
  CThostFtdcRspInfoField refused = Info(6, "CTP:not logged in");
  spi_.OnRspUserLogout(&logout, &refused, 1, false);
  EXPECT_TRUE(session_.logged_in.load());
  // A null error record counts as success. Unlike after a disconnect, the session still holds the
  // API object once the three flags are down.
  spi_.OnRspUserLogout(&logout, nullptr, 2, true);
  EXPECT_FALSE(session_.logged_in.load());
  EXPECT_FALSE(session_.front_connected.load());
  EXPECT_FALSE(session_.api_created.load());
  EXPECT_NE(session_.api.load(), nullptr);
  EXPECT_EQ(vendor_.log->releases.load(), 0);
  const std::vector<RecordedEvent> events = host_.events();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].code, kEventLogout);
  EXPECT_EQ(events[0].n, 0u);
  EXPECT_EQ(events[0].a, 0);
  EXPECT_EQ(events[0].b, Arg(&refused));
  EXPECT_EQ(events[1].a, 1);
  EXPECT_EQ(events[1].b, Arg(&logout));
  EXPECT_EQ(events[2].text, msg::kLogoutSucceeded);
}

TEST_F(CustomMdSpiTest, ErrorResponses) {
  Install();
  CThostFtdcRspInfoField no_error = Info(0, "CTP:no error");
  // An answer with ErrorID 0 still passes its text on as a message but gives no error event. A
  // non-zero ErrorID gives both, the message first.
  spi_.OnRspError(&no_error, 1, true);
  EXPECT_EQ(Codes(), std::vector<int32_t>{kEventMessage});  // message, no 74406
  // An ErrorMsg that fills its field without a terminator is cut, not overrun.
  CThostFtdcRspInfoField full{};
  full.ErrorID = 8;
  std::memset(full.ErrorMsg, 'E', sizeof(full.ErrorMsg));
  spi_.OnRspError(&full, 2, false);
  spi_.OnRspError(nullptr, 3, true);
  const std::vector<RecordedEvent> events = host_.events();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].text, "CTP:no error");
  EXPECT_EQ(events[1].code, kEventMessage);
  // The text must be limited by the size of the field: with no terminator in it, reading it as a C
  // string would run past the array.
  EXPECT_EQ(events[1].text, std::string(sizeof(full.ErrorMsg), 'E'));
  EXPECT_EQ(events[2].code, kEventErrorResponse);
  EXPECT_EQ(events[2].n, 0u);
  EXPECT_EQ(events[2].text, std::string(sizeof(full.ErrorMsg), 'E'));
  EXPECT_EQ(events[2].b, 8);
}

TEST_F(CustomMdSpiTest, SubscriptionResponses) {
  Install();
  CThostFtdcSpecificInstrumentField rb = Instrument("rb2510");
  CThostFtdcRspInfoField unknown = Info(16, "CTP:instrument not found");
  CThostFtdcRspInfoField ok = Info(0, "");
  spi_.OnRspSubMarketData(nullptr, &unknown, 1, true);  // no record: no event
  spi_.OnRspSubMarketData(&rb, &unknown, 1, false);
  spi_.OnRspSubMarketData(&rb, &ok, 1, true);
  spi_.OnRspUnSubMarketData(&rb, nullptr, 2, true);
  spi_.OnRspSubForQuoteRsp(&rb, nullptr, 3, true);
  spi_.OnRspSubForQuoteRsp(&rb, &unknown, 3, true);
  // The end of a quote subscription is reported with the same event code as the end of a
  // market-data subscription. The expected events differ in content: the instrument text there,
  // the value 1 here.
  spi_.OnRspUnSubForQuoteRsp(&rb, nullptr, 4, true);
  spi_.OnRspUnSubForQuoteRsp(nullptr, nullptr, 4, true);

  struct Expected {
    int32_t code;
    uint32_t n;
    std::string text;  // empty: `a` is checked as a value
    TorvaArg a, b;
  };
  const Expected expected[] = {
      {kEventSubscribed, 0, "CTP:instrument not found", 0, 16},
      {kEventSubscribed, 1, "rb2510", 0, Arg(&rb)},
      {kEventUnsubscribed, 1, "rb2510", 0, Arg(&rb)},
      {kEventQuoteSubscribed, 1, "", 1, Arg(&rb)},
      {kEventQuoteSubscribed, 1, "CTP:instrument not found", 0, 16},
      {kEventUnsubscribed, 1, "", 1, Arg(&rb)},
  };
  const std::vector<RecordedEvent> events = host_.events();
  // Eight calls give six events, because the first and the last call bring no instrument record
  // and are dropped.
  ASSERT_EQ(events.size(), std::size(expected));
  for (size_t i = 0; i < events.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(events[i].code, expected[i].code);
    EXPECT_EQ(events[i].n, expected[i].n);
    // A successful quote answer carries a number where the other events carry a text, so just one
    // of the two comparisons fits a given event.
    if (expected[i].text.empty()) {
      EXPECT_EQ(events[i].a, expected[i].a);
    } else {
      EXPECT_EQ(events[i].text, expected[i].text);
    }
    EXPECT_EQ(events[i].b, expected[i].b);
  }
}

TEST_F(CustomMdSpiTest, QuoteRequestNotice) {
  Install();
  CThostFtdcForQuoteRspField notice{};
  std::strcpy(notice.InstrumentID, "IF2501");
  spi_.OnRtnForQuoteRsp(&notice);
  spi_.OnRtnForQuoteRsp(nullptr);
  const std::vector<RecordedEvent> events = host_.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].code, kEventQuoteRequest);
  EXPECT_EQ(events[0].n, 1u);
  EXPECT_EQ(events[0].b, Arg(&notice));
}

TEST_F(CustomMdSpiTest, TickFormatNineDeliversTheHostOwnedRecord) {
  // Format 9 is accepted but stored as 1, so the fake host has to be told 1 to read the record by
  // its real layout.
  ASSERT_TRUE(spi_.SetHostCallback(host_.callback(), 9));
  host_.set_tick_format(1);
  CThostFtdcDepthMarketDataField tick = Tick();
  spi_.OnRtnDepthMarketData(&tick);
  spi_.OnRtnDepthMarketData(nullptr);
  const std::vector<RecordedEvent> events = host_.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].code, kEventTick);
  EXPECT_EQ(events[0].text, "rb2510");
  ASSERT_EQ(events[0].record.size(), sizeof(DeliveredTick));
  // The address differs from the vendor's because format 1 builds a separate record for the host.
  EXPECT_NE(events[0].b, Arg(&tick));
}

TEST_F(CustomMdSpiTest, SaveModesDecideTheHandOffs) {
  Install(2);
  CThostFtdcDepthMarketDataField tick = Tick();
  spi_.OnRtnDepthMarketData(&tick);
  EXPECT_EQ(Codes(), std::vector<int32_t>{kEventTick});  // modes 0: delivered only
  EXPECT_EQ(host_.events()[0].b, Arg(&tick));           // format 2: the vendor record

  // Tick mode 1, bar mode 0: the recorder reports the tick after the delivery.
  host_.Clear();
  // The mode is changed between two ticks on the live session, and the handler follows it on the
  // next tick without a new Install().
  session_.settings.tick_save_mode = 1;
  spi_.OnRtnDepthMarketData(&tick);
  EXPECT_EQ(Codes(), (std::vector<int32_t>{kEventTick, kEventRecordedTick}));
}

// Every use of a vendor text field that fills its field without a terminator keeps the
// length of that use: the instrument argument of an event holds 80 bytes, error texts,
// file names and messages the whole field.
TEST_F(CustomMdSpiTest, UnterminatedFieldsKeepTheLengthOfEachUse) {
  session_.settings.SetDataPath(dir_.path());
  session_.settings.tick_save_mode = 2;
  session_.settings.bar_save_mode = 2;
  Install(2);
  // The field is 81 bytes wide, so `instrument` has 81 characters and `cut` the 80 that remain
  // when one byte is kept for a terminator.
  const std::string instrument(sizeof(CThostFtdcDepthMarketDataField::InstrumentID), 'I');
  const std::string cut = instrument.substr(0, instrument.size() - 1);
  // The field comes in by array reference, so sizeof gives the width of the array. Taken by value
  // it would decay to a pointer and only the first few bytes would be filled.
  const auto unterminated = [](auto& field, char fill) { std::memset(field, fill, sizeof(field)); };
  CThostFtdcDepthMarketDataField first = Tick(), second = Tick(), bad_time = Tick();
  unterminated(first.InstrumentID, 'I');
  unterminated(second.InstrumentID, 'I');
  std::strcpy(second.UpdateTime, "09:30:06");  // closes the 5-second bar of `first`
  unterminated(bad_time.InstrumentID, 'I');
  unterminated(bad_time.TradingDay, '9');
  unterminated(bad_time.UpdateTime, 'T');
  CThostFtdcRspInfoField error{};
  error.ErrorID = 3;
  unterminated(error.ErrorMsg, 'E');
  CThostFtdcSpecificInstrumentField subscribed{};
  unterminated(subscribed.InstrumentID, 'I');
  CThostFtdcForQuoteRspField quote{};
  unterminated(quote.InstrumentID, 'I');

  // The unreadable time makes the bar path complain, and that message shows the instrument, the
  // day and the time at their full field widths, with no byte given up for a terminator.
  spi_.OnRtnDepthMarketData(&bad_time);
  EXPECT_TRUE(host_.HasMessage(
      std::string(msg::kBarTickTimeInvalidPrefix) + instrument + msg::kBarTickTimeInvalidDaySep +
      std::string(sizeof(bad_time.TradingDay), '9') + msg::kBarTickTimeInvalidTimeSep +
      std::string(sizeof(bad_time.UpdateTime), 'T')));
  // Drops the events of the bad tick, so the checks below see just the two good ticks and the
  // three callbacks after them.
  host_.Clear();
  spi_.OnRtnDepthMarketData(&first);
  spi_.OnRtnDepthMarketData(&second);
  spi_.OnRspError(&error, 1, true);
  spi_.OnRspSubMarketData(&subscribed, nullptr, 2, true);
  spi_.OnRtnForQuoteRsp(&quote);

  struct Use {
    const char* what;
    int32_t code;
    std::string text;
  };
  const Use uses[] = {
      {"tick delivery", kEventTick, cut},
      {"recorded tick", kEventRecordedTick, cut},
      {"completed bar", kEventBar5s, cut},
      {"error response", kEventErrorResponse, std::string(sizeof(error.ErrorMsg), 'E')},
      {"subscription answer", kEventSubscribed, cut},
      {"quote request", kEventQuoteRequest, cut},
  };
  EXPECT_TRUE(host_.HasMessage(std::string(sizeof(error.ErrorMsg), 'E')));
  const std::vector<RecordedEvent> events = host_.events();
  for (const Use& use : uses) {
    SCOPED_TRACE(use.what);
    // Every event with this code has to match, and the count makes sure there was one: without it,
    // a use that never fired would pass unnoticed.
    size_t seen = 0;
    for (const RecordedEvent& e : events) {
      if (e.code != use.code) continue;
      ++seen;
      EXPECT_EQ(e.text, use.text);
    }
    EXPECT_GE(seen, 1u);
  }
  // The tick file is named by the whole field (its header holds the first 80 bytes),
  // the bar file by the instrument of the bar events.
  const std::string tick_file =
      dir_.path() + "/TickBinary/" + instrument + "/" + instrument + "_20260105.tick";
  // Existence is enough here, as the path itself shows which length was used: 81 characters for
  // the tick file, 80 for the bar file.
  EXPECT_TRUE(std::filesystem::exists(tick_file)) << tick_file;
  const std::string bar_file = dir_.path() + "/KLineBinary/sec5/" + cut + "_20260105.sec5";
  EXPECT_TRUE(std::filesystem::exists(bar_file)) << bar_file;
}

}  // namespace
}  // namespace torva::testing
