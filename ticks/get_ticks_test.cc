/*
 * Runs GetStoredTicks against binary tick files written by the tests and checks the count, the
 * records and the host messages. WriteFile lays down a header and records, Get keeps the result in
 * ticks_, and OnlyMessage or Messages gives the reported text. Header fields are set apart from
 * the records, so a test can make the two disagree. Looping tests clear the host before each read,
 * so that messages of one round do not count in the next. The fixture gives a returned buffer back
 * before the next Get and at its destruction.
 */
#include "ticks/get_ticks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "core/host_memory.h"
#include "core/messages.h"
#include "ticks/testing/tick_fixtures.h"
#include "ticks/tick_file_format.h"

namespace torva {
namespace {

using testing::MakeRecord;
using testing::WriteWholeFile;

class GetTicksTest : public testing::TickFixture {
 protected:
  // Writes a binary file for rb2510/20250801 with the given header fields and records.
  void WriteFile(const std::vector<TickData>& records, int32_t count,
                 const std::string& instrument = "rb2510", const std::string& day = "20250801",
                 uint32_t record_size = 102) {
    // Count and record size replace what MakeHeader set, so the header may contradict the bytes
    // behind it.
    TickFileHeader header = tick_file::MakeHeader(instrument, day, 1);
    header.recordCount = count;
    header.recordSize = record_size;
    std::string bytes(reinterpret_cast<const char*>(&header), sizeof(header));
    bytes.append(reinterpret_cast<const char*>(records.data()), records.size() * sizeof(TickData));
    // Directory and file name stay those of rb2510 on 20250801 whatever the header says: the
    // request finds the file by its path, and only the header can differ.
    const std::string directory = testing::JoinPath({data_path(), "TickBinary", "rb2510"});
    // A fatal assertion returns from this helper alone, which therefore has to return void; the
    // calling test goes on.
    ASSERT_TRUE(platform::CreateDirectoryChain(directory));
    WriteWholeFile(path(), bytes);
  }
  std::string path() const { return TickPath(2, "rb2510", "20250801"); }

  // Runs GetStoredTicks and keeps the result; checks that failures hand nothing over.
  int32_t Get(const char* instrument = "rb2510", const char* day = "20250801",
              int32_t max_count = 0) {
    // The buffer of an earlier call has to go first, as the next line overwrites the only pointer
    // to it.
    release();
    // The fixture's own address serves as a marker that is not null: a failing call that leaves
    // the pointer alone is caught by the null check below.
    ticks_ = reinterpret_cast<TickData*>(this);  // must be overwritten
    const int32_t n = GetStoredTicks(settings_, link_, instrument, day, max_count, &ticks_);
    if (n == 0) {
      EXPECT_EQ(ticks_, nullptr);
    }
    return n;
  }
  // The size check is not fatal, so an empty list must yield an empty string here instead of
  // reaching back().
  std::string OnlyMessage() {
    const auto messages = Messages();
    EXPECT_EQ(messages.size(), 1u);
    return messages.empty() ? std::string() : messages.back();
  }
  void release() {
    // The marker set by Get is no allocation and must not be released; it is still in place when a
    // call never wrote the pointer.
    if (ticks_ != nullptr && ticks_ != reinterpret_cast<TickData*>(this)) {
      ReleaseHostMemory(ticks_);
    }
    ticks_ = nullptr;
  }
  // Frees the last buffer also when a fatal assertion ended the test early.
  ~GetTicksTest() override { release(); }

