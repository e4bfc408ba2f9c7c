// The client's disconnect handling against the in-process front: every fault ends the link
// with the vendor's reason code, and the client reconnects by itself and can log in again.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>

#include "ThostFtdcMdApi.h"
#include "front_simulator.h"
#include "recording_spi.h"
#include "temp_dir.h"

namespace ctpsim {
namespace {

using testing::Recorded;

// Intervals are short so that a fault, its detection and the retry fit into a few seconds. On a
// silent link the client warns after 500 ms, gives up after 1000 ms and tries again about 50 ms
// later.
FrontConfig QuickConfig() {
  FrontConfig c;
  c.instruments = {"rb2510"};
  c.start = "20250102-09:00:00";
  c.speed = 100;
  c.heartbeat.front_interval_ms = 100;
  c.heartbeat.client_interval_ms = 100;
  c.heartbeat.receive_timeout_ms = 1000;  // ten heartbeat intervals: no false alarms under load
  c.heartbeat.warning_ms = 500;
  c.heartbeat.reconnect_delay_ms = 50;
  return c;
}

// Logs in and subscribes rb2510 on every (re)connection.
class Client {
 public:
  // setup runs before Init, so that hooks are installed before any callback.
  explicit Client(const std::string& address,
                  const std::function<void(testing::RecordingSpi&)>& setup = nullptr) {
    api_ = CThostFtdcMdApi::CreateFtdcMdApi(flow_.path().c_str());
    if (setup) setup(spi_);
    spi_.api = api_;
    spi_.keep_ticks = false;
    // Runs on the network thread at each OnFrontConnected, so a new session gets its own login and
    // subscription. The login counts the tests wait for depend on this.
    spi_.on_connected = [this] {
      CThostFtdcReqUserLoginField login{};
      api_->ReqUserLogin(&login, 1);
      char code[] = "rb2510";
      char* ids[] = {code};
      api_->SubscribeMarketData(ids, 1);
    };
    api_->RegisterSpi(&spi_);
    std::string a = address;
    api_->RegisterFront(a.data());
    api_->Init();
  }
  // Called from the test's thread, Release joins the network thread before it returns. The members
  // are destroyed after this body, so no callback can reach a dead spi_.
  ~Client() { api_->Release(); }

  testing::RecordingSpi& spi() { return spi_; }

