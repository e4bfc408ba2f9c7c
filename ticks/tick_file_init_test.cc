/*
 * Checks what a tick file holds once it has been made ready, by comparing its raw bytes. Each test
 * builds a path, runs InitTickFile on it and reads the file back. Missing and empty files must
 * receive the initial content of their mode, while foreign content must survive untouched. The
 * fixture supplies the data directory, the clock and the host link whose messages are checked, so
 * success must be silent and failure must give its reason.
 */
#include "ticks/tick_file_init.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/messages.h"
#include "core/vendor_text.h"
#include "ticks/testing/tick_fixtures.h"
#include "ticks/tick_file_format.h"
#include "ticks/tick_path.h"

namespace torva {
namespace {

using testing::JoinPath;
using testing::ReadWholeFile;
using testing::WriteWholeFile;

class InitTickFileTest : public testing::TickFixture {
 protected:
  // The path of a file in a directory that exists.
  std::string Prepared(int32_t mode, const std::string& instrument, const std::string& day) {
    std::string path;
    // The ASSERT macros need a function returning void, so a failed build is only recorded here
    // and the path comes back empty.
    EXPECT_TRUE(BuildTickFilePath(data_path(), instrument, day, mode, link_, &path).ok());
    return path;
  }
  static TickFileHeader HeaderOf(const std::string& bytes) {
    TickFileHeader header;
    EXPECT_GE(bytes.size(), sizeof(header));
    std::memcpy(&header, bytes.data(), sizeof(header));
    return header;
  }
};

TEST_F(InitTickFileTest, NewBinaryFileIsExactlyTheHeader) {
  const std::string path = Prepared(2, "rb2510", "20250801");
  ASSERT_TRUE(InitTickFile(path, 2, link_));
  const std::string bytes = ReadWholeFile(path);
  ASSERT_EQ(bytes.size(), 170u);
  // The offsets below are written out instead of taken from the struct, so a shifted field shows
  // up. The four bytes at 158, recordCount, stay zero because a new file holds no records.
  std::string expected(170, '\0');
  std::memcpy(expected.data(), "V202508_TickData", 16);
  std::memcpy(expected.data() + 64, "rb2510", 6);
  std::memcpy(expected.data() + 145, "20250801", 8);
  const uint32_t record_size = 102;
  // The fixture's clock counts 100 ns units, 10,000,000 to a second, while the header stores
  // seconds.
  const int64_t write_time = now_100ns_ / 10'000'000;
  std::memcpy(expected.data() + 154, &record_size, 4);
  std::memcpy(expected.data() + 162, &write_time, 8);
  EXPECT_EQ(bytes, expected);
  EXPECT_TRUE(Messages().empty());
}

// An empty document is closed: it parses before its first batch.
TEST_F(InitTickFileTest, TextDocumentsStartWithTheirOpeningAndClosing) {
  const std::string xml = Prepared(3, "rb2510", "20250801");
  const std::string json = Prepared(4, "rb2510", "20250801");
  ASSERT_TRUE(InitTickFile(xml, 3, link_));
  ASSERT_TRUE(InitTickFile(json, 4, link_));
  // Spelled out instead of using the format constants, so a change to those constants fails here.
  EXPECT_EQ(ReadWholeFile(xml),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<TickDataList>\n</TickDataList>\r\n");
  EXPECT_EQ(ReadWholeFile(json), "[\n\r\n]\r\n");
}

TEST_F(InitTickFileTest, HeaderTakesInstrumentAndDayFromTheNameSplitAtTheLastUnderscore) {
  // The file is named ab_cd_20250801.tick. A split at the first underscore would give "ab" and
  // "cd_20250801".
  const std::string path = Prepared(2, "ab_cd", "20250801");
  ASSERT_TRUE(InitTickFile(path, 2, link_));
  const TickFileHeader header = HeaderOf(ReadWholeFile(path));
  EXPECT_EQ(VendorText(header.instrumentID, FieldEnd::kWhole), "ab_cd");
  EXPECT_EQ(VendorText(header.tradingDay, FieldEnd::kWhole), "20250801");
}

TEST_F(InitTickFileTest, LongInstrumentAndTradingDayAreCut) {
  // The file name keeps all 90 and 10 characters; only the header fields cut them, to 80 and 8.
  const std::string instrument(90, 'i');
  const std::string path = Prepared(2, instrument, "2025080199");
  ASSERT_TRUE(InitTickFile(path, 2, link_));
  const TickFileHeader header = HeaderOf(ReadWholeFile(path));
  EXPECT_EQ(VendorText(header.instrumentID, FieldEnd::kWhole), std::string(80, 'i'));
  EXPECT_EQ(VendorText(header.tradingDay, FieldEnd::kWhole), "20250801");
}

TEST_F(InitTickFileTest, EmptyFileIsInitialisedAndAFileWithContentIsLeftAlone) {
  const std::string empty = Prepared(4, "rb2510", "20250801");
  WriteWholeFile(empty, "");
  ASSERT_TRUE(InitTickFile(empty, 4, link_));
  EXPECT_EQ(ReadWholeFile(empty), "[\n\r\n]\r\n");

  const std::string short_binary = Prepared(2, "rb2510", "20250801");
  // These 12 bytes are shorter than a header but differ from the file tag at the first byte, so
  // they don't pass for a header cut short and are not rewritten.
  WriteWholeFile(short_binary, "not a header");
  ASSERT_TRUE(InitTickFile(short_binary, 2, link_));
  EXPECT_EQ(ReadWholeFile(short_binary), "not a header");
  EXPECT_TRUE(Messages().empty());
}

TEST_F(InitTickFileTest, FileThatCannotBeCreatedIsReported) {
  // Joined by hand because Prepared would make the directory. With the directory absent both opens
  // fail and the file doesn't exist, which leads to the create error and not the open error.
  const std::string path = JoinPath({data_path(), "missing-directory", "rb2510_20250801.tick"});
  EXPECT_FALSE(InitTickFile(path, 2, link_));
  EXPECT_EQ(Messages(), std::vector<std::string>{std::string(msg::kTickFileInitFailedPrefix) +
                                                 msg::kTickFileCreateFailedPrefix + path});
}

}  // namespace
}  // namespace torva