  TickData* ticks_ = nullptr;
};

// Seeds run from 0 to count - 1 and the time grows with the seed, so the records are already in
// sorted order, and two calls give equal bytes.
std::vector<TickData> Records(int count) {
  std::vector<TickData> records;
  for (int i = 0; i < count; ++i) records.push_back(MakeRecord(i));
  return records;
}

TEST_F(GetTicksTest, ReturnsAllRecordsOrTheNewestUpToMaxCount) {
  WriteFile(Records(5), 5);
  // 0 and -1 stand for no limit, 5 equals the number of records and 9 exceeds it; all four give
  // the whole file.
  for (int32_t max_count : {0, -1, 5, 9}) {
    host_.Clear();
    ASSERT_EQ(Get("rb2510", "20250801", max_count), 5) << max_count;
    EXPECT_EQ(std::memcmp(ticks_, Records(5).data(), 5 * sizeof(TickData)), 0);
    EXPECT_EQ(OnlyMessage(), msg::kGetTicksSuccessPrefix + std::string("5") +
                                 msg::kGetTicksSuccessCountSep + msg::kGetTicksSuccessInstrument +
                                 "rb2510" + msg::kGetTicksSuccessTradingDay + "20250801");
  }
  ASSERT_EQ(Get("rb2510", "20250801", 2), 2);
  // Of the seeds 0 to 4 the newest two are 3 and 4, hence the offset 5 - 2 = 3; they still come
  // oldest first.
  EXPECT_EQ(std::memcmp(ticks_, Records(5).data() + 3, 2 * sizeof(TickData)), 0);
}

TEST_F(GetTicksTest, SortsByTimeThenMilliseconds) {
  // The file order is 30/0, 10/500, 10/100, 20/999, so the sorted result takes the records 2, 1,
  // 3, 0. Milliseconds decide only between the two equal times: 20/999 stays ahead of 30/0.
  std::vector<TickData> records = Records(4);
  records[0].t = 30, records[0].ms = 0;
  records[1].t = 10, records[1].ms = 500;
  records[2].t = 10, records[2].ms = 100;
  records[3].t = 20, records[3].ms = 999;
  WriteFile(records, 4);
  ASSERT_EQ(Get(), 4);
  const std::vector<std::pair<int64_t, int>> expected{{10, 100}, {10, 500}, {20, 999}, {30, 0}};
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(testing::Value(ticks_[i].t), expected[i].first);
    EXPECT_EQ(testing::Value(ticks_[i].ms), expected[i].second);
  }
}

TEST_F(GetTicksTest, ArgumentsMustBePresent) {
  TickData* ticks = reinterpret_cast<TickData*>(this);
  EXPECT_EQ(GetStoredTicks(settings_, link_, "rb2510", "20250801", 0, nullptr), 0);
  // The first pair spells out its type because the element type of the list is deduced from it;
  // the bare braces then convert to it.
  for (auto [instrument, day] : {std::pair<const char*, const char*>{nullptr, "20250801"},
                                 {"rb2510", nullptr}, {"", "20250801"}, {"rb2510", ""}}) {
    host_.Clear();
    EXPECT_EQ(GetStoredTicks(settings_, link_, instrument, day, 0, &ticks), 0);
    EXPECT_EQ(ticks, nullptr);
    EXPECT_EQ(OnlyMessage(), msg::kGetTicksArgsInvalid);
  }
}

TEST_F(GetTicksTest, MissingFileIsReportedAndNothingIsCreated) {
  EXPECT_EQ(Get(), 0);
  EXPECT_EQ(OnlyMessage(), msg::kGetTicksOpenFailedPrefix + path());
  // The data directory starts fresh and this test writes nothing, so a directory found here would
  // come from the read.
  EXPECT_FALSE(platform::PathExists(testing::JoinPath({data_path(), "TickBinary"})));
}

TEST_F(GetTicksTest, UnsafeIdentifierIsRefusedByThePathBuilder) {
  // The message nests two prefixes: the failed path building, then the refused part itself.
  EXPECT_EQ(Get("../rb2510", "20250801"), 0);
  EXPECT_EQ(OnlyMessage(), std::string(msg::kTickPathBuildFailedPrefix) +
                               msg::kUnsafeFileNamePartPrefix + "../rb2510");
}

TEST_F(GetTicksTest, HeaderMustMatchTheRequest) {
  // An empty message marks a case that must succeed and return its one record.
  struct Case {
    const char* name;
    std::string instrument;
    std::string day;
    uint32_t record_size;
    const char* request;
    std::string message;
  };
  // The instrument check is one-sided: a request for rb2510 accepts a header with rb2510X but
  // refuses one with rb251. Each failing case changes a single header field, so the message shows
  // which check refused it.
  const Case cases[] = {
      {"prefix of the header's identifier passes", "rb2510X", "20250801", 102, "rb2510", ""},
      {"instrument differs", "rb2511", "20250801", 102, "rb2510",
       msg::kGetTicksInstrumentMismatchPrefix + std::string("rb2511") + msg::kGetTicksRequestSep +
           "rb2510"},
      {"request longer than the header's identifier", "rb251", "20250801", 102, "rb2510",
       msg::kGetTicksInstrumentMismatchPrefix + std::string("rb251") + msg::kGetTicksRequestSep +
           "rb2510"},
      {"trading day differs", "rb2510", "20250802", 102, "rb2510",
       msg::kGetTicksTradingDayMismatchPrefix + std::string("20250802") +
           msg::kGetTicksRequestSep + "20250801"},
      {"record size differs", "rb2510", "20250801", 64, "rb2510",
       msg::kGetTicksRecordSizeMismatchPrefix + std::string("102") +
           msg::kGetTicksRecordSizeActualSep + "64"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host_.Clear();
    WriteFile(Records(1), 1, c.instrument, c.day, c.record_size);
    const int32_t n = Get(c.request, "20250801");
    EXPECT_EQ(n, c.message.empty() ? 1 : 0);
    if (!c.message.empty()) {
      EXPECT_EQ(OnlyMessage(), c.message);
    }
  }
}

TEST_F(GetTicksTest, DamagedFilesAreReported) {
  // Long enough to pass the size check, so that the case using it gets as far as the tag.
  const std::string header_only(170, '\0');
  struct Case {
    const char* name;
    std::function<void()> prepare;
    std::string message;
  };
  const Case cases[] = {
      {"shorter than the header",
       [&] {
         // Called for the directory it creates; the next line replaces the file's content.
         WriteFile({}, 0);
         WriteWholeFile(path(), "V2025");
       },
       msg::kGetTicksFileTooSmall},
      {"foreign tag",
       [&] {
         WriteFile({}, 0);
         WriteWholeFile(path(), header_only);
       },
       msg::kGetTicksTagMismatchPrefix + std::string("V202508_TickData")},
      {"no records", [&] { WriteFile({}, 0); }, msg::kGetTicksNoRecords},
  };
  // All cases share one path, so each file is made just before its read and not while the table is
  // built.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.prepare();
    host_.Clear();
    EXPECT_EQ(Get(), 0);
    EXPECT_EQ(OnlyMessage(), c.message);
  }
}

// A count beyond the whole records (a power loss between the records and the header)
// or a negative one: the whole records are returned, with a warning, and the file is
// left as it is for the store to repair.
TEST_F(GetTicksTest, CountBeyondTheRecordsReadsTheWholeRecords) {
  // `present` counts the whole records and `torn` the stray bytes behind them. In {5, 3, 40, 0, 3}
  // the header claims 5, but 3 records of 102 bytes and 40 bytes more hold only 3. 101 torn bytes
  // are one short of a further record, and INT32_MAX records would not fit a 32-bit byte size.
  struct Case {
    int32_t count;
    int present;
    size_t torn;
    int32_t max_count;
    int32_t expected;
  } cases[] = {{10, 2, 0, 1, 1},        {10, 2, 0, 0, 2}, {5, 3, 40, 0, 3},
               {INT32_MAX, 4, 0, 2, 2}, {-3, 2, 0, 0, 2}, {INT32_MIN, 1, 101, 0, 1},
               {7, 0, 50, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    WriteFile(Records(c.present), c.count);
    // The torn bytes are added by rewriting the file; the same string later proves that the read
    // changed nothing.
    const std::string before = testing::ReadWholeFile(path()) + std::string(c.torn, 'x');
    WriteWholeFile(path(), before);
    host_.Clear();
    ASSERT_EQ(Get("rb2510", "20250801", c.max_count), c.expected);
    const std::string warning = msg::kTickCountRepairedPrefix + std::to_string(c.count) +
                                msg::kTickCountRepairedToSep + std::to_string(c.present) +
                                msg::kTickWrittenFileSep + path();
    ASSERT_FALSE(Messages().empty());
    // The warning comes before the outcome, so it is the first message, while the lack of records
    // is the last.
    EXPECT_EQ(Messages()[0], warning);
    // With 4 records present and a limit of 2 the comparison starts at record 2. Without a result
    // ticks_ is null and must not be compared.
    if (c.expected > 0) {
      // The newest whole records.
      EXPECT_EQ(std::memcmp(ticks_, Records(c.present).data() + (c.present - c.expected),
                            static_cast<size_t>(c.expected) * sizeof(TickData)),
                0);
    } else {
      EXPECT_EQ(Messages().back(), msg::kGetTicksNoRecords);
    }
    EXPECT_EQ(testing::ReadWholeFile(path()), before);
  }
}

TEST_F(GetTicksTest, RecordsBehindTheCountAreNotReturned) {
  std::vector<TickData> records = Records(4);
  // The header counts 3 of the 4 records, as if the last had been written but not yet counted.
  WriteFile(records, 3);
  ASSERT_EQ(Get(), 3);
  EXPECT_EQ(std::memcmp(ticks_, records.data(), 3 * sizeof(TickData)), 0);
}

}  // namespace
}  // namespace torva
