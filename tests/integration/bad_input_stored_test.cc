// Bad input to the slots that read stored data (18 GetTicks, 19 GetKlines, 20
// GetTickToKlines) of the service object from CreateMdClass: null and empty texts, texts
// of 63, 64, 259, 260 and 4096 bytes, identifiers that would leave the data directory,
// extreme counts, null out-pointers, unknown periods, and a directory where a file is
// expected. Each case gives its documented result and messages; the fixture's sandbox
// check shows nothing written outside the data directory.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "core/host_memory.h"
#include "core/messages.h"
#include "tests/integration/bad_input_batch_fixture.h"
#include "core/instrument_id.h"
#include "ticks/testing/tick_fixtures.h"

namespace torva::testing {
namespace {

namespace fs = std::filesystem;

// The expected counts rest on three stored ticks for kInstrument on kDay. A max of zero or less
// sets no limit, so INT32_MIN and -1 both give 3, as does INT32_MAX, while 1 cuts the result to
// one tick.
TEST_F(BadBatchInputTest, GetTicks) {
  // The closure copies the pointers, not the texts behind them, so a string passed through c_str()
  // must outlive the RunCases call.
  const auto get = [&](const char* instrument, const char* day, int32_t max) {
    return Owning<TickData>(
        [=, this](TickData** out) { return service_->GetTicks(instrument, day, max, out); },
        kTickSentinel);
  };
  // The null-out case calls the slot directly, because the get helper always supplies an
  // out-pointer of its own.
  std::vector<SlotCase> cases = {
      {"null instrument", get(nullptr, kDay, 0), 0, {msg::kGetTicksArgsInvalid}},
      {"empty instrument", get("", kDay, 0), 0, {msg::kGetTicksArgsInvalid}},
      {"null day", get(kInstrument, nullptr, 0), 0, {msg::kGetTicksArgsInvalid}},
      {"empty day", get(kInstrument, "", 0), 0, {msg::kGetTicksArgsInvalid}},
      {"null out",
       [&] { return service_->GetTicks(kInstrument, kDay, 0, nullptr); },
       0,
       {msg::kBatchResultPointerNull}},
      {"max INT32_MIN", get(kInstrument, kDay, INT32_MIN), 3, {TicksRead(3)}},
      {"max -1", get(kInstrument, kDay, -1), 3, {TicksRead(3)}},
      {"max INT32_MAX", get(kInstrument, kDay, INT32_MAX), 3, {TicksRead(3)}},
      {"max 1", get(kInstrument, kDay, 1), 1, {TicksRead(1)}},
  };
  std::vector<std::string> ids = UnsafeIds();
  // Each unsafe text is tried once as instrument and once as day, with the other argument valid,
  // so a refusal can only come from the text under test.
  for (const std::string& id : ids) {
    cases.push_back({"unsafe instrument " + id, get(id.c_str(), kDay, 0), 0, {Refused(id)}});
    cases.push_back({"unsafe day " + id, get(kInstrument, id.c_str(), 0), 0, {Refused(id)}});
  }
  // Long identifiers: the directory is made while its name fits the file system; a path
  // beyond 259 bytes is refused.
  std::vector<std::string> longs = {Text(63), Text(64), Text(259), Text(260), Text(4096)};
  // The id enters the path twice, as directory and in the file name. An id of 259 therefore passes
  // the limit whatever the data directory is, while 64 gives 128 characters plus the rest, so its
  // outcome depends on how long that directory is.
  for (const std::string& id : longs) {
    const std::string dir = DataPath({"TickBinary", id});  // never created by a read
    const std::string file = dir + platform::PathSeparator() + id + "_" + kDay + ".tick";
    std::vector<std::string> expected;
    // A full path of exactly 259 bytes still goes on to the open; 260 is the first size refused.
    if (file.size() > 259) {
      expected = {msg::kTickPathBuildFailedPrefix + (msg::kTickPathTooLongPrefix + file)};
    } else {
      // The path passes the length check, but no such directory exists, so the open itself fails.
      expected = {msg::kGetTicksOpenFailedPrefix + file};
    }
    cases.push_back(
        {"instrument of " + std::to_string(id.size()), get(id.c_str(), kDay, 0), 0, expected});
  }
  // Must stay in this scope, since the closures still point into ids and longs.
  RunCases(cases);
}

TEST_F(BadBatchInputTest, GetTicksFromADirectory) {
  // The last component carries the exact name of the tick file but is itself a directory, so the
  // path exists and yet must fail like a missing file.
  fs::create_directories(
      DataPath({"TickBinary", "dirfile", std::string("dirfile_") + kDay + ".tick"}));
  // The message list is compared as a whole below, so nothing recorded earlier may remain in it.
  host_.Clear();
  // Starting from a sentinel shows that the call itself wrote the nullptr.
  TickData* out = kTickSentinel;
  EXPECT_EQ(service_->GetTicks("dirfile", kDay, 0, &out), 0);
  EXPECT_EQ(out, nullptr);
  const std::string file =
      DataPath({"TickBinary", "dirfile", std::string("dirfile_") + kDay + ".tick"});
  // A directory is never opened as a file.
  EXPECT_EQ(Messages(), std::vector<std::string>{msg::kGetTicksOpenFailedPrefix + file});
}

// Unlike in GetTicks, the day is optional here: null or empty selects all three stored bars.
// Instrument and period stay mandatory.
TEST_F(BadBatchInputTest, GetKlines) {
  const auto get = [&](const char* instrument, const char* day, const char* period, int32_t max) {
    return Owning<KlineData>(
        [=, this](KlineData** out) {
          return service_->GetKlines(instrument, day, period, max, out);
        },
        kKlineSentinel);
  };
  // Held as std::string so that the cases can append a literal with +.
  const std::string unsupported = msg::kGetKlinesPeriodUnsupportedPrefix;
  const std::string p4096 = Text(4096, 'm');
  // The same oversized day fails in two ways: min1 opens its file and finds no bar of that day,
  // while sec5 puts the day into the file name and fails at the open.
  const std::string d4096 = Text(4096, '2');
  const std::string sec5_4096 =
      DataPath({"KLineBinary", "sec5", std::string(kInstrument) + "_" + d4096 + ".sec5"});
  // Period names must match exactly: MIN1 and a leading space are refused, yet KLineM1 is accepted
  // and reads the same three bars as min1.
  std::vector<SlotCase> cases = {
      {"null instrument", get(nullptr, kDay, "min1", 0), 0, {msg::kGetKlinesArgsEmpty}},
      {"empty instrument", get("", kDay, "min1", 0), 0, {msg::kGetKlinesArgsEmpty}},
      {"null period", get(kInstrument, kDay, nullptr, 0), 0, {msg::kGetKlinesArgsEmpty}},
      {"empty period", get(kInstrument, kDay, "", 0), 0, {msg::kGetKlinesArgsEmpty}},
      {"null out",
       [&] { return service_->GetKlines(kInstrument, nullptr, "min1", 0, nullptr); },
       0,
       {msg::kBatchResultPointerNull}},
      {"period min2", get(kInstrument, kDay, "min2", 0), 0, {unsupported + "min2"}},
      {"period MIN1", get(kInstrument, kDay, "MIN1", 0), 0, {unsupported + "MIN1"}},
      {"period ' min1'", get(kInstrument, kDay, " min1", 0), 0, {unsupported + " min1"}},
      {"period of 4096", get(kInstrument, kDay, p4096.c_str(), 0), 0, {unsupported + p4096}},
      {"null day: all", get(kInstrument, nullptr, "min1", 0), 3, {BarsRead(3)}},
      {"empty day: all", get(kInstrument, "", "KLineM1", 0), 3, {BarsRead(3)}},
      {"max INT32_MIN", get(kInstrument, kDay, "min1", INT32_MIN), 3, {BarsRead(3)}},
      {"max -1", get(kInstrument, kDay, "min1", -1), 3, {BarsRead(3)}},
      {"max INT32_MAX", get(kInstrument, kDay, "min1", INT32_MAX), 3, {BarsRead(3)}},
      {"max 2", get(kInstrument, kDay, "min1", 2), 2, {BarsRead(2)}},
      {"day of 4096 for min1",
       get(kInstrument, d4096.c_str(), "min1", 0),
       0,
       {msg::kGetKlinesNoMatch}},
      {"day of 4096 for sec5",
       get(kInstrument, d4096.c_str(), "sec5", 0),
       0,
       {msg::kGetKlinesOpenFailedPrefix + sec5_4096}},
  };
  // Long identifiers name a file that cannot be opened (or made: no bar is written here).
  const std::vector<std::string> longs = {Text(63), Text(64), Text(259), Text(260), Text(4096)};
  // The path holds the id once and GetKlines has no separate message for a long path, so all five
  // lengths end in the same open failure.
  for (const std::string& id : longs) {
    cases.push_back(
        {"instrument of " + std::to_string(id.size()),
         get(id.c_str(), kDay, "min1", 0),
         0,
         {msg::kGetKlinesOpenFailedPrefix + DataPath({"KLineBinary", "min1", id + ".min1"})}});
  }
  const std::vector<std::string> ids = UnsafeIds();
  for (const std::string& id : ids) {
    cases.push_back({"unsafe instrument " + id,
                     get(id.c_str(), kDay, "min1", 0),
                     0,
                     {UnsafeInstrumentIdText(id)}});
    // The day is tried with sec5 because that file name contains it; a min1 file is named by the
    // instrument alone.
    cases.push_back({"unsafe day " + id,
                     get(kInstrument, id.c_str(), "sec5", 0),
                     0,
                     {UnsafeInstrumentIdText(id)}});
  }
  RunCases(cases);
}

TEST_F(BadBatchInputTest, GetKlinesFromADirectory) {
  // A directory takes the place of the bar file, and the null day below keeps the day filter out
  // of the outcome.
  fs::create_directories(DataPath({"KLineBinary", "min1", "dirfile.min1"}));
  host_.Clear();
  KlineData* out = kKlineSentinel;
  EXPECT_EQ(service_->GetKlines("dirfile", nullptr, "min1", 0, &out), 0);
  EXPECT_EQ(out, nullptr);
  const std::string file = DataPath({"KLineBinary", "min1", "dirfile.min1"});
  EXPECT_EQ(Messages(), std::vector<std::string>{msg::kGetKlinesOpenFailedPrefix + file});
}

// On failure this slot leaves the caller's pointer as it was, which kept_on_failure states,
// whereas the directory tests above expect nullptr from the other two.
TEST_F(BadBatchInputTest, GetTickToKlines) {
  // Every case that uses this helper passes write as true, so bad input gets its chance to create
  // a file where none may appear.
  const auto get = [&](const char* instrument, const char* day, const char* period, bool write) {
    return Owning<KlineData>(
        [=, this](KlineData** out) {
          return service_->GetTickToKlines(instrument, day, period, out, write);
        },
        kKlineSentinel, /*kept_on_failure=*/true);
  };
  const std::string unsupported = msg::kTicksToBarsPeriodUnsupportedPrefix;
  const std::string p4096 = Text(4096, 'm');
  const std::string invalid = msg::kTickToKlinesArgsInvalid;
  // The messages fix the order of work: missing arguments stop the call before any read, but an
  // unknown period is reported only after the three ticks were read.
  std::vector<SlotCase> cases = {
      {"null instrument", get(nullptr, kDay, "min1", true), 0, {invalid}},
      {"empty instrument", get("", kDay, "min1", true), 0, {invalid}},
      {"null day", get(kInstrument, nullptr, "min1", true), 0, {invalid}},
      {"empty day", get(kInstrument, "", "min1", true), 0, {invalid}},
      {"null period", get(kInstrument, kDay, nullptr, true), 0, {invalid}},
      {"empty period", get(kInstrument, kDay, "", true), 0, {invalid}},
      {"null out",
       [&] { return service_->GetTickToKlines(kInstrument, kDay, "min1", nullptr, true); },
       0,
       {msg::kBatchResultPointerNull}},
      {"period min2",
       get(kInstrument, kDay, "min2", true),
       0,
       {TicksRead(3), unsupported + "min2"}},
      {"period of 4096",
       get(kInstrument, kDay, p4096.c_str(), true),
       0,
       {TicksRead(3), unsupported + p4096}},
  };
  const std::vector<std::string> ids = UnsafeIds();
  for (const std::string& id : ids) {
    // Two messages are expected, in this order: the tick read refuses the id, then the conversion
    // reports that it got no ticks.
    cases.push_back({"unsafe instrument " + id,
                     get(id.c_str(), kDay, "min1", true),
                     0,
                     {Refused(id), msg::kTickToKlinesNoTicks}});
  }
  RunCases(cases);
}

}  // namespace
}  // namespace torva::testing
