/*
 * Pins the encodings from three sides: fixed pairs checked in both directions, random byte strings
 * taken there and back, and spellings the decoders must refuse.
 */
#include "bus/wire_format.h"

#include <gtest/gtest.h>

#include <random>

namespace torva::bus {
namespace {

TEST(WireFormatTest, SubjectTokensAreSafeAndReversible) {
  const struct {
    std::string instrument;
    std::string token;
  } cases[] = {
      {"rb2605", "rb2605"},
      {"IF2603-C-4000", "IF2603-C-4000"},
      {"ab_cd", "ab_cd"},
      {"SR605.C", "SR605%2EC"},
      {"a*b>c", "a%2Ab%3Ec"},
      {"a b\tc", "a%20b%09c"},
      {"100%", "100%25"},
      {"\xB2\xE2", "%B2%E2"},  // GBK bytes
      {"", "%"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SubjectToken(c.instrument), c.token) << c.instrument;
    EXPECT_EQ(InstrumentOfToken(c.token), c.instrument) << c.token;
  }
  EXPECT_EQ(TickSubject("SR605.C"), "torva.tick.SR605%2EC");
  EXPECT_EQ(BarSubject("min1", "rb2605"), "torva.bar.min1.rb2605");
}

TEST(WireFormatTest, EveryByteStringSurvivesBothEncodings) {
  // The fixed seed repeats the same strings on every run; lengths run from 0 to 11, so the empty
  // string can come up too.
  std::mt19937 random(17);
  for (int round = 0; round < 2000; ++round) {
    std::string raw(random() % 12, '\0');
    for (char& c : raw) c = static_cast<char>(random() & 0xFF);
    const std::string token = SubjectToken(raw);
    EXPECT_EQ(token.find_first_of(".*> \t\r\n"), std::string::npos);
    EXPECT_FALSE(token.empty());
    EXPECT_EQ(InstrumentOfToken(token), raw);
    const std::string header = EncodeHeaderValue(raw);
    for (unsigned char c : header) EXPECT_TRUE(c >= 0x21 && c <= 0x7E) << header;
    EXPECT_EQ(DecodeHeaderValue(header), raw);
  }
}

TEST(WireFormatTest, MalformedEscapesAreRefused) {
  // "%41" has valid digits but escapes 'A', which stays plain; "a b" fails the other way, with a
  // blank left unescaped.
  for (const char* text : {"%", "%4", "%4g", "%41", "a%2", "%zz", "a b"}) {
    EXPECT_FALSE(DecodeHeaderValue(text).has_value()) << text;
  }
  // Bytes kept as they are must not come escaped, nor escaped bytes plain.
  for (const char* token : {"%61bc", "a.b", "", "%2e"}) {
    // The empty token is refused because an empty instrument is written "%", and "%2e" because its
    // hex digit is lower case.
    EXPECT_FALSE(InstrumentOfToken(token).has_value()) << token;
  }
}

}  // namespace
}  // namespace torva::bus
