// Requests and state of the client: the trading day kept in the flow directory, request
// limits (-2, -3), several fronts, long subscription lists, the creator's failure.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <thread>

#include "ThostFtdcMdApi.h"
#include "front_simulator.h"
#include "raw_front.h"
#include "recording_spi.h"
#include "temp_dir.h"

namespace ctpsim {
namespace {

using testing::RawFront;
using testing::Recorded;

// Holds one API object for the length of a scope. It registers the fronts and starts the object
// but does not log in, as several tests need a session without a login or choose the moment
// themselves. api stays null when creation fails.
class ApiHandle {
 public:
  ApiHandle(const std::string& flow, const std::vector<std::string>& fronts) {
    api = CThostFtdcMdApi::CreateFtdcMdApi(flow.c_str());
    if (api == nullptr) return;
    spi.api = api;
    api->RegisterSpi(&spi);
    for (std::string f : fronts) api->RegisterFront(f.data());
    api->Init();
  }
  // Release joins the network thread, and spi is destroyed only after this body, so no callback
  // finds it gone.
  ~ApiHandle() {
    if (api != nullptr) api->Release();
  }
  bool WaitConnected() {
    return spi.WaitFor([](const Recorded& r) { return r.connected >= 1; });
  }
  // The return value tells only whether the request was sent: 0, or -2 or -3 at a limit. The
  // front's answer arrives later in a callback, hence the waits on logins.
  int Login() {
    CThostFtdcReqUserLoginField login{};
    return api->ReqUserLogin(&login, 1);
  }
  CThostFtdcMdApi* api = nullptr;
  // keep_ticks is left at its default, so tick records are stored for the subscription tests to
  // compare.
  testing::RecordingSpi spi;
};

FrontConfig DayFront(const std::string& start) {
  FrontConfig c;
  c.instruments = {"rb2510"};
  c.start = start;
  c.speed = 10;
  return c;
}

// The clients use one flow directory in turn. Each but the last lives in its own block, so it is
// released before the next one reads the stored day.
TEST(FlowFileTest, TradingDaySurvivesARestartAndFollowsTheLastLogin) {
  testing::TempDir flow;
  {
    ApiHandle fresh(flow.path(), {});
    ASSERT_NE(fresh.api, nullptr);
    EXPECT_STREQ(fresh.api->GetTradingDay(), "");  // no login ever
  }
  {
    // Friday night: the login answers Monday's trading day.
    FrontSimulator front(DayFront("20250103-21:05:00"));
    ASSERT_TRUE(front.Start(nullptr));
    ApiHandle client(flow.path(), {front.address()});
    ASSERT_TRUE(client.WaitConnected());
    ASSERT_EQ(client.Login(), 0);
    ASSERT_TRUE(client.spi.WaitFor([](const Recorded& r) { return r.logins.size() == 1; }));
    EXPECT_STREQ(client.api->GetTradingDay(), "20250106");
  }
  {
    // Without a front there can be no login, so the day can only come from the flow directory.
    ApiHandle restarted(flow.path(), {});
    EXPECT_STREQ(restarted.api->GetTradingDay(), "20250106");  // before any login
  }
  {
    FrontSimulator front(DayFront("20250107-10:00:00"));
    ASSERT_TRUE(front.Start(nullptr));
    ApiHandle client(flow.path(), {front.address()});
    ASSERT_TRUE(client.WaitConnected());
    ASSERT_EQ(client.Login(), 0);
    ASSERT_TRUE(client.spi.WaitFor([](const Recorded& r) { return r.logins.size() == 1; }));
    EXPECT_STREQ(client.api->GetTradingDay(), "20250107");
  }
  ApiHandle again(flow.path(), {});
  EXPECT_STREQ(again.api->GetTradingDay(), "20250107");
}

TEST(FlowFileTest, FilePrefixKeepsInstancesApart) {
  testing::TempDir flow;
  FrontSimulator front(DayFront("20250102-10:00:00"));
  ASSERT_TRUE(front.Start(nullptr));
  {
    // The part after the directory becomes a prefix of the file name: md_TradingDay.con instead of
    // TradingDay.con.
    ApiHandle client(flow.path() + "md_", {front.address()});
    ASSERT_TRUE(client.WaitConnected());
    ASSERT_EQ(client.Login(), 0);
    ASSERT_TRUE(client.spi.WaitFor([](const Recorded& r) { return r.logins.size() == 1; }));
  }
  EXPECT_TRUE(std::filesystem::exists(flow.File("md_TradingDay.con")));
  ApiHandle other(flow.path(), {});
  EXPECT_STREQ(other.api->GetTradingDay(), "");
  ApiHandle same(flow.path() + "md_", {});
  EXPECT_STREQ(same.api->GetTradingDay(), "20250102");
}

TEST(FlowFileTest, MissingFlowDirectoryGivesNull) {
  testing::TempDir dir;
  const std::string missing = dir.path() + "no/such/dir/";
  EXPECT_EQ(CThostFtdcMdApi::CreateFtdcMdApi(missing.c_str()), nullptr);
  EXPECT_EQ(CThostFtdcMdApi::CreateFtdcMdApi(missing.c_str(), false, false, true), nullptr);
}

TEST(FlowFileTest, GarbageInTheFlowFileIsCut) {
  testing::TempDir flow;
  // Only the first eight characters form the day: 2025010999999 is cut to 20250109, and the rest
  // of the text is ignored.
  std::ofstream(flow.File("TradingDay.con"), std::ios::binary) << "2025010999999\r\nmore";
  ApiHandle client(flow.path(), {});
  EXPECT_STREQ(client.api->GetTradingDay(), "20250109");
}

TEST(RequestLimitsTest, PendingRequestsBeyondTheLimitGiveMinusTwo) {
  // The raw front announces one pending request at most and never answers.
  RawFront front([](int) { return RawFront::Hello(0, 1); });
  testing::TempDir flow;
  ApiHandle client(flow.path(), {front.address()});
  ASSERT_TRUE(client.WaitConnected());
  // Takes the only pending slot. No answer frees it, so the two requests below are refused
  // whatever their kind.
  EXPECT_EQ(client.Login(), 0);
  char code[] = "rb2510";
  char* ids[] = {code};
  EXPECT_EQ(client.api->SubscribeMarketData(ids, 1), -2);
  EXPECT_EQ(client.Login(), -2);
}

TEST(RequestLimitsTest, RequestsBeyondTheRatePerSecondGiveMinusThree) {
  // Two requests a second and, with 0, no pending limit: otherwise the second call could give -2
  // while the first is still unanswered.
  RawFront front([](int) { return RawFront::Hello(2, 0); });
  testing::TempDir flow;
  ApiHandle client(flow.path(), {front.address()});
  ASSERT_TRUE(client.WaitConnected());
  char code[] = "rb2510";
  char* ids[] = {code};
  EXPECT_EQ(client.api->SubscribeMarketData(ids, 1), 0);
  EXPECT_EQ(client.api->SubscribeMarketData(ids, 1), 0);
  EXPECT_EQ(client.api->SubscribeMarketData(ids, 1), -3);
}

TEST(RequestLimitsTest, SubscriptionCapAnswersError6000) {
  FrontConfig config = DayFront("20250102-10:00:00");
  // All three codes are listed, so the error of the third can only be the cap of 2, not an unknown
  // instrument.
  config.instruments = {"rb2510", "rb2601", "hc2510"};
  config.limits.max_subscriptions = 2;
  FrontSimulator front(config);
  ASSERT_TRUE(front.Start(nullptr));
  testing::TempDir flow;
  ApiHandle client(flow.path(), {front.address()});
  ASSERT_TRUE(client.WaitConnected());
  ASSERT_EQ(client.Login(), 0);
  char a[] = "rb2510", b[] = "rb2601", c[] = "hc2510";
  char* ids[] = {a, b, c};
  // The cap belongs to the front: the client sends all three codes and returns 0, and the refusal
  // comes in the answer for hc2510 alone.
  ASSERT_EQ(client.api->SubscribeMarketData(ids, 3), 0);
  ASSERT_TRUE(client.spi.WaitFor([](const Recorded& r) { return r.sub_answers.size() == 3; }));
  const Recorded r = client.spi.Snapshot();
  EXPECT_EQ(r.sub_answers[0].error, 0);
  EXPECT_EQ(r.sub_answers[1].error, 0);
  EXPECT_EQ(r.sub_answers[2].error, 6000);
}

TEST(FrontsTest, TheFirstFrontThatConnectsWins) {
  // A port that nobody listens on: bind one, learn its number, close it.
  std::string dead;
  {
    RawFront closed([](int) { return wire::Bytes(); });
    dead = closed.address();
  }
  FrontSimulator front(DayFront("20250102-10:00:00"));
  ASSERT_TRUE(front.Start(nullptr));
  testing::TempDir flow;
  // The first two addresses are not meant to connect; their failure must not keep the client from
  // the third.
  ApiHandle client(flow.path(), {"ssl://127.0.0.1:1", dead, front.address()});
  ASSERT_TRUE(client.WaitConnected());
  // Exactly one, so no spare session was opened beside the winning one.
  EXPECT_EQ(front.sessions_accepted(), 1u);
}

TEST(FrontsTest, RegisterFrontAfterInitIsUsedByTheNextAttempt) {
  FrontSimulator front(DayFront("20250102-10:00:00"));
  ASSERT_TRUE(front.Start(nullptr));
  testing::TempDir flow;
  // If the first attempt finds no front, the next follows after the 1000 ms default, as no front
  // has announced a retry interval yet.
  ApiHandle client(flow.path(), {});
  std::string address = front.address();
  client.api->RegisterFront(address.data());
  ASSERT_TRUE(client.WaitConnected());
}

TEST(SubscriptionTest, LongListsAreAnsweredPerInstrumentWithOneLast) {
  FrontSimulator front(DayFront("20250102-10:00:00"));
  ASSERT_TRUE(front.Start(nullptr));
  testing::TempDir flow;
  ApiHandle client(flow.path(), {front.address()});
  ASSERT_TRUE(client.WaitConnected());
  ASSERT_EQ(client.Login(), 0);
  std::vector<std::string> codes;
  for (int i = 0; i < 1234; ++i) {
    char code[16];
    std::snprintf(code, sizeof(code), "x%d", i);
    // x0 to x1233 are not listed by the front, so they are answered with error 16; only entry 700
    // is replaced by a listed code.
    codes.emplace_back(code);
  }
  codes[700] = "rb2510";
  std::vector<char*> ids;
  for (std::string& c : codes) ids.push_back(c.data());
  ids[5] = nullptr;  // a null entry is answered as an empty code
  ASSERT_EQ(client.api->SubscribeMarketData(ids.data(), static_cast<int>(ids.size())), 0);
  ASSERT_TRUE(client.spi.WaitFor([](const Recorded& r) { return r.sub_answers.size() == 1234; }));
  const Recorded r = client.spi.Snapshot();
  // The whole list counts as one request, so a single answer may carry is_last, and it must be the
  // final one.
  int lasts = 0;
  for (const auto& a : r.sub_answers) lasts += a.is_last ? 1 : 0;
  EXPECT_EQ(lasts, 1);
  EXPECT_TRUE(r.sub_answers.back().is_last);
  // Answers keep the order of the request, so answer 700 belongs to codes[700].
  EXPECT_EQ(r.sub_answers[700].instrument, "rb2510");
  EXPECT_EQ(r.sub_answers[700].error, 0);
  EXPECT_EQ(r.sub_answers[5].instrument, "");
  EXPECT_EQ(r.sub_answers[6].error, 16);
  EXPECT_EQ(client.api->SubscribeMarketData(ids.data(), 0), 0);  // nothing to ask for
}

TEST(SubscriptionTest, UnsubscribeStopsTicksAndQuoteRequestsArrive) {
  FrontConfig config = DayFront("20250102-10:00:00");
  config.speed = 2000;
  FrontSimulator front(config);
  ASSERT_TRUE(front.Start(nullptr));
  testing::TempDir flow;
  ApiHandle client(flow.path(), {front.address()});
  ASSERT_TRUE(client.WaitConnected());
  ASSERT_EQ(client.Login(), 0);
  char code[] = "rb2510";
  char* ids[] = {code};
  ASSERT_EQ(client.api->SubscribeForQuoteRsp(ids, 1), 0);
  ASSERT_EQ(client.api->SubscribeMarketData(ids, 1), 0);
  ASSERT_TRUE(client.spi.WaitFor([](const Recorded& r) { return !r.quotes.empty(); }));
  ASSERT_EQ(client.api->UnSubscribeMarketData(ids, 1), 0);
  ASSERT_EQ(client.api->UnSubscribeForQuoteRsp(ids, 1), 0);
  ASSERT_TRUE(client.spi.WaitFor([](const Recorded& r) {
    return r.unsub_answers.size() == 1 && r.quote_unsub_answers.size() == 1;
  }));
  // Taken after the answer, when ticks sent before the unsubscribe have already arrived: from here
  // on the count must stand still.
  const std::size_t ticks = client.spi.Snapshot().ticks.size();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const Recorded r = client.spi.Snapshot();
  EXPECT_EQ(r.ticks.size(), ticks);
  EXPECT_STREQ(r.quotes[0].InstrumentID, "rb2510");
  EXPECT_STREQ(r.quotes[0].TradingDay, "20250102");
  EXPECT_EQ(r.quote_sub_answers[0].error, 0);
}

// Seeded random subscribe and unsubscribe requests (listed and unlisted codes, repeats,
// the cap reached and freed again) against a model of one session's subscriptions: every
// answer is the model's, and afterwards the ticks are those of the model's set alone. A
// second session with a fixed subscription shares the front's encoded ticks.
TEST(SubscriptionTest, RandomRequestsFollowAModelOfTheSubscriptions) {
  FrontConfig config = DayFront("20250102-10:00:00");
  config.instruments = {"rb2510", "cu2510", "IF2501", "au2512"};
  config.limits.max_subscriptions = 3;
  config.speed = 20;
  FrontSimulator front(config);
  ASSERT_TRUE(front.Start(nullptr));
  testing::TempDir flow_a, flow_b;
  ApiHandle a(flow_a.path(), {front.address()}), b(flow_b.path(), {front.address()});
  ASSERT_TRUE(a.WaitConnected() && b.WaitConnected());
  ASSERT_EQ(a.Login(), 0);
  ASSERT_EQ(b.Login(), 0);
  ASSERT_TRUE(a.spi.WaitFor([](const Recorded& r) { return !r.logins.empty(); }));
  ASSERT_TRUE(b.spi.WaitFor([](const Recorded& r) { return !r.logins.empty(); }));
  char fixed[] = "cu2510";
  char* fixed_ids[] = {fixed};
  ASSERT_EQ(b.api->SubscribeMarketData(fixed_ids, 1), 0);

  const std::vector<std::string> pool = {"rb2510", "cu2510", "IF2501", "au2512", "zz9999"};
  std::set<std::string> model;
  // mt19937 yields the same numbers on every platform, and drawing with % keeps the choices the
  // same too; the results of the standard distributions may differ between libraries.
  const std::uint32_t seed = 20251225;
  std::mt19937 rng(seed);
  for (int step = 0; step < 40; ++step) {
    SCOPED_TRACE("seed " + std::to_string(seed) + " step " + std::to_string(step));
    // Two requests in three subscribe, so the set tends to fill up to the cap.
    const bool subscribe = rng() % 3 != 0;
    std::vector<std::string> codes(1 + rng() % 3);
    for (std::string& code : codes) code = pool[rng() % pool.size()];
    // Worked out code by code, since earlier codes of a request count for later ones. With rb2510
    // and cu2510 held, subscribing IF2501 and au2512 gives 0 and then 6000.
    std::vector<int> expected;
    for (const std::string& code : codes) {
      // Comes first: an unlisted code gives 16 in both directions, even when the cap is reached.
      if (code == "zz9999") {
        expected.push_back(16);
      } else if (!subscribe) {
        // Unsubscribing a listed code that is not held also answers 0; erase then does nothing.
        model.erase(code);
        expected.push_back(0);
      } else if (model.count(code) == 0 && model.size() >= 3) {
        expected.push_back(6000);
      } else {
        // Also reached for a code already held, even at the cap: a repeat answers 0 and takes no
        // new place.
        model.insert(code);
        expected.push_back(0);
      }
    }
    const auto answers = subscribe ? &Recorded::sub_answers : &Recorded::unsub_answers;
    // Answers pile up over all steps, so those of this step start at index before.
    const std::size_t before = (a.spi.Snapshot().*answers).size();
    std::vector<char*> ids;
    for (std::string& code : codes) ids.push_back(code.data());
    const int n = static_cast<int>(ids.size());
    ASSERT_EQ(subscribe ? a.api->SubscribeMarketData(ids.data(), n)
                        : a.api->UnSubscribeMarketData(ids.data(), n),
              0);
    ASSERT_TRUE(a.spi.WaitFor(
        [&](const Recorded& r) { return (r.*answers).size() == before + codes.size(); }));
    const Recorded r = a.spi.Snapshot();
    for (std::size_t i = 0; i < codes.size(); ++i) {
      EXPECT_EQ((r.*answers)[before + i].instrument, codes[i]);
      EXPECT_EQ((r.*answers)[before + i].error, expected[i]) << codes[i];
    }
  }
  // Every tick after the last answer belongs to the model's set, and each of them ticks.
  const std::size_t settled = a.spi.Snapshot().ticks.size();
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  const Recorded r = a.spi.Snapshot();
  std::set<std::string> seen;
  for (std::size_t i = settled; i < r.ticks.size(); ++i) seen.insert(r.ticks[i].InstrumentID);
  // Equality works both ways: an extra code means an unsubscribe had no effect, a missing one that
  // a subscribed instrument sent nothing.
  EXPECT_EQ(seen, model);
  const Recorded rb = b.spi.Snapshot();
  ASSERT_FALSE(rb.ticks.empty());
  for (const CThostFtdcDepthMarketDataField& t : rb.ticks) ASSERT_STREQ(t.InstrumentID, "cu2510");
  // The same tick reached both sessions whole.
  int shared = 0;
  for (const CThostFtdcDepthMarketDataField& t : r.ticks) {
    for (const CThostFtdcDepthMarketDataField& u : rb.ticks) {
      if (std::strcmp(t.InstrumentID, u.InstrumentID) == 0 && t.Volume == u.Volume &&
          std::strcmp(t.UpdateTime, u.UpdateTime) == 0 && t.UpdateMillisec == u.UpdateMillisec) {
        // Compares all bytes of the record, including what follows the end of each string.
        EXPECT_EQ(0, std::memcmp(&t, &u, sizeof(t)));
        ++shared;
      }
    }
  }
  // Overlap is expected only if a ends up holding cu2510; otherwise it may not have shared a
  // single tick with b.
  if (model.count("cu2510") != 0) {
    EXPECT_GT(shared, 0);
  }
}

TEST(VersionTest, GetApiVersionIsAStableText) {
  const char* v = CThostFtdcMdApi::GetApiVersion();
  ASSERT_NE(v, nullptr);
  EXPECT_GT(std::strlen(v), 0u);
  // The same pointer each time, not just equal text, so callers may keep it.
  EXPECT_EQ(v, CThostFtdcMdApi::GetApiVersion());
}

}  // namespace
}  // namespace ctpsim
