#include "bus/bus_record.h"

#include <gtest/gtest.h>

#include "bus/data_files.h"
#include "bus/wire_format.h"

namespace torva::bus {
namespace {

BusRecord Tick() {
  BusRecord record;
  record.kind = RecordKind::kTick;
  record.file = "TickBinary/SR605.C/SR605.C_20260302.tick";
  record.instrument = "SR605.C";
  record.trading_day = "20260302";
  record.seq = 41;
  record.write_time = 1772413260;
  record.bytes = std::string(kTickRecordSize, '\x5A');
  return record;
}

TEST(BusRecordTest, RecordsSurviveTheirMessage) {
  BusRecord bar;
  bar.kind = RecordKind::kBar;
  bar.file = "KLineBinary/min1/rb2605.min1";
  bar.instrument = "rb2605";
  bar.period = "min1";
  bar.trading_day = "20260303";
  bar.seq = 7;
  bar.bytes = std::string(kBarRecordSize, '\x01');
  for (const BusRecord& sent : {Tick(), bar}) {
    std::string error;
    NatsMessage message = ToMessage(sent, &error);
    ASSERT_NE(message, nullptr) << error;
    EXPECT_EQ(std::string(natsMsg_GetSubject(message.get())), sent.Subject());
    const char* id = nullptr;
    ASSERT_EQ(natsMsgHeader_Get(message.get(), kHeaderMessageId, &id), NATS_OK);
    EXPECT_EQ(std::string(id), sent.MessageId());
    auto received = FromMessage(message.get(), &error);
    ASSERT_TRUE(received.has_value()) << error;
    EXPECT_EQ(received->file, sent.file);
    EXPECT_EQ(received->instrument, sent.instrument);
    EXPECT_EQ(received->period, sent.period);
    EXPECT_EQ(received->trading_day, sent.trading_day);
    EXPECT_EQ(received->seq, sent.seq);
    EXPECT_EQ(received->write_time, sent.write_time);
    EXPECT_EQ(received->bytes, sent.bytes);
  }
  EXPECT_EQ(Tick().Subject(), "torva.tick.SR605%2EC");
}

TEST(BusRecordTest, MessageIdsTellVersionsApart) {
  BusRecord first = Tick();
  BusRecord again = Tick();
  EXPECT_EQ(first.MessageId(), again.MessageId());
  again.bytes[50] = 'x';
  EXPECT_NE(first.MessageId(), again.MessageId());
  again = Tick();
  again.seq = 42;
  EXPECT_NE(first.MessageId(), again.MessageId());
}

// A mirror writes where a message says: paths outside the layout never get through.
TEST(BusRecordTest, UnsafeOrForeignMessagesAreRefused) {
  const struct {
    const char* file;
    size_t payload;
  } cases[] = {
      {"TickBinary/../../etc/x_1.tick", kTickRecordSize},
      {"/tmp/TickBinary/a/a_1.tick", kTickRecordSize},
      {"TickBinary/a/b/a_1.tick", kTickRecordSize},
      {"TickBinary/a/a_1.xml", kTickRecordSize},
      {"TickBinary/a%2F..%2F../a_1.tick", kTickRecordSize},
      {"KLineBinary/min2/a.min2", kBarRecordSize},
      {"KLineBinary/min1/a.min5", kBarRecordSize},
      {"KLineBinary/min1/a.min1", kTickRecordSize},  // wrong payload size
      {"TickBinary/a/a_1.tick", kBarRecordSize},
  };
  OpenClientLibrary();
  for (const auto& c : cases) {
    natsMsg* raw = nullptr;
    const std::string payload(c.payload, '\0');
    ASSERT_EQ(natsMsg_Create(&raw, "torva.tick.a", nullptr, payload.data(),
                             static_cast<int>(payload.size())), NATS_OK);
    NatsMessage message(raw);
    natsMsgHeader_Set(raw, kHeaderFile, c.file);
    natsMsgHeader_Set(raw, kHeaderSequence, "0");
    natsMsgHeader_Set(raw, kHeaderWriteTime, "0");
    std::string error;
    EXPECT_FALSE(FromMessage(raw, &error).has_value()) << c.file;
    EXPECT_FALSE(error.empty());
  }
}

TEST(BusRecordTest, DataFileNamesFollowTheRecorder) {
  auto tick = ParseDataFile("TickBinary/ab/ab_cd_20250801.tick");
  ASSERT_TRUE(tick.has_value());
  EXPECT_EQ(tick->instrument, "ab_cd");
  EXPECT_EQ(tick->trading_day, "20250801");
  auto sec5 = ParseDataFile("KLineBinary/sec5/IF2501_.sec5");
  ASSERT_TRUE(sec5.has_value());
  EXPECT_EQ(sec5->instrument, "IF2501");
  EXPECT_EQ(sec5->trading_day, "");
  auto day = ParseDataFile("KLineBinary/Day/IF2501.Day");
  ASSERT_TRUE(day.has_value());
  EXPECT_EQ(day->instrument, "IF2501");
  // The header keeps the recorder's own split at the first underscore, cut to its fields.
  const std::string header = TickFileHeaderFor("ab_cd_20250801.tick", 3, 99);
  ASSERT_EQ(header.size(), kTickHeaderSize);
  EXPECT_EQ(std::string(header.data() + 64), "ab");
  EXPECT_EQ(std::string(header.data() + 145), "cd_20250");
  int32_t count = 0;
  int64_t written = 0;
  ASSERT_TRUE(ReadTickFileHeader(header, &count, &written));
  EXPECT_EQ(count, 3);
  EXPECT_EQ(written, 99);
}

}  // namespace
}  // namespace torva::bus
