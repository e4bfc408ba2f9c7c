// Message payloads of the ctpsim wire protocol (doc/ctpsim_protocol.md), shared by the client
// library and the front simulator.
//
// Append* functions add one complete frame (header and payload) to a buffer; Decode*
// functions parse one payload and return false when it is malformed: a field cut short, a
// text too long for its field or holding a zero byte, a flag other than 0 or 1, unknown flag
// bits, or bytes left over. Decoders fill their outputs completely (texts zero-padded).
// Stateless; safe from any thread.
#ifndef CTPSIM_PROTOCOL_WIRE_MESSAGES_H_
#define CTPSIM_PROTOCOL_WIRE_MESSAGES_H_

#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "ThostFtdcUserApiStruct.h"
#include "byte_codec.h"
#include "frame.h"
#include "record_fields.h"

namespace ctpsim::wire {

using Payload = std::span<const std::uint8_t>;

// First frame of every connection, sent by the front once it accepts the session. Times are
// milliseconds; a limit of 0 means none.
struct Hello {
  std::uint16_t version = kProtocolVersion;
  std::uint32_t front_heartbeat_ms = 53000;   // the front sends a heartbeat this often
  std::uint32_t client_heartbeat_ms = 15000;  // the client sends a heartbeat this often
  std::uint32_t receive_timeout_ms = 120000;  // client drops the link (0x2001) after this silence
  std::uint32_t warning_ms = 60000;           // client warns (OnHeartBeatWarning) after this
  std::uint32_t reconnect_delay_ms = 1000;    // client waits this long before reconnecting
  std::uint32_t max_requests_per_second = 0;  // client answers -3 beyond this
  std::uint32_t max_pending_requests = 0;     // client answers -2 beyond this many unanswered
};

void AppendHello(Bytes* out, const Hello& hello);
bool DecodeHello(Payload payload, Hello* hello);

void AppendHeartbeat(Bytes* out);

// Subscription-type requests carry a list of instruments; a long list travels in several
// frames, and only the frame with last_chunk set ends the request (the front marks its last
// answer bIsLast only there).
inline constexpr int kMaxInstrumentsPerFrame = 500;

struct InstrumentListRequest {
  std::int32_t request_id = 0;
  bool last_chunk = true;
  std::vector<std::string> instruments;
};

// Appends one frame for ids[0..count) (count <= kMaxInstrumentsPerFrame); null entries are
// sent as empty texts, texts longer than 80 bytes are cut.
void AppendInstrumentRequest(Bytes* out, Kind kind, std::int32_t request_id, bool last_chunk,
                             char* const* ids, int count);
bool DecodeInstrumentRequest(Payload payload, InstrumentListRequest* request);

// Field-by-field encoding of a record, driven by VisitFields, through a ByteWriter or a
// RawWriter.
template <class Writer>
class FieldWriter {
 public:
  explicit FieldWriter(Writer* w) : w_(w) {}
  template <std::size_t N>
  void operator()(const char (&text)[N]) { w_->Text(text, N); }
  void operator()(const int& v) { w_->I32(static_cast<std::int32_t>(v)); }
  void operator()(const double& v) { w_->F64(v); }
  void operator()(const char& v) { w_->U8(static_cast<std::uint8_t>(v)); }

 private:
  Writer* w_;
};

// Reads into a record that ReadRecord has cleared.
class FieldReader {
 public:
  explicit FieldReader(ByteReader* r) : r_(r) {}
  template <std::size_t N>
  void operator()(char (&text)[N]) { r_->TextIntoZeroed(text, N); }
  void operator()(int& v) { v = r_->I32(); }
  void operator()(double& v) { v = r_->F64(); }
  void operator()(char& v) { v = static_cast<char>(r_->U8()); }

