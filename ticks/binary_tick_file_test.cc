/*
 * Drives WriteBinaryTicks against real files and checks the resulting bytes, the returned status
 * and the messages the host received. Each test starts from the initialised binary file its
 * fixture made, often rewrites that file to imitate a crash or damage, then appends a small batch
 * and compares the whole result. The expected sizes come from the layout: 170 bytes of header plus
 * 102 per record. Tests that compare messages after such a setup first clear the host's log, so
 * that only the append under test is judged.
 */
#include "ticks/binary_tick_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/messages.h"
#include "core/testing/faulty_file_system.h"
#include "ticks/testing/tick_fixtures.h"
#include "ticks/tick_file_format.h"
#include "ticks/tick_file_init.h"
#include "ticks/tick_path.h"

namespace torva {
namespace {

using testing::MakeRecord;
using testing::ReadWholeFile;
using testing::WriteWholeFile;

// Builds `count` records numbered from `first`. The tests rely on a number giving the same bytes
// each time: Records(0, 4) has to equal what Records(0, 2) and Records(2, 2) put into the file one
// after the other.
std::vector<TickData> Records(int64_t first, int64_t count) {
  std::vector<TickData> records;
  for (int64_t i = 0; i < count; ++i) records.push_back(MakeRecord(first + i));
  return records;
}

// The records as they lie in memory, which is also how Append hands them to WriteAt, so a
// comparison covers every byte of a record and not just its fields.
std::string Bytes(const std::vector<TickData>& records) {
  return std::string(reinterpret_cast<const char*>(records.data()),
                     records.size() * sizeof(TickData));
}

// `bytes` must hold at least a whole header, since the copy does not check the length. Tests that
// doubt the size assert it first.
TickFileHeader HeaderOf(const std::string& bytes) {
  TickFileHeader header;
  std::memcpy(&header, bytes.data(), sizeof(header));
  return header;
}

class WriteBinaryTicksTest : public testing::TickFixture {
 protected:
  void SetUp() override {
    // The path comes first because InitTickFile needs it; mode 2 is the binary format. A failed
    // assertion here keeps the test body from running against a file that was never set up.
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
  // Moves the fixture's clock, so the second append must store a writeTime exactly 5 above the
  // first; a header left over from the first append would show up.
  AdvanceSeconds(5);
  ASSERT_TRUE(WriteBinaryTicks(path_, second, link_).ok());

  const std::string bytes = ReadWholeFile(path_);
  // 170 + 5 * 102 = 680: the second batch starts at 170 + 3 * 102 = 476, directly behind the
  // first, with no gap or overlap.
  ASSERT_EQ(bytes.size(), 680u);
  const TickFileHeader header = HeaderOf(bytes);
  EXPECT_EQ(testing::Value(header.recordCount), 5);
  EXPECT_EQ(testing::Value(header.recordSize), 102u);
  EXPECT_EQ(testing::Value(header.writeTime), first_write + 5);
  EXPECT_EQ(bytes.substr(170), Bytes(first) + Bytes(second));
  // Exactly two messages: a cleanly counted file must produce no recovery or repair warning on the
  // second append.
  EXPECT_EQ(Messages(),
            (std::vector<std::string>{
                msg::kTickBinaryWrittenPrefix + std::string("3") + msg::kTickWrittenFileSep + path_,
                msg::kTickBinaryWrittenPrefix + std::string("2") + msg::kTickWrittenFileSep +
                    path_}));
}

// Whatever a foreign or damaged header holds, the batch is stored: the file is kept
// under a name of its own, never touched, and a new file takes the ticks.
TEST_F(WriteBinaryTicksTest, ForeignHeadersAreKeptAsideAndANewFileTakesTheTicks) {
  std::string foreign_size = ReadWholeFile(path_);
  const uint32_t size = 64;
  std::memcpy(foreign_size.data() + 154, &size, 4);
  // The record size is a little-endian 32-bit number at offset 154, so 64 is one nonzero byte
  // followed by three zeros. Replacing that first byte alone makes the size 1 or 0.
  std::string size_one = foreign_size;
  size_one[154] = 1;
  std::string size_zero = foreign_size;
  size_zero[154] = 0;
  // Two records follow the wrong tag, so the comparison with the kept file also proves that data
  // behind a foreign header survives.
  std::string foreign_tag = ReadWholeFile(path_) + Bytes(Records(0, 2));
  foreign_tag[3] = 'X';
  struct Case {
    std::string content;
    std::string reason;
  };
  const auto size_reason = [](const char* value) {
    return msg::kTickRecordSizeMismatchPrefix + std::string(value) +
           msg::kTickRecordSizeMismatchVs + "102";
  };
  const Case cases[] = {
      {foreign_size, size_reason("64")},
      {size_zero, size_reason("0")},
      {size_one, size_reason("1")},
      {foreign_tag, msg::kTickFileTagMismatch},
      {"short but not empty", msg::kTickHeaderReadFailed},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    host_.Clear();
    WriteWholeFile(path_, c.content);
    // The earlier damaged files stay in place from pass to pass, which makes SetAside move on to
    // the next number each time. Success is expected although the first Append inside fails as
    // corrupt, because StartOver repeats it on the new file.
    ASSERT_TRUE(WriteBinaryTicks(path_, Records(5, 2), link_).ok());
    // The first keeps ".damaged", later ones the next free number.
    const std::string kept = path_ + ".damaged" + (index++ == 0 ? "" : std::to_string(index));
    EXPECT_EQ(ReadWholeFile(kept), c.content);
    const std::string bytes = ReadWholeFile(path_);
    ASSERT_EQ(bytes.size(), 170u + 2 * 102);
    EXPECT_EQ(testing::Value(HeaderOf(bytes).recordCount), 2);
    EXPECT_EQ(bytes.substr(170), Bytes(Records(5, 2)));
    EXPECT_EQ(Messages(), (std::vector<std::string>{
                              msg::kTickSetAsidePrefix + c.reason + msg::kTickSetAsideKeptSep +
                                  kept + msg::kTickSetAsideNewSep + path_,
                              msg::kTickBinaryWrittenPrefix + std::string("2") +
                                  msg::kTickWrittenFileSep + path_}));
  }
}

// When the damaged file cannot be renamed (every name beside it taken, or the system
// refuses, as Windows does while another program holds it without delete sharing), it
// stays where it is and the append fails: the caller keeps the batch.
TEST_F(WriteBinaryTicksTest, DamagedFileThatCannotBeRenamedFailsTheAppend) {
  const std::string reason = msg::kTickSetAsideFailedPrefix +
                             std::string(msg::kTickHeaderReadFailed) + msg::kTickSetAsideFailedSep +
                             path_;
  {
    // The refused rename leaves ".damaged" free, which tells SetAside that the rename itself
    // failed rather than that the name was taken meanwhile, so it gives up at once instead of
    // trying the other names.
    testing::FaultyFileSystem files;
    testing::FaultRule refused;
    refused.call = testing::FileCall::kRename;
    refused.fault = testing::Fault::kSharingViolation;
    files.AddRule(refused);
    WriteWholeFile(path_, "short");
    host_.Clear();
    EXPECT_EQ(WriteBinaryTicks(path_, Records(0, 1), link_, nullptr, files).text(), reason);
    EXPECT_EQ(ReadWholeFile(path_), "short");
    EXPECT_FALSE(testing::FileExists(path_ + ".damaged"));
    EXPECT_EQ(Messages(), std::vector<std::string>{msg::kTickBinaryWriteFailedPrefix + reason});
  }
  // Takes all the names SetAside may try, from ".damaged" to ".damaged100". The file at path_ is
  // still the short one written above, so this half depends on the first having left it untouched.
  for (int i = 1; i <= 100; ++i) {
    WriteWholeFile(path_ + ".damaged" + (i == 1 ? "" : std::to_string(i)), "taken");
  }
  host_.Clear();
  EXPECT_EQ(WriteBinaryTicks(path_, Records(0, 1), link_).text(), reason);
  EXPECT_EQ(ReadWholeFile(path_), "short");
  EXPECT_EQ(ReadWholeFile(path_ + ".damaged100"), "taken");
  EXPECT_EQ(Messages(), std::vector<std::string>{msg::kTickBinaryWriteFailedPrefix + reason});
}

// A header that counts more records than the file holds (a power loss between the
// records and the header) or a negative count: the count becomes the whole records
// present before the batch is appended behind them, and nothing wraps.
TEST_F(WriteBinaryTicksTest, CountBeyondTheRecordsIsRepairedBeforeTheAppend) {
  // `count` is what the header claims, `present` the whole records really there, `torn` the extra
  // bytes behind them. For {4, 3, 50} the file has 170 + 306 + 50 = 526 bytes: three whole
  // records, so the count drops from 4 to 3 and the new record goes to offset 476, over the torn
  // bytes.
  struct Case {
    int32_t count;
    int present;
    size_t torn;
  } cases[] = {{10, 3, 0}, {INT32_MAX, 2, 0}, {INT32_MAX, 0, 0},
               {-5, 2, 0}, {INT32_MIN, 1, 0}, {4, 3, 50}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    // Starts over with a file that holds just a header; records from the previous case would
    // otherwise be counted as present.
    std::remove(path_.c_str());
    ASSERT_TRUE(InitTickFile(path_, 2, link_));
    std::string bytes =
        ReadWholeFile(path_) + Bytes(Records(0, c.present)) + std::string(c.torn, 'x');
    // recordCount occupies the four bytes at offset 158, right behind recordSize.
    std::memcpy(bytes.data() + 158, &c.count, 4);
    WriteWholeFile(path_, bytes);
    host_.Clear();
    ASSERT_TRUE(WriteBinaryTicks(path_, Records(20, 1), link_).ok());
    const std::string after = ReadWholeFile(path_);
    ASSERT_EQ(after.size(), 170u + (c.present + 1) * 102u);
    EXPECT_EQ(testing::Value(HeaderOf(after).recordCount), c.present + 1);
    EXPECT_EQ(after.substr(170), Bytes(Records(0, c.present)) + Bytes(Records(20, 1)));
    // At least two, not exactly two: the case with torn bytes adds a recovery warning between the
    // repair message and the final success message.
    ASSERT_GE(Messages().size(), 2u);
    EXPECT_EQ(Messages()[0], msg::kTickCountRepairedPrefix + std::to_string(c.count) +
                                 msg::kTickCountRepairedToSep + std::to_string(c.present) +
                                 msg::kTickWrittenFileSep + path_);
  }
}

// A failed open is an I/O error and not corruption, so WriteBinaryTicks does not start over, and
// no file appears at the path.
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
  // 170 + 4 * 102 + 40 = 618 bytes. Four whole records fit, two more than the count, so two are
  // adopted, 40 bytes are torn, and the batch goes to offset 578.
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

// 101 bytes is the longest possible torn tail, one short of a record. A batch of a single record
// still covers it, which is why the append needs no truncation.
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
  // The clock counts in units of 100 ns. 1754011805 seconds is 0x688c189d, found in the expected
  // header as 9d188c68 from offset 0xa2.
  now_100ns_ = int64_t{1754011805} * 10'000'000;
  ASSERT_TRUE(InitTickFile(path_, 2, link_));
  TickData tick;
  // Clears every byte, so that fields not set below have known contents in the byte-for-byte
  // comparison.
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
  // 17 rows of 16 bytes make 272, which is 170 + 102. The record therefore begins inside a row, at
  // offset 0xaa, with t as 98188c68 and then ms as f4010000, which is 500.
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
  // Turns each pair of digits into one byte. Appending byte by byte keeps the many zero bytes, at
  // which a C string would end.
  for (size_t i = 0; i + 1 < digits.size(); i += 2) {
    expected.push_back(static_cast<char>(std::stoi(digits.substr(i, 2), nullptr, 16)));
  }
  EXPECT_EQ(ReadWholeFile(path_), expected);
}

}  // namespace
}  // namespace torva
