#include "dispatch/tick_format.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <string>
#include <vector>

#include "dispatch/delivered_tick_record.h"
#include "dispatch/tick_json_document.h"
#include "dispatch/tick_test_records.h"
#include "dispatch/tick_text_line.h"
#include "dispatch/tick_xml_document.h"
#include "core/host_link.h"
#include "testing/recording_host.h"

namespace torva {
namespace {

using testing::RecordedEvent;
using testing::RecordingHost;
using testing::SampleTick;
using testing::SetText;

std::string RecordBytes(const CThostFtdcDepthMarketDataField& tick) {
  DeliveredTick record;
  FillDeliveredTick(tick, &record);
  return std::string(reinterpret_cast<const char*>(&record), sizeof(record));
}

// Sends one tick and returns its event with the text of `b` copied during the call.
struct Delivered {
  std::vector<RecordedEvent> events;
  std::string b_text;
};

Delivered Deliver(int32_t format, const CThostFtdcDepthMarketDataField& tick) {
  RecordingHost host;
  host.set_tick_format(format >= 2 && format <= 5 ? format : 1);
  Delivered delivered;
  host.set_on_event([&](const RecordedEvent& event) {
    if (format >= 3 && format <= 5 && event.b != 0) {
      delivered.b_text = reinterpret_cast<const char*>(event.b);
    }
  });
  HostLink link(host.callback());
  SendTickEvent(link, format, tick);
  delivered.events = host.events();
  return delivered;
}

TEST(SendTickEvent, EachFormatSendsOneEvent74409WithTheInstrumentAndItsForm) {
  const CThostFtdcDepthMarketDataField tick = SampleTick();
  const struct {
    int32_t format;
    std::string text;  // expected text of b (formats 3 to 5)
  } cases[] = {
      {3, MakeTickTextLine(tick)},
      {4, MakeTickXmlDocument(tick)},
      {5, MakeTickJsonDocument(tick)},
  };
  for (const auto& c : cases) {
    const Delivered delivered = Deliver(c.format, tick);
    ASSERT_EQ(delivered.events.size(), 1u) << c.format;
    EXPECT_EQ(delivered.events[0].code, kEventTick);
    EXPECT_EQ(delivered.events[0].n, 1u);
    EXPECT_EQ(delivered.events[0].text, "rb2510");
    EXPECT_EQ(delivered.b_text, c.text) << c.format;
  }
  // A line longer than the line's own buffer (every price unset, 314 characters each)
  // arrives whole.
  CThostFtdcDepthMarketDataField unset = tick;
  for (double* price : {&unset.LastPrice, &unset.AveragePrice, &unset.BidPrice1,
                        &unset.AskPrice1, &unset.PreSettlementPrice, &unset.OpenPrice,
                        &unset.PreClosePrice, &unset.HighestPrice, &unset.LowestPrice,
                        &unset.SettlementPrice, &unset.UpperLimitPrice, &unset.LowerLimitPrice,
                        &unset.BandingUpperPrice, &unset.BandingLowerPrice}) {
    *price = DBL_MAX;
  }
  const std::string long_line = MakeTickTextLine(unset);
  ASSERT_GT(long_line.size(), TickTextLine::kBufferSize);
  EXPECT_EQ(Deliver(3, unset).b_text, long_line);

  const Delivered vendor = Deliver(2, tick);
  ASSERT_EQ(vendor.events.size(), 1u);
  EXPECT_EQ(vendor.events[0].b, reinterpret_cast<TorvaArg>(&tick));  // the record itself
}

TEST(SendTickEvent, FormatOneAndUnknownNumbersDeliverTheHostOwnedRecord) {
  CThostFtdcDepthMarketDataField tick = SampleTick();
  tick.UpdateMillisec = 1500;
  for (int32_t format : {1, 0, -1, 6, 9}) {
    const Delivered delivered = Deliver(format, tick);
    ASSERT_EQ(delivered.events.size(), 1u) << format;
    EXPECT_EQ(delivered.events[0].code, kEventTick);
    EXPECT_EQ(delivered.events[0].text, "rb2510");
    // RecordingHost copied the 470 bytes and freed them with the release routine.
    EXPECT_EQ(delivered.events[0].record, RecordBytes(tick)) << format;
  }
}

TEST(SendTickEvent, InstrumentCopyHoldsAtMostEightyCharacters) {
  CThostFtdcDepthMarketDataField tick = SampleTick();
  std::memset(tick.InstrumentID, 'I', sizeof(tick.InstrumentID));  // no terminator
  for (int32_t format : {1, 3}) {
    const Delivered delivered = Deliver(format, tick);
    ASSERT_EQ(delivered.events.size(), 1u);
    EXPECT_EQ(delivered.events[0].text, std::string(80, 'I'));
  }
}

// A GBK instrument name in format 5 still delivers the tick, with U+FFFD in place of
// the bytes that are not UTF-8; the instrument argument keeps the vendor's bytes.
TEST(SendTickEvent, JsonWithInvalidUtf8IsStillDelivered) {
  CThostFtdcDepthMarketDataField tick = SampleTick();
  SetText(tick.InstrumentID, "\xC2\xDD\xCE\xC6" "2510");
  const Delivered delivered = Deliver(5, tick);
  ASSERT_EQ(delivered.events.size(), 1u);
  EXPECT_EQ(delivered.events[0].text, "\xC2\xDD\xCE\xC6" "2510");
  EXPECT_NE(delivered.b_text.find("\xEF\xBF\xBD"), std::string::npos);
  EXPECT_NE(delivered.b_text.find("2510\""), std::string::npos);
}

TEST(SendTickEvent, WithoutCallbackNothingIsSentOrLeaked) {
  HostLink no_callback;
  const CThostFtdcDepthMarketDataField tick = SampleTick();
  for (int32_t format : {1, 2, 3, 4, 5, 9}) {
    SendTickEvent(no_callback, format, tick);  // AddressSanitizer reports a leaked record
  }
  RecordingHost host;  // installed elsewhere: it must see nothing
  EXPECT_TRUE(host.events().empty());
}

}  // namespace
}  // namespace torva
