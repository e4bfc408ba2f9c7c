/*
 * Encodes and decodes the hello, heartbeat, instrument-list and error messages. The encoders put
 * their fields between BeginFrame and FinishFrame, directly or through AppendResponse. The
 * decoders read fields in the encoder's order, let the ByteReader remember a failure and test
 * Finished at the end, so outputs may be partly filled when they return false.
 */
#include "wire_messages.h"

namespace ctpsim::wire {

void AppendHello(Bytes* out, const Hello& hello) {
  const std::size_t h = BeginFrame(out, Kind::kHello);
  ByteWriter w(out);
  w.U16(hello.version);
  w.U32(hello.front_heartbeat_ms);
  w.U32(hello.client_heartbeat_ms);
  w.U32(hello.receive_timeout_ms);
  w.U32(hello.warning_ms);
  w.U32(hello.reconnect_delay_ms);
  w.U32(hello.max_requests_per_second);
  w.U32(hello.max_pending_requests);
  FinishFrame(out, h);
}

bool DecodeHello(Payload payload, Hello* hello) {
  ByteReader r(payload);
  hello->version = r.U16();
  hello->front_heartbeat_ms = r.U32();
  hello->client_heartbeat_ms = r.U32();
  hello->receive_timeout_ms = r.U32();
  hello->warning_ms = r.U32();
  hello->reconnect_delay_ms = r.U32();
  hello->max_requests_per_second = r.U32();
  hello->max_pending_requests = r.U32();
  // A well-formed hello of another version is refused too, though its fields have been stored by
  // then.
  return r.Finished() && hello->version == kProtocolVersion;
}

void AppendHeartbeat(Bytes* out) {
  const std::size_t h = BeginFrame(out, Kind::kHeartbeat);
  FinishFrame(out, h);
}

void AppendInstrumentRequest(Bytes* out, Kind kind, std::int32_t request_id, bool last_chunk,
                             char* const* ids, int count) {
  const std::size_t h = BeginFrame(out, kind);
  ByteWriter w(out);
  w.I32(request_id);
  w.U8(last_chunk ? 1 : 0);
  w.U16(static_cast<std::uint16_t>(count));
  for (int i = 0; i < count; ++i) {
    // The empty literal is one byte long; TextLength stops at its terminator, so the full capacity
    // below is not scanned.
    const char* id = ids[i] != nullptr ? ids[i] : "";
    w.Text(id, sizeof(TThostFtdcInstrumentIDType));
  }
  FinishFrame(out, h);
}

bool DecodeInstrumentRequest(Payload payload, InstrumentListRequest* request) {
  ByteReader r(payload);
  request->request_id = r.I32();
  request->last_chunk = r.Flag();
  const std::uint16_t count = r.U16();
  // A count of 501 fails the reader here, so the loop adds nothing.
  if (count > kMaxInstrumentsPerFrame) r.Fail();
  request->instruments.clear();
  for (std::uint16_t i = 0; i < count && r.ok(); ++i) {
    TThostFtdcInstrumentIDType id;
    r.Text(id, sizeof(id));
    request->instruments.emplace_back(id);
  }
  return r.Finished();
}

void AppendErrorResponse(Bytes* out, const ResponseHeader& header,
                         const CThostFtdcRspInfoField& info) {
  // nullptr gives no type to deduce Record from, hence the explicit argument; the flags byte
  // becomes 1.
  AppendResponse<CThostFtdcRspInfoField>(out, Kind::kRspError, header, &info, nullptr);
}

bool DecodeErrorResponse(Payload payload, ResponseHeader* header, CThostFtdcRspInfoField* info,
                         bool* has_info) {
  bool has_record = false;
  // With a null record, a payload that has kHasRecord set is rejected.
  return DecodeResponse<CThostFtdcRspInfoField>(payload, header, info, has_info, nullptr,
                                                &has_record);
}

}  // namespace ctpsim::wire
