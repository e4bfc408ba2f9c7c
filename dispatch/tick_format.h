// Event 74409: one depth-market-data update delivered to the host in its tick format.
//
//   1 (and every number other than 2 to 5): a DeliveredTick record in host-owned
//     memory (the host frees it with ReleaseMdMemory); dispatch/delivered_tick_record.h
//   2: the vendor's record itself, valid during the call
//   3: the tab-separated text line (dispatch/tick_text_line.h)
//   4: the XML document (dispatch/tick_xml_document.h)
//   5: the JSON document (dispatch/tick_json_document.h)
// Texts of 3 to 5 are zero-terminated and valid only during the call.
#ifndef TORVA_DISPATCH_TICK_FORMAT_H_
#define TORVA_DISPATCH_TICK_FORMAT_H_

#include <cstdint>

#include "ThostFtdcUserApiStruct.h"
#include "core/host_link.h"

namespace torva {

enum TickFormat : int32_t {
  kTickFormatRecord = 1,
  kTickFormatVendorRecord = 2,
  kTickFormatTextLine = 3,
  kTickFormatXml = 4,
  kTickFormatJson = 5,
};

// Sends event 74409 for `tick`: n = 1, a = a copy of InstrumentID (at most 80
// characters, zero-terminated, valid during the call), b = the tick in `format`.
// Without a host callback nothing is built or sent. When memory runs out the event
// is not sent (a null record or text would reach a host that does not expect one).
// Never throws. Runs on the caller's thread (the vendor's, under the handler lock);
// keeps nothing from one tick to the next.
void SendTickEvent(const HostLink& host, int32_t format,
                   const CThostFtdcDepthMarketDataField& tick);

}  // namespace torva

#endif  // TORVA_DISPATCH_TICK_FORMAT_H_
