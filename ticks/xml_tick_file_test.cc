/*
 * Runs the XML tick writer on real files from the fixture: two batches into one initialised
 * document, then a write to a path that cannot be opened. Both tests compare the exact messages as
 * well as the result, so a change to the wording order or an extra message fails them.
 */
#include "ticks/xml_tick_file.h"

#include <gtest/gtest.h>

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

class XmlTickFileTest : public testing::TickFixture {};

TEST_F(XmlTickFileTest, LinesWithCrLfThenTheClosingText) {
  std::string path;
  ASSERT_TRUE(BuildTickFilePath(data_path(), "rb2510", "20250801", 3, link_, &path).ok());
  ASSERT_TRUE(InitTickFile(path, 3, link_));
  ASSERT_TRUE(WriteXmlTicks(path, {MakeRecord(1), MakeRecord(2)}, link_).ok());
  // The second batch has to take the place of the closing text left by the first, which the
  // expected text below contains only once, at the very end.
  ASSERT_TRUE(WriteXmlTicks(path, {MakeRecord(3)}, link_).ok());
  CloseXmlTickFile(path, link_);
  EXPECT_EQ(ReadWholeFile(path),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<TickDataList>\n  " +
                TickToXml(MakeRecord(1)) + "\r\n  " + TickToXml(MakeRecord(2)) + "\r\n  " +
                TickToXml(MakeRecord(3)) + "\r\n</TickDataList>\r\n");
  // One message per batch with its own count, 2 and then 1; closing the file adds none.
  EXPECT_EQ(Messages(),
            (std::vector<std::string>{
                msg::kTickXmlWrittenPrefix + std::string("2") + msg::kTickWrittenFileSep + path,
                msg::kTickXmlWrittenPrefix + std::string("1") + msg::kTickWrittenFileSep + path}));
}

TEST_F(XmlTickFileTest, DocumentThatCannotBeOpenedIsAnError) {
  const std::string path = testing::JoinPath({data_path(), "none", "x.xml"});
  const Status status = WriteXmlTicks(path, {MakeRecord(1)}, link_);
  EXPECT_EQ(status.text(), msg::kTickXmlOpenFailedPrefix + path);
  // The message puts the write prefix in front of the status text, which already has the open
  // prefix.
  EXPECT_EQ(Messages(), std::vector<std::string>{msg::kTickXmlWriteFailedPrefix + status.text()});
}

}  // namespace
}  // namespace torva
