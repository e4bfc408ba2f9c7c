#include "ticks/binary_tick_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/messages.h"
#include "ticks/testing/tick_fixtures.h"
#include "ticks/tick_file_format.h"
#include "ticks/tick_file_init.h"
#include "ticks/tick_path.h"

namespace torva {
namespace {

using testing::MakeRecord;
using testing::ReadWholeFile;
using testing::WriteWholeFile;

std::vector<TickData> Records(int64_t first, int64_t count) {
  std::vector<TickData> records;
  for (int64_t i = 0; i < count; ++i) records.push_back(MakeRecord(first + i));
  return records;
}

std::string Bytes(const std::vector<TickData>& records) {
  return std::string(reinterpret_cast<const char*>(records.data()),
                     records.size() * sizeof(TickData));
}

TickFileHeader HeaderOf(const std::string& bytes) {
  TickFileHeader header;
  std::memcpy(&header, bytes.data(), sizeof(header));
  return header;
}

class WriteBinaryTicksTest : public testing::TickFixture {
 protected:
  void SetUp() override {
    ASSERT_TRUE(BuildTickFilePath(data_path(), "rb2510", "20250801", 2, link_, &path_).ok());
    ASSERT_TRUE(InitTickFile(path_, 2, link_));
  }
  std::string path_;
};

TEST_F(WriteBinaryTicksTest, AppendsRecordsBehindTheHeaderAndCountsThem) {
  const auto first = Records(0, 3);
  const auto second = Records(3, 2);
  ASSERT_TRUE(WriteBinaryTicks(path_, first, link_).ok());
  const int64_t first_write = HeaderOf(ReadWholeFile(path_)).writeTime;
  AdvanceSeconds(5);
  ASSERT_TRUE(WriteBinaryTicks(path_, second, link_).ok());

  const std::string bytes = ReadWholeFile(path_);
  ASSERT_EQ(bytes.size(), 680u);
  const TickFileHeader header = HeaderOf(bytes);
  EXPECT_EQ(testing::Value(header.recordCount), 5);
  EXPECT_EQ(testing::Value(header.recordSize), 102u);
  EXPECT_EQ(testing::Value(header.writeTime), first_write + 5);
  EXPECT_EQ(bytes.substr(170), Bytes(first) + Bytes(second));
  EXPECT_EQ(Messages(),
            (std::vector<std::string>{
                msg::kTickBinaryWrittenPrefix + std::string("3") + msg::kTickWrittenFileSep + path_,
                msg::kTickBinaryWrittenPrefix + std::string("2") + msg::kTickWrittenFileSep +
                    path_}));
}

TEST_F(WriteBinaryTicksTest, RefusesForeignFilesAndLeavesThemAlone) {
  std::string foreign_size = ReadWholeFile(path_);
  const uint32_t size = 64;
  std::memcpy(foreign_size.data() + 154, &size, 4);
  std::string foreign_tag = ReadWholeFile(path_);
  foreign_tag[3] = 'X';
  struct Case {
    std::string content;
    std::string reason;
  };
  const Case cases[] = {
      {foreign_size, msg::kTickRecordSizeMismatchPrefix + std::string("64") +
                         msg::kTickRecordSizeMismatchVs + "102"},
      {foreign_tag, msg::kTickFileTagMismatch},
      {"short but not empty", msg::kTickHeaderReadFailed},
  };
  for (const Case& c : cases) {
    host_.Clear();
    WriteWholeFile(path_, c.content);
    const Status status = WriteBinaryTicks(path_, Records(0, 1), link_);
    EXPECT_EQ(status.text(), c.reason);
    EXPECT_EQ(ReadWholeFile(path_), c.content);
    EXPECT_EQ(Messages(), std::vector<std::string>{msg::kTickBinaryWriteFailedPrefix + c.reason});
  }
}

TEST_F(WriteBinaryTicksTest, MissingFileIsAnError) {
  std::remove(path_.c_str());
  const Status status = WriteBinaryTicks(path_, Records(0, 1), link_);
  EXPECT_EQ(status.text(), msg::kTickBinaryOpenFailedPrefix + path_);
  EXPECT_FALSE(testing::FileExists(path_));
}

// A crash after the records but before the header: the records behind the count are
// taken into it, a torn record is overwritten.
TEST_F(WriteBinaryTicksTest, AdoptsRecordsACrashLeftBehindTheCount) {
  ASSERT_TRUE(WriteBinaryTicks(path_, Records(0, 2), link_).ok());
  const std::string counted = ReadWholeFile(path_);
  const std::string torn = Bytes(Records(4, 1)).substr(0, 40);
  WriteWholeFile(path_, counted + Bytes(Records(2, 2)) + torn);  // count still 2
  host_.Clear();

  ASSERT_TRUE(WriteBinaryTicks(path_, Records(10, 1), link_).ok());
  const std::string bytes = ReadWholeFile(path_);
  ASSERT_EQ(bytes.size(), 170u + 5 * 102);
  EXPECT_EQ(testing::Value(HeaderOf(bytes).recordCount), 5);
  EXPECT_EQ(bytes.substr(170), Bytes(Records(0, 4)) + Bytes(Records(10, 1)));
  ASSERT_EQ(Messages().size(), 2u);
  EXPECT_EQ(Messages()[0], msg::kTickRecoveredRecordsPrefix + std::string("2") +
                               msg::kTickRecoveredTornSep + "40" + msg::kTickBytesFileSep +
                               path_);
}

TEST_F(WriteBinaryTicksTest, TornRecordAloneIsOverwrittenWithAWarning) {
  ASSERT_TRUE(WriteBinaryTicks(path_, Records(0, 1), link_).ok());
  WriteWholeFile(path_, ReadWholeFile(path_) + std::string(101, '\x7f'));
  host_.Clear();
  ASSERT_TRUE(WriteBinaryTicks(path_, Records(1, 1), link_).ok());
  const std::string bytes = ReadWholeFile(path_);
  EXPECT_EQ(bytes.substr(170), Bytes(Records(0, 2)));
  EXPECT_EQ(testing::Value(HeaderOf(bytes).recordCount), 2);
  EXPECT_EQ(Messages()[0], msg::kTickRecoveredRecordsPrefix + std::string("0") +
                               msg::kTickRecoveredTornSep + "101" + msg::kTickBytesFileSep +
                               path_);
}

// The worked example of doc/tick_file_format.md, byte for byte.
TEST_F(WriteBinaryTicksTest, WorkedExampleOfTheFormatDocument) {
  std::remove(path_.c_str());
  now_100ns_ = int64_t{1754011805} * 10'000'000;
  ASSERT_TRUE(InitTickFile(path_, 2, link_));
  TickData tick;
  std::memset(&tick, 0, sizeof(tick));
  tick.t = 1754011800;
  tick.ms = 500;
  tick.lp = 3725.5;
  tick.op = 3700;
  tick.hp = 3730;
  tick.lop = 3690;
  tick.ap = 3712.5;
  tick.v = 0;
  tick.oi = 123456;
  tick.tv = 100;
  tick.tt = 3725500;
  tick.bp1 = 3725;
  tick.bv1 = 7;
  tick.ap1 = 3726;
  tick.av1 = 9;
  ASSERT_TRUE(WriteBinaryTicks(path_, {tick}, link_).ok());
  const char* const kHex =
      "563230323530385f5469636b44617461"  // 0000
      "00000000000000000000000000000000"  // 0010
      "00000000000000000000000000000000"  // 0020
      "00000000000000000000000000000000"  // 0030
      "72623235313000000000000000000000"  // 0040
      "00000000000000000000000000000000"  // 0050
      "00000000000000000000000000000000"  // 0060
      "00000000000000000000000000000000"  // 0070
      "00000000000000000000000000000000"  // 0080
      "00323032353038303100660000000100"  // 0090
      "00009d188c680000000098188c680000"  // 00a0
      "0000f40100000000001bad4000000000"  // 00b0
      "00e8ac40000000000024ad4000000000"  // 00c0
      "00d4ac40000000000001ad4000000000"  // 00d0
      "40e20100000000006400000000000000"  // 00e0
      "000000005e6c4c4100000000001aad40"  // 00f0
      "0700000000000000001cad4009000000";  // 0100
  std::string expected;
  const std::string digits = kHex;
  for (size_t i = 0; i + 1 < digits.size(); i += 2) {
    expected.push_back(static_cast<char>(std::stoi(digits.substr(i, 2), nullptr, 16)));
  }
  EXPECT_EQ(ReadWholeFile(path_), expected);
}

}  // namespace
}  // namespace torva