 private:
  testing::TempDir flow_;
  testing::RecordingSpi spi_;
  CThostFtdcMdApi* api_ = nullptr;
};

// apply is a plain function pointer, so the lambdas in the table below may not capture. reason is
// the code expected for the first disconnect.
struct FaultCase {
  const char* name;
  void (*apply)(FrontConfig*);
  int reason;
};

class ReconnectTest : public ::testing::TestWithParam<FaultCase> {};

// Reaching a second connection and a second login proves the recovery. A fault may strike the new
// session as well, so further disconnects may already be recorded: only the first reason is
// compared, and counts are checked with >=.
TEST_P(ReconnectTest, FaultGivesReasonThenReconnectsAndLogsInAgain) {
  FrontConfig config = QuickConfig();
  GetParam().apply(&config);
  FrontSimulator front(config);
  std::string error;
  ASSERT_TRUE(front.Start(&error)) << error;
  Client client(front.address());
  ASSERT_TRUE(client.spi().WaitFor(
      [](const Recorded& r) { return r.connected >= 2 && r.logins.size() >= 2; },
      std::chrono::seconds(20)));
  const Recorded r = client.spi().Snapshot();
  ASSERT_GE(r.disconnect_reasons.size(), 1u);
  EXPECT_EQ(r.disconnect_reasons[0], GetParam().reason);
  EXPECT_GE(front.sessions_accepted(), 2u);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, ReconnectTest,
    ::testing::Values(
        FaultCase{"AfterTicks",
                  [](FrontConfig* c) { c->faults.disconnect_after_ticks = 5; }, 0x1001},
        FaultCase{"AtTime",
                  [](FrontConfig* c) {
                    // The clock starts at the first subscription, so the moment always
                    // falls inside the client's session however slowly it connects.
                    c->wait_for_subscriber = true;
                    c->faults.disconnect_at = "20250102-09:00:02";
                  },
                  0x1001},
        FaultCase{"Silence",
                  [](FrontConfig* c) { c->faults.stop_heartbeats_after_ms = 200; }, 0x2001},
        FaultCase{"MalformedFrame",
                  [](FrontConfig* c) { c->faults.malformed_after_ticks = 3; }, 0x2003},
        FaultCase{"DelayedConnection",
                  [](FrontConfig* c) {
                    // Well under the client's 5000 ms handshake timeout, so the delay alone ends
                    // nothing; the reason checked comes from the tick fault.
                    c->faults.connect_delay_ms = 200;
                    c->faults.disconnect_after_ticks = 2;
                  },
                  0x1001}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return info.param.name; });

TEST(ReconnectTest, TicksStopAtTheFaultAndResumeAfterTheNewLogin) {
  FrontConfig config = QuickConfig();
  config.faults.disconnect_after_ticks = 10;
  FrontSimulator front(config);
  ASSERT_TRUE(front.Start(nullptr));
  // Guards ticks_at_disconnect, which the network thread fills and the test reads. Both are
  // declared before client, so they outlive the callbacks that refer to them.
  std::mutex mu;
  std::vector<std::size_t> ticks_at_disconnect;
  Client client(front.address(), [&](testing::RecordingSpi& spi) {
    spi.on_disconnected = [&](int) {
      // Read inside the callback: all callbacks share one thread, so no tick of a later session
      // can slip into the count.
      const std::size_t seen = spi.Snapshot().ticks_seen;
      std::lock_guard<std::mutex> lock(mu);
      ticks_at_disconnect.push_back(seen);
    };
  });
  ASSERT_TRUE(client.spi().WaitFor(
      [](const Recorded& r) { return r.disconnect_reasons.size() >= 2; },
      std::chrono::seconds(20)));
  const Recorded r = client.spi().Snapshot();
  // Declared after client and thus destroyed first: mu is free again before ~Client joins the
  // network thread, which may be waiting for it in the hook.
  std::lock_guard<std::mutex> lock(mu);
  // Each session delivered exactly its ten ticks before the front closed it.
  ASSERT_GE(ticks_at_disconnect.size(), 2u);
  EXPECT_EQ(ticks_at_disconnect[0], 10u);
  // ticks_seen runs on across sessions: 10 from the first plus 10 from the second.
  EXPECT_EQ(ticks_at_disconnect[1], 20u);
  EXPECT_EQ(r.disconnect_reasons[0], 0x1001);
  EXPECT_EQ(r.disconnect_reasons[1], 0x1001);
}

TEST(ReconnectTest, SilenceWarnsBeforeTheTimeout) {
  FrontConfig config = QuickConfig();
  config.faults.stop_heartbeats_after_ms = 100;
  FrontSimulator front(config);
  ASSERT_TRUE(front.Start(nullptr));
  Client client(front.address());
  ASSERT_TRUE(client.spi().WaitFor(
      [](const Recorded& r) { return !r.disconnect_reasons.empty(); }, std::chrono::seconds(20)));
  const Recorded r = client.spi().Snapshot();
  // The warning falls due at 500 ms of silence and the disconnect at 1000 ms, so a warning must be
  // on record by now.
  ASSERT_FALSE(r.heartbeat_warnings.empty());
  EXPECT_EQ(r.disconnect_reasons[0], 0x2001);
}

// WaitFor is meant to run out here and return false. A link that broke and recovered in the
// meantime would still show up as a reason or as a second connection.
TEST(ReconnectTest, HeartbeatsKeepAQuietLinkAlive) {
  FrontConfig config = QuickConfig();
  config.instruments = {"IF2501"};  // the client subscribes rb2510: unlisted, so no ticks
  FrontSimulator front(config);
  ASSERT_TRUE(front.Start(nullptr));
  Client client(front.address());
  // Three receive timeouts pass with nothing but heartbeats on the link.
  EXPECT_FALSE(client.spi().WaitFor(
      [](const Recorded& r) { return !r.disconnect_reasons.empty(); },
      std::chrono::milliseconds(2500)));
  const Recorded r = client.spi().Snapshot();
  EXPECT_EQ(r.connected, 1);
  EXPECT_TRUE(r.heartbeat_warnings.empty());
  EXPECT_EQ(front.active_sessions(), 1);
}

TEST(ReconnectTest, ServerSideDisconnectAndFrontRestart) {
  FrontConfig config = QuickConfig();
  auto front = std::make_unique<FrontSimulator>(config);
  ASSERT_TRUE(front->Start(nullptr));
  // The client knows only the address registered before Init, so the restarted front has to listen
  // on this same port.
  const std::uint16_t port = front->port();
  Client client(front->address());
  ASSERT_TRUE(client.spi().WaitFor([](const Recorded& r) { return r.logins.size() == 1; }));
  front->DisconnectAll();
  ASSERT_TRUE(client.spi().WaitFor([](const Recorded& r) { return r.logins.size() == 2; }));
  // The front goes away entirely and comes back on the same port.
  front.reset();
  ASSERT_TRUE(client.spi().WaitFor(
      [](const Recorded& r) { return r.disconnect_reasons.size() == 2; }));
  config.port = port;
  front = std::make_unique<FrontSimulator>(config);
  std::string error;
  ASSERT_TRUE(front->Start(&error)) << error;
  ASSERT_TRUE(client.spi().WaitFor([](const Recorded& r) { return r.logins.size() == 3; }));
  // Attempts that fail while no front is listening add no reason: one comes from DisconnectAll and
  // one from the front going away.
  EXPECT_EQ(client.spi().Snapshot().disconnect_reasons,
            (std::vector<int>{0x1001, 0x1001}));
}

}  // namespace
}  // namespace ctpsim
