/*
 * Carries one vendor update to the host in the form its number selects, all within a single call.
 * SendTickEvent leaves early when there is no callback, then cuts the instrument text and passes
 * both to Send, which builds the form and sends it. Text forms live in locals of Send and die when
 * it returns; the record form is allocated, and its ownership moves to the host once the send
 * succeeds.
 */
#include "dispatch/tick_format.h"

#include <string>
#include <string_view>

#include "dispatch/delivered_tick_record.h"
#include "dispatch/tick_json_document.h"
#include "dispatch/tick_text_line.h"
#include "dispatch/tick_xml_document.h"
#include "core/event_text.h"
#include "core/host_memory.h"
#include "core/vendor_text.h"
#include "torva_ctp/host_callback.h"

namespace torva {
namespace {

std::string MakeTickText(int32_t format, const CThostFtdcDepthMarketDataField& tick) {
  switch (format) {
    case kTickFormatTextLine:
      return MakeTickTextLine(tick);
    case kTickFormatXml:
      return MakeTickXmlDocument(tick);
    default:
      return MakeTickJsonDocument(tick);
  }
}

void Send(const HostLink& host, const char* instrument, int32_t format,
          const CThostFtdcDepthMarketDataField& tick) {
  const TorvaArg a = reinterpret_cast<TorvaArg>(instrument);
  switch (format) {
    case kTickFormatVendorRecord:
      host.Send(kEventTick, 1, a, reinterpret_cast<TorvaArg>(&tick));
      return;
    case kTickFormatTextLine: {
      const TickTextLine line(tick);
      host.Send(kEventTick, 1, a, reinterpret_cast<TorvaArg>(line.c_str()));
      return;
    }
    case kTickFormatXml:
    case kTickFormatJson: {
      // Stays a named local because b is a bare pointer into its characters, which must last until
      // the host returns.
      const std::string text = MakeTickText(format, tick);
      host.Send(kEventTick, 1, a, reinterpret_cast<TorvaArg>(text.c_str()));
      return;
    }
    default: {
      DeliveredTick* record = MakeDeliveredTick(tick);
      if (record == nullptr) return;
      // The record passes to the host with the call; if the callback went away in
      // the meantime nobody owns it.
      if (!host.Send(kEventTick, 1, a, reinterpret_cast<TorvaArg>(record))) {
        ReleaseHostMemory(record);
      }
      return;
    }
  }
}

}  // namespace

void SendTickEvent(const HostLink& host, int32_t format,
                   const CThostFtdcDepthMarketDataField& tick) {
  if (!host.has_callback()) return;
  // An 81-byte field filled without a terminator yields 80 characters. The named object keeps the
  // pointer given to Send valid throughout.
  const InstrumentArg instrument(VendorText(tick.InstrumentID, FieldEnd::kLastButOne));
  try {
    Send(host, instrument.c_str(), format, tick);
  } catch (...) {
    // Only memory exhaustion can get here; this tick is not delivered.
  }
}

}  // namespace torva
