// How the XML and JSON documents stay well-formed: reopening after a close, repairs of
// unfinished tails left by a crash, and closing once.
#include "ticks/tick_document.h"

#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/messages.h"
#include "ticks/json_tick_file.h"
#include "ticks/testing/tick_fixtures.h"
#include "ticks/tick_file_format.h"
#include "ticks/tick_text.h"
#include "ticks/xml_tick_file.h"

namespace torva {
namespace {

using testing::MakeRecord;
using testing::ReadWholeFile;
using testing::WriteWholeFile;

// The format constants are string_views. These std::string copies let the case table join them
// with +.
const std::string kProlog(tick_file::kXmlProlog);
const std::string kXmlEnd(tick_file::kXmlClosing);
const std::string kJsonEnd(tick_file::kJsonClosing);

// One tick as the XML document holds it: indent, element, CR LF. Expected and written text come
// from separate MakeRecord calls, so equal seeds must give equal records.
std::string Line(int64_t seed) { return "  " + TickToXml(MakeRecord(seed)) + "\r\n"; }
// Bare, without indent or separator: the first object in a document takes only the indent, a later
// one also the separator before it, so each case spells these out.
std::string Object(int64_t seed) { return TickToJson(MakeRecord(seed)); }
// A repair overwrites a torn tail with spaces instead of cutting the file, so expected texts hold
// one blank for each torn byte.
std::string Blanks(size_t n) { return std::string(n, ' '); }

bool XmlIsWellFormed(const std::string& text) {
  tinyxml2::XMLDocument document;
  return document.Parse(text.data(), text.size()) == tinyxml2::XML_SUCCESS;
}
// JSON allows whitespace between tokens, which is why blanked tails still pass. accept answers
// with a bool and does not throw on broken text.
bool JsonIsWellFormed(const std::string& text) {
  return nlohmann::json::accept(text);
}

struct Case {
  const char* name;
  TickDocumentForm form;
  std::string before;
  int64_t append_seed;  // -1: close instead of appending
  // The whole file after a close. After an append it stops before the closing text, which the loop
  // adds.
  std::string after;
  size_t blanked;  // bytes reported as blanked out
};

class TickDocumentTest : public testing::TickFixture {};

TEST_F(TickDocumentTest, AppendsAndClosesKeepEveryDocumentWellFormed) {
  const std::string torn_line = Line(2).substr(0, 30);
  // The tear starts at the separator: 3 bytes of separator, 2 of indent and 12 of the object make
  // 17. All 17 are blanked, so the next append must write a separator of its own.
  const std::string torn_object = ",\r\n  " + Object(2).substr(0, 12);
  // The blanked counts follow from the torn text. In "json torn first object" the tail is two
  // spaces plus {"t":1, 2 + 6 = 8 bytes. Only the opening stays in front of the blanks, so the
  // next object gets an indent and no separator. "json torn closing" has 3 of the 5 closing bytes:
  // they are blanked and a full closing follows.
  const Case cases[] = {
      {"xml first line", TickDocumentForm::kXml, kProlog, 1, kProlog + Line(1), 0},
      {"xml reopened after close", TickDocumentForm::kXml, kProlog + Line(1) + kXmlEnd, 2,
       kProlog + Line(1) + Line(2), 0},
      {"xml torn line", TickDocumentForm::kXml, kProlog + Line(1) + torn_line, 3,
       kProlog + Line(1) + Blanks(30) + Line(3), 30},
      {"xml close", TickDocumentForm::kXml, kProlog + Line(1), -1, kProlog + Line(1) + kXmlEnd,
       0},
      {"xml closed once", TickDocumentForm::kXml, kProlog + Line(1) + kXmlEnd, -1,
       kProlog + Line(1) + kXmlEnd, 0},
      {"xml torn closing", TickDocumentForm::kXml, kProlog + Line(1) + kXmlEnd.substr(0, 8), -1,
       kProlog + Line(1) + Blanks(8) + kXmlEnd, 8},
      {"xml blanks already in place", TickDocumentForm::kXml, kProlog + Line(1) + Blanks(5), 2,
       kProlog + Line(1) + Blanks(5) + Line(2), 0},
      {"json first object", TickDocumentForm::kJson, "[\n", 1, "[\n  " + Object(1), 0},
      {"json later batch", TickDocumentForm::kJson, "[\n  " + Object(1), 2,
       "[\n  " + Object(1) + ",\r\n  " + Object(2), 0},
      {"json reopened after close", TickDocumentForm::kJson, "[\n  " + Object(1) + kJsonEnd, 2,
       "[\n  " + Object(1) + ",\r\n  " + Object(2), 0},
      {"json empty document reopened", TickDocumentForm::kJson, "[\n" + kJsonEnd, 1,
       "[\n  " + Object(1), 0},
      {"json torn object", TickDocumentForm::kJson, "[\n  " + Object(1) + torn_object, 3,
       "[\n  " + Object(1) + Blanks(torn_object.size()) + ",\r\n  " + Object(3),
       torn_object.size()},
      {"json torn first object", TickDocumentForm::kJson, "[\n  {\"t\":1", 3,
       "[\n" + Blanks(8) + "  " + Object(3), 8},
      {"json close", TickDocumentForm::kJson, "[\n  " + Object(1), -1,
       "[\n  " + Object(1) + kJsonEnd, 0},
      {"json closed once", TickDocumentForm::kJson, "[\n  " + Object(1) + kJsonEnd, -1,
       "[\n  " + Object(1) + kJsonEnd, 0},
      {"json torn closing", TickDocumentForm::kJson, "[\n  " + Object(1) + "\r\n]", -1,
       "[\n  " + Object(1) + Blanks(3) + kJsonEnd, 3},
      // A first write that failed leaves an empty file or a cut-short start: the close
      // gives it the whole start, never a closing text of its own.
      {"xml empty close", TickDocumentForm::kXml, "", -1, kProlog + kXmlEnd, 0},
      {"xml cut-short prolog close", TickDocumentForm::kXml, kProlog.substr(0, 20), -1,
       kProlog + kXmlEnd, 0},
      // A torn first object blanked by a close is no object: no separator goes before
      // the next one.
      {"json blanked first object reopened", TickDocumentForm::kJson,
       "[\n" + Blanks(8) + kJsonEnd, 3, "[\n" + Blanks(8) + "  " + Object(3), 0},
      {"json empty close", TickDocumentForm::kJson, "", -1, "[\n" + kJsonEnd, 0},
      {"json cut-short opening close", TickDocumentForm::kJson, "[", -1, "[\n" + kJsonEnd, 0},
  };
  const std::string path = testing::JoinPath({data_path(), "document"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Messages from earlier cases must go, as every case uses the same path. Two cases blank 8
    // bytes, so the first one's message would otherwise satisfy the check of the second.
    host_.Clear();
    WriteWholeFile(path, c.before);
    const bool xml = c.form == TickDocumentForm::kXml;
    if (c.append_seed < 0) {
      CloseTickDocument(path, c.form, link_);
    } else {
      const std::vector<TickData> batch{MakeRecord(c.append_seed)};
      ASSERT_TRUE((xml ? WriteXmlTicks(path, batch, link_) : WriteJsonTicks(path, batch, link_))
                      .ok());
    }
    // An append leaves the document closed behind its batch.
    const std::string closing(c.append_seed < 0 ? "" : xml ? kXmlEnd : kJsonEnd);
    const std::string after = ReadWholeFile(path);
    EXPECT_EQ(after, c.after + closing);
    // Built for a count of 0 too: an untouched document must not report a repair of 0 bytes.
    const std::string repair = msg::kTickDocumentRepairedPrefix + std::to_string(c.blanked) +
                               msg::kTickBytesFileSep + path;
    EXPECT_EQ(HasMessage(repair), c.blanked > 0);
    // Closed, every document is well-formed.
    CloseTickDocument(path, c.form, link_);
    const std::string closed = ReadWholeFile(path);
    EXPECT_TRUE(xml ? XmlIsWellFormed(closed) : JsonIsWellFormed(closed)) << closed;
  }
}

// Closing must not create the file: an absent document has no batch to close behind, and its
// absence is no error to report.
TEST_F(TickDocumentTest, MissingDocumentIsPassedOverSilently) {
  const std::string path = testing::JoinPath({data_path(), "absent.xml"});
  CloseTickDocument(path, TickDocumentForm::kXml, link_);
  EXPECT_FALSE(testing::FileExists(path));
  EXPECT_TRUE(Messages().empty());
}

}  // namespace
}  // namespace torva
