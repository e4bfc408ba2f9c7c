// The wire protocol: little-endian field encoding, framing (whole, split and malformed
// streams) and the round trip of every record and message.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>

#include "wire_messages.h"

namespace ctpsim::wire {
namespace {

// Pins the exact bytes before reading them back, so a byte-order mistake made alike in writer and
// reader still shows.
TEST(ByteCodecTest, FieldsAreLittleEndian) {
  Bytes out;
  ByteWriter w(&out);
  w.U16(0x0102);
  w.U32(0x03040506);
  w.I32(-2);
  w.F64(1.0);
  w.TextBytes("ab", 2);
  // -2 is 0xfffffffe in two's complement, hence fe ff ff ff; 1.0 has the bit pattern
  // 0x3ff0000000000000, so its f0 3f comes last.
  const Bytes expected = {0x02, 0x01, 0x06, 0x05, 0x04, 0x03, 0xfe, 0xff, 0xff, 0xff,
                          0,    0,    0,    0,    0,    0,    0xf0, 0x3f, 2,    'a', 'b'};
  EXPECT_EQ(out, expected);
  ByteReader r(out);
  EXPECT_EQ(r.U16(), 0x0102);
  EXPECT_EQ(r.U32(), 0x03040506u);
  EXPECT_EQ(r.I32(), -2);
  EXPECT_EQ(r.F64(), 1.0);
  // Two characters and the terminator fill the array exactly: n + 1 > capacity is 3 > 3, which is
  // false, so the text is accepted.
  char text[3];
  r.Text(text, sizeof(text));
  EXPECT_STREQ(text, "ab");
  EXPECT_TRUE(r.Finished());
}

TEST(ByteCodecTest, ReaderFailuresAreSticky) {
  const Bytes three = {1, 2, 3};
  ByteReader r(three);
  // Four bytes are wanted and three are there, so Take fails without moving and U32 gives 0.
  EXPECT_EQ(r.U32(), 0u);
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(r.U8(), 0);  // nothing more is read after a failure
  EXPECT_FALSE(r.Finished());

  const Bytes long_text = {5, 'a', 'b', 'c', 'd', 'e'};
  ByteReader t(long_text);
  char field[5];
  t.Text(field, sizeof(field));  // five bytes do not fit a char[5] with its terminator
  EXPECT_FALSE(t.ok());
  // Text zeroes the field before reading, so the failure leaves an empty string, not stale array
  // contents.
  EXPECT_STREQ(field, "");
}

TEST(ByteCodecTest, WriterCutsUnterminatedFields) {
  char field[4] = {'a', 'b', 'c', 'd'};  // no terminator
  Bytes out;
  ByteWriter(&out).Text(field, sizeof(field));
  EXPECT_EQ(out, (Bytes{3, 'a', 'b', 'c'}));
}

// A tick that strains the encoding: DBL_MAX, a tiny double, negative zero and a negative int.
// Fields not set below stay zero or empty through t{}.
CThostFtdcDepthMarketDataField SampleTick() {
  CThostFtdcDepthMarketDataField t{};
  std::strcpy(t.TradingDay, "20250106");
  std::strcpy(t.ActionDay, "20250103");
  std::strcpy(t.InstrumentID, "rb2510");
  std::strcpy(t.ExchangeInstID, "rb2510");
  std::strcpy(t.ExchangeID, "SHFE");
  std::strcpy(t.UpdateTime, "21:00:01");
  std::strcpy(t.reserve1, "legacy");
  t.UpdateMillisec = 500;
  t.LastPrice = 3512;
  t.AskPrice5 = DBL_MAX;
  // Equal to 0.0 under ==, so the round trip needs a separate check that the sign bit survived.
  t.SettlementPrice = -0.0;
  t.Volume = 123456;
  t.Turnover = 4.3e9;
  t.OpenInterest = 1.5e6;
  t.BidVolume5 = -1;
  t.BandingLowerPrice = 1e-300;
  return t;
}

TEST(WireMessagesTest, DepthRecordRoundTripsBitForBit) {
  const CThostFtdcDepthMarketDataField tick = SampleTick();
  Bytes out;
  AppendRecordFrame(&out, Kind::kRtnDepthMarketData, tick);
  FrameDecoder decoder(&IsFrontKind);
  decoder.Feed(out.data(), out.size());
  Frame frame;
  ASSERT_EQ(decoder.Next(&frame), FrameDecoder::Result::kFrame);
  EXPECT_EQ(frame.kind, static_cast<std::uint16_t>(Kind::kRtnDepthMarketData));
  CThostFtdcDepthMarketDataField back;
  // Nonzero filler keeps an unwritten field from passing by chance as zero.
  std::memset(&back, 0xcc, sizeof(back));
  ASSERT_TRUE(DecodeRecordFrame(frame.payload, &back));
  EXPECT_EQ(back.LastPrice, 3512);
  EXPECT_EQ(back.Turnover, 4.3e9);
  EXPECT_EQ(back.UpdateMillisec, 500);
  EXPECT_STREQ(back.InstrumentID, "rb2510");
  EXPECT_STREQ(back.reserve1, "legacy");
  EXPECT_EQ(back.AskPrice5, DBL_MAX);
  EXPECT_TRUE(std::signbit(back.SettlementPrice));
  EXPECT_EQ(back.Volume, 123456);
  EXPECT_EQ(back.BidVolume5, -1);
  EXPECT_EQ(back.BandingLowerPrice, 1e-300);
  EXPECT_EQ(decoder.Next(&frame), FrameDecoder::Result::kNeedMore);
}

TEST(WireMessagesTest, ResponsesCarryRequestIdLastFlagAndOptionalParts) {
  CThostFtdcRspInfoField info{};
  info.ErrorID = 16;
  // Bytes above 0x7f check that text travels as raw bytes, unchanged by the signedness of char.
  std::strcpy(info.ErrorMsg, "CTP:\xd5\xd2");
  CThostFtdcSpecificInstrumentField instrument{};
  std::strcpy(instrument.InstrumentID, "IF2501");
  Bytes out;
  AppendResponse(&out, Kind::kRspSubMarketData, {77, false}, &info, &instrument);
  // nullptr cannot supply Record, so it is named; the payload is then only 4 + 1 + 1 = 6 bytes.
  AppendResponse<CThostFtdcSpecificInstrumentField>(&out, Kind::kRspSubMarketData, {78, true},
                                                    nullptr, nullptr);
  FrameDecoder decoder(&IsFrontKind);
  decoder.Feed(out.data(), out.size());
  Frame frame;
  ASSERT_EQ(decoder.Next(&frame), FrameDecoder::Result::kFrame);
  ResponseHeader header;
  CThostFtdcRspInfoField info_back;
  CThostFtdcSpecificInstrumentField instrument_back;
  bool has_info = false, has_record = false;
  ASSERT_TRUE(DecodeResponse(frame.payload, &header, &info_back, &has_info, &instrument_back,
                             &has_record));
  EXPECT_EQ(header.request_id, 77);
  EXPECT_FALSE(header.is_last);
  ASSERT_TRUE(has_info && has_record);
  EXPECT_EQ(info_back.ErrorID, 16);
  EXPECT_STREQ(info_back.ErrorMsg, "CTP:\xd5\xd2");
  EXPECT_STREQ(instrument_back.InstrumentID, "IF2501");
  ASSERT_EQ(decoder.Next(&frame), FrameDecoder::Result::kFrame);
  // has_info and has_record are still true from the first frame, so the checks below also prove
  // that decoding resets them.
  ASSERT_TRUE(DecodeResponse(frame.payload, &header, &info_back, &has_info, &instrument_back,
                             &has_record));
  EXPECT_EQ(header.request_id, 78);
  EXPECT_TRUE(header.is_last);
  EXPECT_FALSE(has_info);
  EXPECT_FALSE(has_record);
}

// Login, instrument list and hello share one buffer, so the decoder must find each boundary from
// the length in the header.
TEST(WireMessagesTest, RequestsRoundTrip) {
  CThostFtdcReqUserLoginField login{};
  std::strcpy(login.BrokerID, "9999");
  std::strcpy(login.UserID, "u1");
  login.ClientIPPort = 8080;
  Bytes out;
  AppendRecordRequest(&out, Kind::kReqUserLogin, 5, login);
  char a[] = "rb2510";
  char* ids[] = {a, nullptr};
  AppendInstrumentRequest(&out, Kind::kReqSubMarketData, 6, true, ids, 2);
  Hello hello;
  hello.warning_ms = 1234;
  AppendHello(&out, hello);  // a front kind: the client-side decoder below rejects it

  FrameDecoder decoder(&IsClientKind);
  decoder.Feed(out.data(), out.size());
  Frame frame;
  ASSERT_EQ(decoder.Next(&frame), FrameDecoder::Result::kFrame);
  std::int32_t id = 0;
  CThostFtdcReqUserLoginField login_back;
  ASSERT_TRUE(DecodeRecordRequest(frame.payload, &id, &login_back));
  EXPECT_EQ(id, 5);
  EXPECT_STREQ(login_back.UserID, "u1");
  EXPECT_EQ(login_back.ClientIPPort, 8080);
  ASSERT_EQ(decoder.Next(&frame), FrameDecoder::Result::kFrame);
  InstrumentListRequest list;
  ASSERT_TRUE(DecodeInstrumentRequest(frame.payload, &list));
  EXPECT_EQ(list.request_id, 6);
  EXPECT_TRUE(list.last_chunk);
  // The null entry went out as a length byte of 0 and comes back as an empty string rather than
  // being dropped.
  EXPECT_EQ(list.instruments, (std::vector<std::string>{"rb2510", ""}));
  EXPECT_EQ(decoder.Next(&frame), FrameDecoder::Result::kMalformed);
  EXPECT_EQ(decoder.Next(&frame), FrameDecoder::Result::kMalformed);  // stays malformed

  // The same hello passes once the decoder takes front kinds, so the rejection above came from the
  // kind filter.
  FrameDecoder front_side(&IsFrontKind);
  Bytes hello_only;
  AppendHello(&hello_only, hello);
  front_side.Feed(hello_only.data(), hello_only.size());
  ASSERT_EQ(front_side.Next(&frame), FrameDecoder::Result::kFrame);
  Hello back;
  ASSERT_TRUE(DecodeHello(frame.payload, &back));
  // The default is 60000, so 1234 can only have come from the payload.
  EXPECT_EQ(back.warning_ms, 1234u);
}

TEST(FrameDecoderTest, AStreamFedByteByByteGivesTheSameFrames) {
  Bytes out;
  for (int i = 0; i < 5; ++i) AppendRecordFrame(&out, Kind::kRtnDepthMarketData, SampleTick());
  AppendHeartbeat(&out);
  FrameDecoder decoder(&IsFrontKind);
  int frames = 0;
  Frame frame;
  for (std::uint8_t byte : out) {
    decoder.Feed(&byte, 1);
    // The payload must be used inside this loop: the next Feed may move the buffer under it.
    while (decoder.Next(&frame) == FrameDecoder::Result::kFrame) {
      ++frames;
      if (frame.kind == static_cast<std::uint16_t>(Kind::kRtnDepthMarketData)) {
        CThostFtdcDepthMarketDataField t;
        EXPECT_TRUE(DecodeRecordFrame(frame.payload, &t));
      }
    }
  }
  // Five ticks and the heartbeat, whose frame is complete as soon as its header is. A malformed
  // stream also ends the inner loop, but the count would then fall short.
  EXPECT_EQ(frames, 6);
}

TEST(FrameDecoderTest, BadHeadersAreRejectedBeforeAnyPayload) {
  struct Case {
    const char* name;
    Bytes header;
  };
  // Each header has one fault: T in place of S, the unlisted kind 0x0999, or a length one over
  // kMaxPayload. Bytes 01 03 are kind 0x0301, which a front may send.
  const Case cases[] = {
      {"magic", {'C', 'T', 0x01, 0x03, 0, 0, 0, 0}},
      {"kind", {'C', 'S', 0x99, 0x09, 0, 0, 0, 0}},
      {"length", {'C', 'S', 0x01, 0x03, 0x01, 0x00, 0x01, 0x00}},  // 65537
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FrameDecoder decoder(&IsFrontKind);
    // Only eight bytes are fed, so a decoder that waited for payload before judging would return
    // kNeedMore.
    decoder.Feed(c.header.data(), c.header.size());
    Frame frame;
    EXPECT_EQ(decoder.Next(&frame), FrameDecoder::Result::kMalformed);
  }
  // The largest allowed length is fine (it waits for the payload).
  FrameDecoder decoder(&IsFrontKind);
  // 00 00 01 00 is 0x00010000 = 65536, equal to kMaxPayload, and Next refuses only what is
  // greater.
  const Bytes max = {'C', 'S', 0x01, 0x03, 0x00, 0x00, 0x01, 0x00};
  decoder.Feed(max.data(), max.size());
  Frame frame;
  EXPECT_EQ(decoder.Next(&frame), FrameDecoder::Result::kNeedMore);
}

TEST(WireMessagesTest, TrailingOrMissingBytesAreMalformed) {
  Bytes out;
  AppendRecordFrame(&out, Kind::kRtnDepthMarketData, SampleTick());
  Payload payload(out.data() + kHeaderSize, out.size() - kHeaderSize);
  CThostFtdcDepthMarketDataField t;
  EXPECT_TRUE(DecodeRecordFrame(payload, &t));
  // The missing byte belongs to BandingLowerPrice, the last field visited, whose 8-byte read then
  // finds 7.
  EXPECT_FALSE(DecodeRecordFrame(payload.first(payload.size() - 1), &t));
  Bytes longer(payload.begin(), payload.end());
  // Every field still decodes; Finished returns false because one byte is unread.
  longer.push_back(0);
  EXPECT_FALSE(DecodeRecordFrame(longer, &t));
}

// The worked example of doc/ctpsim_protocol.md, byte for byte.
TEST(WireMessagesTest, WorkedExampleOfTheProtocolDocument) {
  Bytes request;
  char code[] = "rb2510";
  char* ids[] = {code};
  AppendInstrumentRequest(&request, Kind::kReqSubMarketData, 0, true, ids, 1);
  // Length 0x0e is 14: 4 for the id, 1 flag, 2 for the count, 1 length byte and 6 characters.
  EXPECT_EQ(request, (Bytes{0x43, 0x53, 0x03, 0x01, 0x0e, 0x00, 0x00, 0x00,  // header
                            0x00, 0x00, 0x00, 0x00,                          // request id 0
                            0x01,                                            // last chunk
                            0x01, 0x00,                                      // one instrument
                            0x06, 'r', 'b', '2', '5', '1', '0'}));

  CThostFtdcRspInfoField info{};
  std::strcpy(info.ErrorMsg, "CTP:\xd5\xfd\xc8\xb7");
  CThostFtdcSpecificInstrumentField instrument{};
  std::strcpy(instrument.InstrumentID, "rb2510");
  Bytes answer;
  AppendResponse(&answer, Kind::kRspSubMarketData, {0, true}, &info, &instrument);
  // Length 0x1b is 27: 4 + 1 + 1 for id and flags, 4 + 9 for the error record, 1 + 7 for the
  // instrument record.
  EXPECT_EQ(answer, (Bytes{0x43, 0x53, 0x03, 0x02, 0x1b, 0x00, 0x00, 0x00,  // header
                           0x00, 0x00, 0x00, 0x00,                          // request id 0
                           0x01,                                            // is last
                           0x03,                                            // info + record
                           0x00, 0x00, 0x00, 0x00,                          // ErrorID 0
                           0x08, 'C', 'T', 'P', ':', 0xd5, 0xfd, 0xc8, 0xb7,  // ErrorMsg
                           0x00,                                            // reserve1 ""
                           0x06, 'r', 'b', '2', '5', '1', '0'}));           // InstrumentID

  Bytes heartbeat;
  AppendHeartbeat(&heartbeat);
  // A heartbeat is a bare header: kind 0x0002 and a payload length of 0.
  EXPECT_EQ(heartbeat, (Bytes{0x43, 0x53, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00}));
}

}  // namespace
}  // namespace ctpsim::wire
