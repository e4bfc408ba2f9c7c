/*
 * Checks the conversion between records and messages without a server or a connection. Tick and
 * Ticks build sample records, which the tests send through ToMessage and FromMessage, cut with
 * SplitIntoRuns or compare by message id. One test builds messages by hand to reach the refusals
 * in FromMessage, and the last one covers how file names are parsed and how a tick file's header
 * is written and read back.
 */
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
  // A start other than 0 shows whether code uses the index in the file or the index in the run.
  record.seq = 41;
  record.write_time = 1772413260;
  record.bytes = std::string(kTickRecordSize, '\x5A');
  return record;
}

// Builds a run that fits one message as long as count is 1 to 256: seq counts up from 41 and the
// other header fields stay equal. The first byte holds the index, so swapped records would be
// noticed; it repeats only from index 256 on.
std::vector<BusRecord> Ticks(size_t count) {
  std::vector<BusRecord> run;
  for (size_t i = 0; i < count; ++i) {
    BusRecord record = Tick();
    record.seq += i;
    record.bytes[0] = static_cast<char>(i);
    run.push_back(record);
  }
  return run;
}

TEST(BusRecordTest, RunsSurviveTheirMessage) {
  BusRecord bar;
  bar.kind = RecordKind::kBar;
  bar.file = "KLineBinary/min1/rb2605.min1";
  bar.instrument = "rb2605";
  bar.period = "min1";
  bar.trading_day = "20260303";
  bar.seq = 7;
  bar.bytes = std::string(kBarRecordSize, '\x01');
  // The single records travel without Torva-Count, the run of 3 with it, and the last run fills a
  // message to its limit.
  for (const std::vector<BusRecord>& sent :
       {std::vector<BusRecord>{Tick()}, std::vector<BusRecord>{bar}, Ticks(3),
        Ticks(kMaxRecordsPerMessage)}) {
    std::string error;
    NatsMessage message = ToMessage(sent, &error);
    ASSERT_NE(message, nullptr) << error;
    EXPECT_EQ(std::string(natsMsg_GetSubject(message.get())), sent.front().Subject());
    const char* id = nullptr;
    ASSERT_EQ(natsMsgHeader_Get(message.get(), kHeaderMessageId, &id), NATS_OK);
    EXPECT_EQ(std::string(id), MessageIdOf(sent));
    // The same message object is read back directly, so nothing here depends on a server.
    auto received = FromMessage(message.get(), &error);
    ASSERT_TRUE(received.has_value()) << error;
    ASSERT_EQ(received->size(), sent.size());
    for (size_t i = 0; i < sent.size(); ++i) {
      const BusRecord& got = (*received)[i];
      EXPECT_EQ(got.kind, sent[i].kind);
      EXPECT_EQ(got.file, sent[i].file);
      EXPECT_EQ(got.instrument, sent[i].instrument);
      EXPECT_EQ(got.period, sent[i].period);
      EXPECT_EQ(got.trading_day, sent[i].trading_day);
      EXPECT_EQ(got.seq, sent[i].seq);
      EXPECT_EQ(got.write_time, sent[i].write_time);
      EXPECT_EQ(got.bytes, sent[i].bytes);
    }
  }
  EXPECT_EQ(Tick().Subject(), "torva.tick.SR605%2EC");
  // Records that cannot share a message are refused rather than sent under one header.
  std::vector<BusRecord> mixed = Ticks(2);
  // The seq values still follow each other, so the differing write time alone must cause the
  // refusal.
  mixed[1].write_time += 1;
  std::string error;
  EXPECT_EQ(ToMessage(mixed, &error), nullptr);
  EXPECT_EQ(ToMessage(Ticks(kMaxRecordsPerMessage + 1), &error), nullptr);
}

TEST(BusRecordTest, MessageIdsTellRunsAndVersionsApart) {
  const std::vector<BusRecord> run = Ticks(3);
  const std::string id = MessageIdOf(run);
  EXPECT_EQ(id, MessageIdOf(Ticks(3)));
  std::vector<BusRecord> other = Ticks(3);
  // File, first index and count stay the same here, so only the hash part of the id can differ.
  other[2].bytes[50] = 'x';  // a later version of one record
  EXPECT_NE(MessageIdOf(other), id);
  EXPECT_NE(MessageIdOf(std::span(run).first(2)), id);  // a shorter run
  other = Ticks(3);
  // The hash takes in only the bytes, so here the ids differ in the first index, 42 instead of 41.
  for (auto& record : other) record.seq += 1;  // the same bytes elsewhere in the file
  EXPECT_NE(MessageIdOf(other), id);
}

