// libFuzzer target: arbitrary bytes as a stream from a front (or from a client) through the
// frame decoder and every payload decoder of the kind found. Nothing may crash, hang or read
// outside the input; a decoder either succeeds or reports the payload malformed.
#include <cstddef>
#include <cstdint>

#include "wire_messages.h"

namespace {

using namespace ctpsim::wire;

template <class Record>
void DecodeAsResponse(Payload payload) {
  ResponseHeader header;
  CThostFtdcRspInfoField info;
  Record record;
  bool has_info = false, has_record = false;
  DecodeResponse(payload, &header, &info, &has_info, &record, &has_record);
}

void DecodePayload(std::uint16_t kind, Payload payload) {
  switch (static_cast<Kind>(kind)) {
    case Kind::kHello: {
      Hello hello;
      DecodeHello(payload, &hello);
      break;
    }
    case Kind::kRtnDepthMarketData: {
      CThostFtdcDepthMarketDataField tick;
      DecodeRecordFrame(payload, &tick);
      break;
    }
    case Kind::kRtnForQuoteRsp: {
      CThostFtdcForQuoteRspField quote;
      DecodeRecordFrame(payload, &quote);
      break;
    }
    case Kind::kRspUserLogin:
      DecodeAsResponse<CThostFtdcRspUserLoginField>(payload);
      break;
    case Kind::kRspUserLogout:
      DecodeAsResponse<CThostFtdcUserLogoutField>(payload);
      break;
    case Kind::kRspQryMulticastInstrument:
      DecodeAsResponse<CThostFtdcMulticastInstrumentField>(payload);
      break;
    case Kind::kRspSubMarketData:
    case Kind::kRspUnSubMarketData:
    case Kind::kRspSubForQuoteRsp:
    case Kind::kRspUnSubForQuoteRsp:
      DecodeAsResponse<CThostFtdcSpecificInstrumentField>(payload);
      break;
    case Kind::kRspError: {
      ResponseHeader header;
      CThostFtdcRspInfoField info;
      bool has_info = false;
      DecodeErrorResponse(payload, &header, &info, &has_info);
      break;
    }
    case Kind::kReqUserLogin: {
      std::int32_t id = 0;
      CThostFtdcReqUserLoginField login;
      DecodeRecordRequest(payload, &id, &login);
      break;
    }
    case Kind::kReqSubMarketData:
    case Kind::kReqUnSubMarketData:
    case Kind::kReqSubForQuoteRsp:
    case Kind::kReqUnSubForQuoteRsp: {
      InstrumentListRequest request;
      DecodeInstrumentRequest(payload, &request);
      break;
    }
    default:
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte picks the side and the size of the chunks the stream arrives in.
  const bool from_front = (data[0] & 0x80) == 0;
  const std::size_t chunk = 1 + (data[0] & 0x7f);
  FrameDecoder decoder(from_front ? &IsFrontKind : &IsClientKind);
  Frame frame;
  for (std::size_t pos = 1; pos < size; pos += chunk) {
    const std::size_t n = size - pos < chunk ? size - pos : chunk;
    decoder.Feed(data + pos, n);
    for (;;) {
      const FrameDecoder::Result result = decoder.Next(&frame);
      if (result != FrameDecoder::Result::kFrame) break;
      DecodePayload(frame.kind, frame.payload);
    }
  }
  return 0;
}
