/*
 * Pins which names pass as file or directory names, with the GBK cases on both sides of the rule,
 * and how a refused name is worded.
 */
#include "core/instrument_id.h"

#include <gtest/gtest.h>

#include <string>

#include "core/messages.h"

namespace torva {
namespace {

TEST(InstrumentId, AcceptsOrdinaryIdentifiersAndGbkText) {
  for (const std::string id : {"rb2510", "ab_cd", "IF2509-C-4000", "SR601C5000", "a.b",
                               "\xB0\x5C" /* GBK character with trail byte 0x5C */}) {
    EXPECT_TRUE(IsSafeInstrumentId(id)) << id;
  }
}

TEST(InstrumentId, RefusesNamesThatLeaveOrBreakTheDirectory) {
  // Held as std::string, because the entry with an embedded zero byte needs its explicit length of
  // 3; from a plain literal it would shrink to "a" and be accepted.
  const std::string ids[] = {"",
                             ".",
                             "..",
                             "...",
                             " . ",
                             "../x",
                             "a/b",
                             "a\\b",
                             "C:x",
                             "a:",
                             std::string("a\0b", 3),
                             "a\nb",
                             "a\x1f",
                             "a\x7f",
                             "\\\\server",
                             "x\xB0/" /* a lead byte before '/', which is no trail byte */};
  for (const std::string& id : ids) {
    EXPECT_FALSE(IsSafeInstrumentId(id)) << id;
  }
}

TEST(InstrumentId, RefusalTextShowsControlCharactersAsQuestionMarks) {
  // Only the line feed is replaced; slash and dots stay readable.
  EXPECT_EQ(UnsafeInstrumentIdText("a\nb/.."),
            std::string(msg::kUnsafeFileNamePartPrefix) + "a?b/..");
}

}  // namespace
}  // namespace torva
