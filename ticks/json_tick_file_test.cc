/*
 * Compares whole JSON documents byte for byte after appends and a close, and checks the messages
 * and the failure to open. Each test starts from a document that SetUp has initialised.
 */
#include "ticks/json_tick_file.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/messages.h"
#include "ticks/testing/tick_fixtures.h"
#include "ticks/tick_file_init.h"
#include "ticks/tick_path.h"
#include "ticks/tick_text.h"

namespace torva {
namespace {

using testing::MakeRecord;
using testing::ReadWholeFile;

class JsonTickFileTest : public testing::TickFixture {
 protected:
  void SetUp() override {
    ASSERT_TRUE(BuildTickFilePath(data_path(), "rb2510", "20250801", 4, link_, &path_).ok());
    // WriteJsonTicks expects an initialised document, so this has to precede any append.
    ASSERT_TRUE(InitTickFile(path_, 4, link_));
  }
  std::string path_;
};

TEST_F(JsonTickFileTest, BatchesAreSeparatedByACommaAndTheCloseEndsTheArray) {
  const std::string x = TickToJson(MakeRecord(1));
  const std::string y = TickToJson(MakeRecord(2));
  const std::string z = TickToJson(MakeRecord(3));
  ASSERT_TRUE(WriteJsonTicks(path_, {MakeRecord(1), MakeRecord(2)}, link_).ok());
  // The array is already ended after the first batch, before any close step.
  EXPECT_EQ(ReadWholeFile(path_), "[\n  " + x + ",\r\n  " + y + "\r\n]\r\n");
  // The new batch takes the place of the closing text: the bracket after y gives way to a comma
  // and z.
  ASSERT_TRUE(WriteJsonTicks(path_, {MakeRecord(3)}, link_).ok());
  // The append left the document closed, so this must add no second bracket.
  CloseJsonTickFile(path_, link_);
  const std::string closed = ReadWholeFile(path_);
  EXPECT_EQ(closed, "[\n  " + x + ",\r\n  " + y + ",\r\n  " + z + "\r\n]\r\n");
  // Malformed text makes parse throw, which fails the test.
  const nlohmann::json parsed = nlohmann::json::parse(closed);
  ASSERT_EQ(parsed.size(), 3u);
  EXPECT_EQ(parsed[2]["tv"].get<uint64_t>(), testing::Value(MakeRecord(3).tv));
  EXPECT_EQ(Messages().back(),
            msg::kTickJsonWrittenPrefix + std::string("1") + msg::kTickWrittenFileSep + path_);
}

TEST_F(JsonTickFileTest, BatchOfThreeHasNothingAfterTheLastObject) {
  ASSERT_TRUE(WriteJsonTicks(path_, {MakeRecord(1), MakeRecord(2), MakeRecord(3)}, link_).ok());
  EXPECT_EQ(ReadWholeFile(path_), "[\n  " + TickToJson(MakeRecord(1)) + ",\r\n  " +
                                      TickToJson(MakeRecord(2)) + ",\r\n  " +
                                      TickToJson(MakeRecord(3)) + "\r\n]\r\n");
  EXPECT_EQ(Messages(), std::vector<std::string>{msg::kTickJsonWrittenPrefix + std::string("3") +
                                                 msg::kTickWrittenFileSep + path_});
}

TEST_F(JsonTickFileTest, DocumentThatCannotBeOpenedIsAnError) {
  // The directory does not exist, so the open fails.
  const std::string path = testing::JoinPath({data_path(), "none", "x.json"});
  const Status status = WriteJsonTicks(path, {MakeRecord(1)}, link_);
  EXPECT_EQ(status.text(), msg::kTickJsonOpenFailedPrefix + path);
  // The returned status holds the bare reason; only the host message puts the write-failed prefix
  // before it.
  EXPECT_EQ(Messages(), std::vector<std::string>{msg::kTickJsonWriteFailedPrefix + status.text()});
}

}  // namespace
}  // namespace torva