 private:
  ByteReader* r_;
};

// Inlined, as the field lists are: the position then stays in a register.
template <class Writer, class Record>
CTPSIM_FIELDS_INLINE void WriteRecord(Writer* w, const Record& record) {
  FieldWriter<Writer> fw(w);
  VisitFields(fw, record);
}

template <class Record>
CTPSIM_FIELDS_INLINE void ReadRecord(ByteReader* r, Record* record) {
  ClearBytes(record, sizeof(Record));
  FieldReader fr(r);
  VisitFields(fr, *record);
}

// A frame whose payload is one record (pushes such as kRtnDepthMarketData).
// Every field's encoding is at most as long as the field (a text's length byte takes
// the place of its terminator), so a record's frame never needs more than
// kMaxRecordFrameSize<Record> bytes.
template <class Record>
inline constexpr std::size_t kMaxRecordFrameSize = kHeaderSize + sizeof(Record);

// Writes the whole frame into out (room for kMaxRecordFrameSize<Record> bytes); returns
// its length.
template <class Record>
std::size_t WriteRecordFrame(std::uint8_t* out, Kind kind, const Record& record) {
  RawWriter w(out + kHeaderSize);
  WriteRecord(&w, record);
  const auto length = static_cast<std::uint32_t>(w.position() - out - kHeaderSize);
  RawWriter header(out);
  header.U8(kMagic0);
  header.U8(kMagic1);
  header.U16(static_cast<std::uint16_t>(kind));
  header.U32(length);
  return kHeaderSize + length;
}

template <class Record>
void AppendRecordFrame(Bytes* out, Kind kind, const Record& record) {
  const std::size_t start = out->size();
  out->resize(start + kMaxRecordFrameSize<Record>);
  out->resize(start + WriteRecordFrame(out->data() + start, kind, record));
}

template <class Record>
bool DecodeRecordFrame(Payload payload, Record* record) {
  ByteReader r(payload);
  ReadRecord(&r, record);
  return r.Finished();
}

// A request: request id, then one record (login, logout, multicast query).
template <class Record>
void AppendRecordRequest(Bytes* out, Kind kind, std::int32_t request_id, const Record& record) {
  const std::size_t h = BeginFrame(out, kind);
  ByteWriter w(out);
  w.I32(request_id);
  WriteRecord(&w, record);
  FinishFrame(out, h);
}

template <class Record>
bool DecodeRecordRequest(Payload payload, std::int32_t* request_id, Record* record) {
  ByteReader r(payload);
  *request_id = r.I32();
  ReadRecord(&r, record);
  return r.Finished();
}

// A response: request id, last flag, presence flags, then the error record and the result
// record when present. Record is void-like for kRspError: use the overloads without record.
inline constexpr std::uint8_t kHasRspInfo = 0x01;
inline constexpr std::uint8_t kHasRecord = 0x02;

struct ResponseHeader {
  std::int32_t request_id = 0;
  bool is_last = true;
};

template <class Record>
void AppendResponse(Bytes* out, Kind kind, const ResponseHeader& header,
                    const CThostFtdcRspInfoField* info, const Record* record) {
  const std::size_t h = BeginFrame(out, kind);
  ByteWriter w(out);
  w.I32(header.request_id);
  w.U8(header.is_last ? 1 : 0);
  w.U8(static_cast<std::uint8_t>((info ? kHasRspInfo : 0) | (record ? kHasRecord : 0)));
  if (info) WriteRecord(&w, *info);
  if (record) WriteRecord(&w, *record);
  FinishFrame(out, h);
}

// Decodes a response; *has_info / *has_record tell which parts were present.
template <class Record>
bool DecodeResponse(Payload payload, ResponseHeader* header, CThostFtdcRspInfoField* info,
                    bool* has_info, Record* record, bool* has_record) {
  ByteReader r(payload);
  header->request_id = r.I32();
  header->is_last = r.Flag();
  const std::uint8_t flags = r.U8();
  if ((flags & ~(kHasRspInfo | kHasRecord)) != 0) r.Fail();
  *has_info = (flags & kHasRspInfo) != 0;
  *has_record = record != nullptr && (flags & kHasRecord) != 0;
  if (record == nullptr && (flags & kHasRecord) != 0) r.Fail();
  std::memset(static_cast<void*>(info), 0, sizeof(*info));
  if (*has_info) ReadRecord(&r, info);
  if (*has_record) ReadRecord(&r, record);
  return r.Finished();
}

void AppendErrorResponse(Bytes* out, const ResponseHeader& header,
                         const CThostFtdcRspInfoField& info);
bool DecodeErrorResponse(Payload payload, ResponseHeader* header, CThostFtdcRspInfoField* info,
                         bool* has_info);

}  // namespace ctpsim::wire

#endif  // CTPSIM_PROTOCOL_WIRE_MESSAGES_H_