// Runs break at every change a message header cannot carry, and at the size limit.
TEST(BusRecordTest, RecordsSplitIntoRunsOfOneFileAndHeader) {
  auto tick_at = [](const char* file, uint64_t seq, int64_t written, const char* day) {
    BusRecord record = Tick();
    record.file = file;
    record.seq = seq;
    record.write_time = written;
    record.trading_day = day;
    return record;
  };
  const char* a = "TickBinary/a/a_20260302.tick";
  const char* b = "TickBinary/b/b_20260302.tick";
  // Each row after the first three ends the run before it. The first b row carries seq 3, which
  // would continue seq 2, so only the change of file can cause that break; likewise seq 6 and 7
  // follow on, and only the write time or the day differs.
  const std::vector<BusRecord> records = {
      tick_at(a, 0, 5, "d"), tick_at(a, 1, 5, "d"), tick_at(a, 2, 5, "d"),  // one run
      tick_at(b, 3, 5, "d"),                                                // another file
      tick_at(b, 5, 5, "d"),                                                // a gap
      tick_at(b, 6, 6, "d"),                                                // write time
      tick_at(b, 7, 6, "e"),                                                // trading day
      tick_at(a, 0, 7, "d"),                                                // made anew
  };
  // A run is noted as its first seq and its length, so {0, 3} stands for records 0, 1 and 2.
  std::vector<std::pair<uint64_t, size_t>> runs;
  for (const auto run : SplitIntoRuns(records)) runs.emplace_back(run.front().seq, run.size());
  const std::vector<std::pair<uint64_t, size_t>> expected = {{0, 3}, {3, 1}, {5, 1},
                                                             {6, 1}, {7, 1}, {0, 1}};
  EXPECT_EQ(runs, expected);
  // 513 records give runs of 256, 256 and 1, and the second starts at seq 41 + 256 = 297.
  const std::vector<BusRecord> many = Ticks(2 * kMaxRecordsPerMessage + 1);
  const auto long_runs = SplitIntoRuns(many);
  ASSERT_EQ(long_runs.size(), 3u);
  EXPECT_EQ(long_runs[1].front().seq, Tick().seq + kMaxRecordsPerMessage);
  EXPECT_EQ(long_runs[2].size(), 1u);
  // A named vector is needed, since the overload for temporaries is deleted to keep spans from
  // outliving their records.
  const std::vector<BusRecord> none;
  EXPECT_TRUE(SplitIntoRuns(none).empty());
}

// A mirror writes where a message says: paths outside the layout never get through.
TEST(BusRecordTest, UnsafeOrForeignMessagesAreRefused) {
  // Several rows are consistent except for one rule, so that no other check can refuse them first.
  // A count of 0 comes with an empty payload and a count of 257 with 257 records, which leaves
  // only the range check on the count. With seq 2147483647 and one record, the limit is 2147483647
  // - 1, so the index is one too high.
  const struct {
    const char* file;
    size_t payload;
    const char* seq;
    const char* count;  // null: no Torva-Count
  } cases[] = {
      {"TickBinary/../../etc/x_1.tick", kTickRecordSize, "0", nullptr},
      {"/tmp/TickBinary/a/a_1.tick", kTickRecordSize, "0", nullptr},
      {"TickBinary/a/b/a_1.tick", kTickRecordSize, "0", nullptr},
      {"TickBinary/a/a_1.xml", kTickRecordSize, "0", nullptr},
      {"TickBinary/a%2F..%2F../a_1.tick", kTickRecordSize, "0", nullptr},
      {"KLineBinary/min2/a.min2", kBarRecordSize, "0", nullptr},
      {"KLineBinary/min1/a.min5", kBarRecordSize, "0", nullptr},
      {"KLineBinary/min1/a.min1", kTickRecordSize, "0", nullptr},  // wrong payload size
      {"TickBinary/a/a_1.tick", kBarRecordSize, "0", nullptr},
      {"TickBinary/a/a_1.tick", kTickRecordSize, "-1", nullptr},
      {"TickBinary/a/a_1.tick", kTickRecordSize, "2147483647", nullptr},  // beyond any file
      {"TickBinary/a/a_1.tick", 2 * kTickRecordSize, "0", nullptr},      // payload of two
      {"TickBinary/a/a_1.tick", 2 * kTickRecordSize, "0", "3"},
      {"TickBinary/a/a_1.tick", 0, "0", "0"},
      {"TickBinary/a/a_1.tick", 257 * kTickRecordSize, "0", "257"},
      {"KLineBinary/min1/a.min1", 2 * kBarRecordSize, "0", "2x"},
  };
  // These messages are not made by ToMessage, so the library has to be opened here.
  OpenClientLibrary();
  for (const auto& c : cases) {
    natsMsg* raw = nullptr;
    const std::string payload(c.payload, '\0');
    ASSERT_EQ(natsMsg_Create(&raw, "torva.tick.a", nullptr, payload.data(),
                             static_cast<int>(payload.size())), NATS_OK);
    NatsMessage message(raw);
    natsMsgHeader_Set(raw, kHeaderFile, c.file);
    natsMsgHeader_Set(raw, kHeaderSequence, c.seq);
    // A valid write time is set for every row, so a tick row cannot be refused merely for lacking
    // one; bar rows ignore it.
    natsMsgHeader_Set(raw, kHeaderWriteTime, "0");
    if (c.count != nullptr) natsMsgHeader_Set(raw, kHeaderCount, c.count);
    std::string error;
    EXPECT_FALSE(FromMessage(raw, &error).has_value()) << c.file << " " << c.payload;
    EXPECT_FALSE(error.empty());
  }
}

TEST(BusRecordTest, DataFileNamesFollowTheRecorder) {
  // The instrument itself may contain an underscore: the date is what follows the last one.
  auto tick = ParseDataFile("TickBinary/ab/ab_cd_20250801.tick");
  ASSERT_TRUE(tick.has_value());
  EXPECT_EQ(tick->instrument, "ab_cd");
  EXPECT_EQ(tick->trading_day, "20250801");
  // A trailing underscore with no date after it is dropped from the instrument and leaves the
  // trading day empty.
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
  // Each string is read up to its first NUL. The second field keeps 8 characters, so "cd_20250801"
  // is cut to "cd_20250".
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
