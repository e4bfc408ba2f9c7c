// A hostile or broken front cannot crash the client: every malformed or oversized frame ends
// the connection with 0x2003 (bad message), and the client then reconnects.
#include <gtest/gtest.h>

#include <random>

#include "ThostFtdcMdApi.h"
#include "raw_front.h"
#include "recording_spi.h"
#include "temp_dir.h"

namespace ctpsim {
namespace {

using testing::RawFront;
using testing::Recorded;

// Builds the 8-byte frame header: two magic bytes, a 16-bit kind and a 32-bit length. The length
// is written as given, so a case can announce more or less than it sends.
wire::Bytes Header(std::uint8_t m0, std::uint8_t m1, std::uint16_t kind, std::uint32_t length) {
  wire::Bytes out;
  wire::ByteWriter w(&out);
  w.U8(m0);
  w.U8(m1);
  w.U16(kind);
  w.U32(length);
  return out;
}

// Takes the first part by value and appends to that copy, so the caller's bytes stay as they were.
wire::Bytes Join(wire::Bytes a, const wire::Bytes& b) {
  for (std::uint8_t byte : b) a.push_back(byte);
  return a;
}

// A valid tick frame with only the instrument set and every other field zero; the cases below
// damage copies of it.
wire::Bytes TickFrame() {
  CThostFtdcDepthMarketDataField tick{};
  std::snprintf(tick.InstrumentID, sizeof(tick.InstrumentID), "rb2510");
  wire::Bytes out;
  wire::AppendRecordFrame(&out, wire::Kind::kRtnDepthMarketData, tick);
  return out;
}

// A case name and a function that builds the bytes sent right after the Hello.
struct HostileCase {
  const char* name;
  wire::Bytes (*after_hello)();
};

// Each case follows a good Hello, so the client is connected when the bad bytes come.
const HostileCase kCases[] = {
    {"WrongMagic", [] { return Header('X', 'Y', 0x0301, 0); }},
    {"OversizedLength",
     [] { return Header(wire::kMagic0, wire::kMagic1, 0x0301, wire::kMaxPayload + 1); }},
    {"HugeLength", [] { return Header(wire::kMagic0, wire::kMagic1, 0x0301, 0xffffffffu); }},
    {"UnknownKind", [] { return Header(wire::kMagic0, wire::kMagic1, 0x7777, 0); }},
    {"ClientOnlyKind",
     [] { return Header(wire::kMagic0, wire::kMagic1, 0x0101, 0); }},  // a login request
    {"SecondHello", [] { return RawFront::Hello(); }},
    {"HeartbeatWithPayload",
     [] { return Join(Header(wire::kMagic0, wire::kMagic1, 0x0002, 1), {0}); }},
    {"TickCutShort",
     [] {
       // Removes the last 9 bytes and writes a header whose length fits what is left. The frame is
       // therefore complete, and it is the record decoder that has to notice the missing fields.
       wire::Bytes f = TickFrame();
       const std::uint32_t shorter = static_cast<std::uint32_t>(f.size() - wire::kHeaderSize - 9);
       wire::Bytes h = Header(wire::kMagic0, wire::kMagic1, 0x0301, shorter);
       return Join(h, wire::Bytes(f.begin() + wire::kHeaderSize, f.end() - 9));
     }},
    {"TickWithTrailingBytes",
     [] {
       // Byte 4 is the low byte of the length, after two magic and two kind bytes. Raising it
       // alone is right as long as it is not already 255.
       wire::Bytes f = TickFrame();
       f.push_back(0);
       f[4] = static_cast<std::uint8_t>(f[4] + 1);  // length covers the extra byte
       return f;
     }},
    {"TextLongerThanItsField",
     [] {
       // TradingDay is char[9]: a text of 200 bytes cannot fit.
       wire::Bytes payload(201, 'A');
       // The first byte is the length of the text: 1 + 200 bytes make the payload of 201.
       payload[0] = 200;
       return Join(Header(wire::kMagic0, wire::kMagic1, 0x0301,
                          static_cast<std::uint32_t>(payload.size())),
                   payload);
     }},
    {"TextWithZeroByte",
     [] {
       // The length 3 matches the bytes that follow, so the zero inside the text is what has to be
       // refused.
       wire::Bytes payload = {3, '2', 0, '5'};
       return Join(Header(wire::kMagic0, wire::kMagic1, 0x0301,
                          static_cast<std::uint32_t>(payload.size())),
                   payload);
     }},
    {"ResponseWithUnknownFlags",
     [] {
       // The layout is a four-byte request id (1), the last flag (1) and a byte of flags, here
       // with the unknown bit 0x80.
       wire::Bytes payload = {1, 0, 0, 0, 1, 0x80};
       return Join(Header(wire::kMagic0, wire::kMagic1, 0x0203,
                          static_cast<std::uint32_t>(payload.size())),
                   payload);
     }},
    {"ResponseWithBadLastFlag",
     [] {
       // The last flag has to be 0 or 1; here it is 7, with no other fault in the frame.
       wire::Bytes payload = {1, 0, 0, 0, 7, 0};
       return Join(Header(wire::kMagic0, wire::kMagic1, 0x0203,
                          static_cast<std::uint32_t>(payload.size())),
                   payload);
     }},
    {"ErrorResponseWithRecordFlag",
     [] {
       // The bit 0x02 announces a record, which an error response cannot carry.
       wire::Bytes payload = {1, 0, 0, 0, 1, 0x02};
       return Join(Header(wire::kMagic0, wire::kMagic1, 0x0208,
                          static_cast<std::uint32_t>(payload.size())),
                   payload);
     }},
};

// Runs once per entry of kCases. The plain tests below share its name but do not use this fixture.
class HostileFrontTest : public ::testing::TestWithParam<HostileCase> {};

// Waiting for the second OnFrontConnected covers the whole cycle: the bad frame is refused, the
// link is dropped, the retry connects.
TEST_P(HostileFrontTest, EndsTheConnectionWithBadMessageAndReconnects) {
  const HostileCase c = GetParam();
  RawFront front([&](int connection) {
    wire::Bytes out = RawFront::Hello();
    // Only the first connection gets the bad bytes. Later ones get a plain Hello and stay up, so
    // exactly one disconnect is expected.
    if (connection == 0) out = Join(out, c.after_hello());
    return out;
  });
  testing::TempDir flow;
  testing::RecordingSpi spi;
  CThostFtdcMdApi* api = CThostFtdcMdApi::CreateFtdcMdApi(flow.path().c_str());
  ASSERT_NE(api, nullptr);
  api->RegisterSpi(&spi);
  std::string address = front.address();
  api->RegisterFront(address.data());
  api->Init();
  const bool reconnected = spi.WaitFor([](const Recorded& r) { return r.connected >= 2; });
  // Released before the assertions: a failed ASSERT returns at once, and the network thread must
  // not outlive the Spi on this stack. Release also joins that thread, so the snapshot is final.
  // It gives no OnFrontDisconnected of its own.
  api->Release();
  ASSERT_TRUE(reconnected);
  const Recorded r = spi.Snapshot();
  ASSERT_EQ(r.disconnect_reasons.size(), 1u);
  EXPECT_EQ(r.disconnect_reasons[0], 0x2003);
  // A damaged tick must not reach the Spi, not even with the fields decoded before the error.
  EXPECT_TRUE(r.ticks.empty());
}

INSTANTIATE_TEST_SUITE_P(Frames, HostileFrontTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<HostileCase>& info) {
                           return std::string(info.param.name);
                         });

// The first bytes have the wrong magic and arrive during the handshake. Drop then finds that the
// link was never connected and goes to the retry without a callback.
TEST(HostileFrontTest, GarbageBeforeTheHelloIsNotAConnection) {
  RawFront front([](int connection) {
    return connection == 0 ? Header('G', 'E', 0x0001, 3) : RawFront::Hello();
  });
  testing::TempDir flow;
  testing::RecordingSpi spi;
  CThostFtdcMdApi* api = CThostFtdcMdApi::CreateFtdcMdApi(flow.path().c_str());
  api->RegisterSpi(&spi);
  std::string address = front.address();
  api->RegisterFront(address.data());
  api->Init();
  // The first link never counted as connected, so it gives no disconnect; the retry connects.
  const bool connected = spi.WaitFor([](const Recorded& r) { return r.connected == 1; });
  api->Release();
  ASSERT_TRUE(connected);
  EXPECT_TRUE(spi.Snapshot().disconnect_reasons.empty());
  // Two accepted connections show that the garbage really was received on a link of its own.
  EXPECT_GE(front.connections(), 2);
}

// Twenty fixed seeds, so a failing run can be repeated from the seed in the trace. Each payload
// has to be refused by the decoder; one that happened to be a valid tick would leave the link up
// and the wait unfulfilled.
TEST(HostileFrontTest, RandomBytesAfterTheHelloNeverCrash) {
  for (std::uint64_t seed = 1; seed <= 20; ++seed) {
    SCOPED_TRACE(seed);
    RawFront front([seed](int connection) {
      wire::Bytes out = RawFront::Hello();
      if (connection > 0) return out;
      std::mt19937_64 rng(seed);
      // A plausible header first (so the payload decoders see random bytes too).
      wire::Bytes noise = Header(wire::kMagic0, wire::kMagic1, 0x0301, 300);
      // The 300 bytes match the length in the header, so the frame is complete and reaches the
      // record decoder.
      for (int i = 0; i < 300; ++i) noise.push_back(static_cast<std::uint8_t>(rng()));
      return Join(out, noise);
    });
    testing::TempDir flow;
    testing::RecordingSpi spi;
    CThostFtdcMdApi* api = CThostFtdcMdApi::CreateFtdcMdApi(flow.path().c_str());
    api->RegisterSpi(&spi);
    std::string address = front.address();
    api->RegisterFront(address.data());
    api->Init();
    const bool dropped = spi.WaitFor([](const Recorded& r) { return r.connected >= 2; });
    api->Release();
    EXPECT_TRUE(dropped);
    const Recorded r = spi.Snapshot();
    ASSERT_EQ(r.disconnect_reasons.size(), 1u);
    EXPECT_EQ(r.disconnect_reasons[0], 0x2003);
  }
}

// The counterpart of the cases above: the same front and frame builder with undamaged bytes give a
// tick, so the refusals there come from the damage.
TEST(HostileFrontTest, AWellFormedTickAfterTheHelloIsDelivered) {
  RawFront front([](int) { return Join(RawFront::Hello(), TickFrame()); });
  testing::TempDir flow;
  testing::RecordingSpi spi;
  CThostFtdcMdApi* api = CThostFtdcMdApi::CreateFtdcMdApi(flow.path().c_str());
  api->RegisterSpi(&spi);
  std::string address = front.address();
  api->RegisterFront(address.data());
  api->Init();
  const bool got = spi.WaitFor([](const Recorded& r) { return r.ticks.size() == 1; });
  api->Release();
  ASSERT_TRUE(got);
  EXPECT_STREQ(spi.Snapshot().ticks[0].InstrumentID, "rb2510");
}

}  // namespace
}  // namespace ctpsim
