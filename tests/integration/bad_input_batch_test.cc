// Bad input to the batch slots (18-23) of the service object from CreateMdClass: null and
// empty texts, texts of 63, 64, 259, 260 and 4096 bytes, identifiers that would leave the
// data directory, negative and huge counts, null out-pointers, unknown periods and modes,
// and a directory where a file is expected. Each case gives its documented result and
// messages; the fixture's sandbox check shows nothing written outside the data directory.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "service/host_memory.h"
#include "service/messages.h"
#include "service/session_settings.h"
#include "tests/integration/bad_input_fixture.h"
#include "ticks/instrument_id.h"
#include "ticks/test_support/tick_fixtures.h"
#include "ticks/tick_store.h"

namespace torva::testing {
namespace {

namespace fs = std::filesystem;

// The writers below name their files after these two values and the message builders repeat them,
// so a change here moves files and expected texts together.
constexpr const char* kInstrument = "rb2510";
constexpr const char* kDay = "20250102";

// A result pointer that a failure must reset (or, where stated, leave alone).
KlineData* const kKlineSentinel = reinterpret_cast<KlineData*>(alignof(KlineData) * 16);
// Only compared, not dereferenced: a small non-null address (128 for an alignment of 8) that the
// heap does not hand out. It tells a slot that left its out-pointer alone from one that stored
// null or an array.
TickData* const kTickSentinel = reinterpret_cast<TickData*>(alignof(TickData) * 16);

// GoogleTest makes a new object for each test and runs SetUp again, so each test starts from its
// own session and freshly written files. The tests wrap slots of service_ in Owning, which checks
// the pointer, while result and messages are compared outside it.
class BadBatchInputTest : public BadInputTest {
 protected:
  void SetUp() override {
    // Has to come first: if the session does not open, the ASSERT leaves SetUp and GoogleTest
    // skips the test body, so no slot runs without a session.
    ASSERT_TRUE(InitSucceeded(InitDefault()));
    data_ = Path("data");
    // The inputs directory is separate from the data directory, so it is declared to the sandbox
    // check before anything is created in it.
    Allow(Path("inputs"));
    fs::create_directories(Path("inputs"));
    WriteTicks();
    WriteBars();
    WriteTdx();
  }

  std::string DataPath(const std::vector<std::string>& parts) const {
    // Each part gets a separator in front, so {"KLineBinary", "min1"} gives
    // data_/KLineBinary/min1. Parts are joined as they stand, without a check, and nothing is
    // created.
    std::string path = data_;
    for (const std::string& part : parts) path += platform::PathSeparator() + part;
    return path;
  }
  std::string TickFile() const {
    return DataPath({"TickBinary", kInstrument, std::string(kInstrument) + "_" + kDay + ".tick"});
  }
  std::string Input(const std::string& name) const {
    return Path("inputs") + platform::PathSeparator() + name;
  }

  // Three ticks of one day recorded by a tick store of its own into the data directory.
  void WriteTicks() {
    SessionSettings settings;
    settings.SetDataPath(data_);
    // Mode 2 is the binary form, whose path TickFile gives; the existence check at the end of this
    // helper relies on it.
    settings.tick_save_mode.store(2);
    HostLink silent;
    TickStore store(settings, silent);
    const char* times[] = {"09:00:00", "09:00:01", "09:01:05"};
    for (int i = 0; i < 3; ++i) {
      const auto update = MakeUpdate(kInstrument, kDay, times[i], 10 * (i + 1), 3500 + i);
      store.RecordTick(&update);
    }
    // A failed ASSERT leaves only this helper, so WriteBars and WriteTdx still run, but the fatal
    // failure makes GoogleTest skip the test body.
    ASSERT_TRUE(fs::exists(TickFile()));
  }

  // Three one-minute bars in the binary bar file of kInstrument.
  void WriteBars() {
    fs::create_directories(DataPath({"KLineBinary", "min1"}));
    std::ofstream file(DataPath({"KLineBinary", "min1", std::string(kInstrument) + ".min1"}),
                       std::ios::binary);
    for (int i = 0; i < 3; ++i) {
      // The braces zero the fields that are not set below, so the file holds defined values.
      // Records follow each other without a header, so the file size stays a whole multiple of
      // sizeof(KlineData), which GetKlines insists on.
      KlineData bar{};
      bar.t = 1735779660 + 60 * i;  // 2025-01-02 09:01 (+8) onwards
      bar.o = bar.h = bar.l = bar.c = 3500 + i;
      bar.tc = 1;
      file.write(reinterpret_cast<const char*>(&bar), sizeof bar);
    }
  }

  // Two records of a TDX one-minute file, named with and without a safe instrument.
  void WriteTdx() {
    // The instrument is the part between # and the extension: RB2510 in the first name, and in the
    // second, after ..# and before .lc1, just two dots. Both files hold the same valid records, so
    // only the name makes the difference.
    for (const char* name : {"28#RB2510.lc1", "..#...lc1"}) {
      std::ofstream file(Input(name), std::ios::binary);
      for (uint16_t minute : {570, 571}) {
        const uint32_t date = (2025 - 2004) * 2048 + 102;
        const uint32_t packed = date | (uint32_t{minute} << 16);
        const float prices[5] = {3500, 3510, 3490, 3505, 1e6f};
        const int32_t volume_and_rest[2] = {100, 7};
        // 4 bytes of date and minute, 20 of floats and 8 of integers make a record of 32 bytes;
        // two of them give the 64-byte file from which GetTDXKlines returns 2.
        file.write(reinterpret_cast<const char*>(&packed), 4);
        file.write(reinterpret_cast<const char*>(prices), sizeof prices);
        file.write(reinterpret_cast<const char*>(volume_and_rest), sizeof volume_and_rest);
      }
    }
    std::ofstream(Input("empty.day"), std::ios::binary);
    fs::create_directories(Input("directory.day"));
  }

  // Calls a slot that hands out an array; checks the pointer against the result and
  // frees what was handed out.
  template <typename Record>
  std::function<int32_t()> Owning(std::function<int32_t(Record**)> slot, Record* sentinel,
                                  bool kept_on_failure = false) {
    // Captures by value, because the returned function runs later, from RunCases, when the
    // arguments of Owning are gone. The checks are EXPECT and not ASSERT, since ASSERT needs a
    // function that returns void and this one returns the count.
    return [slot, sentinel, kept_on_failure] {
      Record* out = sentinel;
      const int32_t n = slot(&out);
      // The count decides what out must hold: above zero a new array, which is released here so
      // that cases need no cleanup; at zero or below null, or the untouched sentinel for slots
      // that leave the pointer alone on failure.
      if (n > 0) {
        EXPECT_NE(out, nullptr);
        EXPECT_NE(out, sentinel);
        ReleaseMdMemory(out);
      } else {
        EXPECT_EQ(out, kept_on_failure ? sentinel : nullptr);
      }
      return n;
    };
  }

  // Set by SetUp before the writers run. While it is empty, DataPath would give paths that start
  // with a separator, outside the sandbox.
  std::string data_;
};

std::string TicksRead(int n) {
  // n is the number handed out, not the number in the file: a max of 1 on the three stored ticks
  // expects the text for 1.
  return msg::kGetTicksSuccessPrefix + std::to_string(n) + msg::kGetTicksSuccessCountSep +
         msg::kGetTicksSuccessInstrument + kInstrument + msg::kGetTicksSuccessTradingDay + kDay;
}

std::string BarsRead(int n) {
  return msg::kGetKlinesSuccessPrefix + std::to_string(n) + msg::kGetKlinesSuccessSuffix;
}

// Fits GetTicks and the tick read inside GetTickToKlines. GetKlines reports
// UnsafeInstrumentIdText(id) without this prefix, so its cases build the text directly.
std::string Refused(const std::string& id) {
  return msg::kTickPathBuildFailedPrefix + UnsafeInstrumentIdText(id);
}

// Identifiers that must never become file or directory names.
std::vector<std::string> UnsafeIds() {
  const std::string token = BadInputTest::EscapeToken();
  return {"..", ".", " .. ", "../" + token, "../../" + token, "a/b", "/" + token, "a\\b",
          "C:" + token, std::string("bad\x01id"), std::string("tab\tid")};
}

TEST_F(BadBatchInputTest, GetTicks) {
  // Builds the call without making it; RunCases does that later. The inner lambda copies the char
  // pointers and not the texts, so the strings behind them must live until RunCases returns.
  const auto get = [&](const char* instrument, const char* day, int32_t max) {
    return Owning<TickData>(
        [=, this](TickData** out) { return service_->GetTicks(instrument, day, max, out); },
        kTickSentinel);
  };
  // A negative max sets no limit, so all three ticks come back; a max of 1 cuts them to one. The
  // null-out case bypasses Owning, which would pass a valid pointer.
  std::vector<SlotCase> cases = {
      {"null instrument", get(nullptr, kDay, 0), 0, {msg::kGetTicksArgsInvalid}},
      {"empty instrument", get("", kDay, 0), 0, {msg::kGetTicksArgsInvalid}},
      {"null day", get(kInstrument, nullptr, 0), 0, {msg::kGetTicksArgsInvalid}},
      {"empty day", get(kInstrument, "", 0), 0, {msg::kGetTicksArgsInvalid}},
      {"null out", [&] { return service_->GetTicks(kInstrument, kDay, 0, nullptr); }, 0,
       {msg::kBatchResultPointerNull}},
      {"max INT32_MIN", get(kInstrument, kDay, INT32_MIN), 3, {TicksRead(3)}},
      {"max -1", get(kInstrument, kDay, -1), 3, {TicksRead(3)}},
      {"max INT32_MAX", get(kInstrument, kDay, INT32_MAX), 3, {TicksRead(3)}},
      {"max 1", get(kInstrument, kDay, 1), 1, {TicksRead(1)}},
  };
  // A named local on purpose: the cases keep c_str() pointers into these strings. Looping over the
  // temporary from UnsafeIds() would leave them dangling by the time RunCases calls the slots.
  std::vector<std::string> ids = UnsafeIds();
  for (const std::string& id : ids) {
    cases.push_back({"unsafe instrument " + id, get(id.c_str(), kDay, 0), 0, {Refused(id)}});
    // The day becomes part of the tick file name, so it is held to the same rule as the instrument
    // and refused with the same text.
    cases.push_back({"unsafe day " + id, get(kInstrument, id.c_str(), 0), 0, {Refused(id)}});
  }
  // Long identifiers: the directory is made while its name fits the file system; a path
  // beyond 259 bytes is refused.
  std::vector<std::string> longs = {Text(63), Text(64), Text(259), Text(260), Text(4096)};
  for (const std::string& id : longs) {
    const std::string dir = DataPath({"TickBinary", id});
    // The id appears twice in this path. With a one-byte separator, an id of 63 bytes adds 153
    // bytes to data_ and one of 64 adds 155, so they stay within 259 while data_ has at most 106
    // or 104 bytes. The expected text is therefore chosen from the actual length.
    const std::string file = dir + platform::PathSeparator() + id + "_" + kDay + ".tick";
    std::vector<std::string> expected;
    // Common file systems limit one name to 255 bytes, so ids of 259, 260 and 4096 already fail
    // when the directory is made, before the length of the whole path is looked at.
    if (id.size() > 255) {
      expected = {msg::kTickPathBuildFailedPrefix + (msg::kTickDirCreateFailedPrefix + dir)};
    } else if (file.size() > 259) {
      expected = {msg::kTickPathBuildFailedPrefix + (msg::kTickPathTooLongPrefix + file)};
    } else {
      expected = {msg::kGetTicksOpenFailedPrefix + file};
    }
    cases.push_back({"instrument of " + std::to_string(id.size()), get(id.c_str(), kDay, 0), 0,
                     expected});
  }
  RunCases(cases);
}

TEST_F(BadBatchInputTest, GetTicksFromADirectory) {
  // Puts a directory exactly where the tick file of dirfile would be. The expected message is the
  // short header read and not the open failure, so the slot has to cope with a path that opens but
  // yields no data.
  fs::create_directories(DataPath({"TickBinary", "dirfile", std::string("dirfile_") + kDay + ".tick"}));
  // Messages() is compared as a whole list below, so messages from before this call have to go
  // first.
  host_.Clear();
  TickData* out = kTickSentinel;
  EXPECT_EQ(service_->GetTicks("dirfile", kDay, 0, &out), 0);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(Messages(), std::vector<std::string>{msg::kGetTicksHeaderReadShort});
}

TEST_F(BadBatchInputTest, GetKlines) {
  const auto get = [&](const char* instrument, const char* day, const char* period,
                       int32_t max) {
    return Owning<KlineData>(
        [=, this](KlineData** out) {
          return service_->GetKlines(instrument, day, period, max, out);
        },
        kKlineSentinel);
  };
  const std::string unsupported = msg::kGetKlinesPeriodUnsupportedPrefix;
  const std::string p4096 = Text(4096, 'm');
  const std::string d4096 = Text(4096, '2');
  // For sec5 the day is part of the file name, so a day of 4096 bytes ends as an open failure that
  // shows the full path. For min1 the day only selects bars inside one file, and the same text
  // ends as no match.
  const std::string sec5_4096 = DataPath({"KLineBinary", "sec5",
                                          std::string(kInstrument) + "_" + d4096 + ".sec5"});
  // Period names match exactly: capitals or a leading blank make them unknown, and the message
  // repeats the text in full even at 4096 bytes. KLineM1 is accepted as another name for min1.
  // Unlike in GetTicks, a null or empty day is valid and selects all bars.
  std::vector<SlotCase> cases = {
      {"null instrument", get(nullptr, kDay, "min1", 0), 0, {msg::kGetKlinesArgsEmpty}},
      {"empty instrument", get("", kDay, "min1", 0), 0, {msg::kGetKlinesArgsEmpty}},
      {"null period", get(kInstrument, kDay, nullptr, 0), 0, {msg::kGetKlinesArgsEmpty}},
      {"empty period", get(kInstrument, kDay, "", 0), 0, {msg::kGetKlinesArgsEmpty}},
      {"null out",
       [&] { return service_->GetKlines(kInstrument, nullptr, "min1", 0, nullptr); }, 0,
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
      {"day of 4096 for min1", get(kInstrument, d4096.c_str(), "min1", 0), 0,
       {msg::kGetKlinesNoMatch}},
      {"day of 4096 for sec5", get(kInstrument, d4096.c_str(), "sec5", 0), 0,
       {msg::kGetKlinesOpenFailedPrefix + sec5_4096}},
  };
  const std::vector<std::string> ids = UnsafeIds();
  for (const std::string& id : ids) {
    cases.push_back({"unsafe instrument " + id, get(id.c_str(), kDay, "min1", 0), 0,
                     {UnsafeInstrumentIdText(id)}});
    // Uses sec5 because the day enters the path there; with min1 an unsafe day would not reach a
    // file name.
    cases.push_back({"unsafe day " + id, get(kInstrument, id.c_str(), "sec5", 0), 0,
                     {UnsafeInstrumentIdText(id)}});
  }
  RunCases(cases);
}

TEST_F(BadBatchInputTest, GetKlinesFromADirectory) {
  // A directory in place of the bar file has to fail at the size check, before a bar is read. The
  // null day below rules out the day filter as the cause of the empty result.
  fs::create_directories(DataPath({"KLineBinary", "min1", "dirfile.min1"}));
  host_.Clear();
  KlineData* out = kKlineSentinel;
  EXPECT_EQ(service_->GetKlines("dirfile", nullptr, "min1", 0, &out), 0);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(Messages(), std::vector<std::string>{msg::kGetKlinesSizeNotMultiple});
}

TEST_F(BadBatchInputTest, GetTickToKlines) {
  // This slot leaves the caller's pointer alone on failure, where GetTicks and GetKlines reset it
  // to null; hence the true handed to Owning, which then expects the sentinel back.
  const auto get = [&](const char* instrument, const char* day, const char* period,
                       bool write) {
    return Owning<KlineData>(
        [=, this](KlineData** out) {
          return service_->GetTickToKlines(instrument, day, period, out, write);
        },
        kKlineSentinel, /*kept_on_failure=*/true);
  };
  const std::string unsupported = msg::kTicksToBarsPeriodUnsupportedPrefix;
  const std::string p4096 = Text(4096, 'm');
  const std::string invalid = msg::kTickToKlinesArgsInvalid;
  // Missing arguments are refused before any reading, with one message. An unknown period is found
  // only after the ticks are read, so those cases expect the success text for 3 ticks first and
  // the refusal second.
  std::vector<SlotCase> cases = {
      {"null instrument", get(nullptr, kDay, "min1", true), 0, {invalid}},
      {"empty instrument", get("", kDay, "min1", true), 0, {invalid}},
      {"null day", get(kInstrument, nullptr, "min1", true), 0, {invalid}},
      {"empty day", get(kInstrument, "", "min1", true), 0, {invalid}},
      {"null period", get(kInstrument, kDay, nullptr, true), 0, {invalid}},
      {"empty period", get(kInstrument, kDay, "", true), 0, {invalid}},
      {"null out",
       [&] { return service_->GetTickToKlines(kInstrument, kDay, "min1", nullptr, true); }, 0,
       {msg::kBatchResultPointerNull}},
      {"period min2", get(kInstrument, kDay, "min2", true), 0,
       {TicksRead(3), unsupported + "min2"}},
      {"period of 4096", get(kInstrument, kDay, p4096.c_str(), true), 0,
       {TicksRead(3), unsupported + p4096}},
  };
  const std::vector<std::string> ids = UnsafeIds();
  for (const std::string& id : ids) {
    // Two messages in this order: the tick read refuses the identifier, then the conversion
    // reports that it has no ticks to work on.
    cases.push_back({"unsafe instrument " + id, get(id.c_str(), kDay, "min1", true), 0,
                     {Refused(id), msg::kTickToKlinesNoTicks}});
  }
  RunCases(cases);
}

TEST_F(BadBatchInputTest, DataTicksToKlines) {
  std::vector<TickData> ticks(3, MakeRecord(1));
  for (int i = 0; i < 3; ++i) ticks[i].t = 1735779600 + i;
  const auto get = [&](const char* period, const TickData* data, int32_t count) {
    return Owning<KlineData>(
        [=, this](KlineData** out) {
          return service_->DataTicksToKlines(period, data, count, out);
        },
        kKlineSentinel);
  };
  std::vector<TickData> negative(1, MakeRecord(2));
  negative[0].t = -1;
  // Times run backwards here, and the step from the second to the third spans 2^64 - 2, more than
  // a signed 64-bit difference can hold. The fourth tick adds a NaN price, for which every ordered
  // comparison is false.
  std::vector<TickData> extreme(4, MakeRecord(3));
  extreme[0].t = std::numeric_limits<int64_t>::max();
  extreme[1].t = std::numeric_limits<int64_t>::max() - 1;
  extreme[2].t = std::numeric_limits<int64_t>::min();
  extreme[3].t = 0;
  extreme[3].lp = std::nan("");
  const std::string out_of_order = msg::kConvertTicksOutOfOrderPrefix;
  // The order of the checks shows in the results: null ticks with count 0 report the count, while
  // null ticks with count 3 report the array. A tick at -1 is dropped as out of order, which
  // leaves no bars and so adds a second message.
  std::vector<SlotCase> cases = {
      {"null period", get(nullptr, ticks.data(), 3), 0, {msg::kDataTicksPeriodEmpty}},
      {"empty period", get("", ticks.data(), 3), 0, {msg::kDataTicksPeriodEmpty}},
      {"count 0 and null ticks", get("min1", nullptr, 0), 0, {msg::kDataTicksCountNotPositive}},
      {"count -1", get("min1", ticks.data(), -1), 0, {msg::kDataTicksCountNotPositive}},
      {"count INT32_MIN", get("min1", ticks.data(), INT32_MIN), 0,
       {msg::kDataTicksCountNotPositive}},
      {"null ticks", get("min1", nullptr, 3), 0, {msg::kDataTicksArrayNull}},
      {"unknown period", get("min7", ticks.data(), 3), 0,
       {msg::kTicksToBarsPeriodUnsupportedPrefix + std::string("min7")}},
      {"null out", [&] { return service_->DataTicksToKlines("min1", ticks.data(), 3, nullptr); },
       0, {msg::kBatchResultPointerNull}},
      {"negative time", get("min1", negative.data(), 1), 0,
       {out_of_order + "-1", msg::kTicksToBarsEmpty}},
  };
  RunCases(cases);
  // Times at the ends of the 64-bit range and a NaN price: no crash, no overflow (the
  // sanitizer builds check), a result and messages.
  host_.Clear();
  // Starts at null and not at the sentinel, because it goes straight to ReleaseMdMemory below,
  // even when the count check fails. That check asks only for some bars and does not fix how many.
  KlineData* out = nullptr;
  const int32_t n = service_->DataTicksToKlines("sec5", extreme.data(), 4, &out);
  EXPECT_GT(n, 0);
  EXPECT_FALSE(Messages().empty());
  ReleaseMdMemory(out);
}

TEST_F(BadBatchInputTest, GetTDXKlines) {
  // Takes a pointer to a string so that a null name goes the same way as real ones. Only the
  // pointer is copied, so the named strings below must outlive RunCases.
  const auto get = [&](const std::string* name, int32_t mode) {
    return Owning<KlineData>(
        [=, this](KlineData** out) {
          return service_->GetTDXKlines(name != nullptr ? name->c_str() : nullptr, out, mode);
        },
        kKlineSentinel);
  };
  const std::string good = Input("28#RB2510.lc1");
  const std::string dots = Input("..#...lc1");
  const std::string empty = Input("empty.day");
  const std::string missing = Input("missing.day");
  const std::string directory = Input("directory.day");
  const std::string long_name = Input(Text(4096) + ".lc5");
  const std::string nothing;
  const std::string open_failed = msg::kTdxOpenFailedPrefix;
  // Reading and exporting are judged apart: modes up to 1 export nothing and stay silent, while 5
  // and INT32_MAX fail to export with two messages and still return both bars.
  std::vector<SlotCase> cases = {
      {"null name", get(nullptr, 0), 0, {msg::kTdxFileNameInvalid}},
      {"empty name", get(&nothing, 0), 0, {msg::kTdxFileNameInvalid}},
      {"null out", [&] { return service_->GetTDXKlines(good.c_str(), nullptr, 0); }, 0,
       {msg::kBatchResultPointerNull}},
      {"missing file", get(&missing, 0), 0, {open_failed + missing}},
      {"name of 4096", get(&long_name, 0), 0, {open_failed + long_name}},
      {"empty file", get(&empty, 0), 0, {msg::kTdxFileInvalid}},
      {"export INT32_MIN", get(&good, INT32_MIN), 2, {}},
      {"export -1", get(&good, -1), 2, {}},
      {"export 0", get(&good, 0), 2, {}},
      {"export 1", get(&good, 1), 2, {}},
      {"export 5", get(&good, 5), 2, {msg::kExportModeUnsupported, msg::kTdxExportFailed}},
      {"export INT32_MAX", get(&good, INT32_MAX), 2,
       {msg::kExportModeUnsupported, msg::kTdxExportFailed}},
  };
  RunCases(cases);
  EXPECT_EQ(questions_.load(), 2);  // asked for 5 and INT32_MAX only

  // A directory with a TDX name: a clear failure.
  host_.Clear();
  KlineData* out = kKlineSentinel;
  // Gets the same message as the empty file, not the open failure, and resets the pointer to null.
  EXPECT_EQ(service_->GetTDXKlines(directory.c_str(), &out, 0), 0);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(Messages(), std::vector<std::string>{msg::kTdxFileInvalid});

  // An instrument ".." taken from the file name is never exported.
  for (int32_t mode : {2, 3, 4}) {
    SCOPED_TRACE(mode);
    host_.Clear();
    // Cleared in each round, since it still holds the array that the round before released.
    out = nullptr;
    // The refused name stops only the export; the two bars are still handed out and have to be
    // released.
    EXPECT_EQ(service_->GetTDXKlines(dots.c_str(), &out, mode), 2);
    ReleaseMdMemory(out);
    EXPECT_EQ(Messages(),
              (std::vector<std::string>{UnsafeInstrumentIdText(".."), msg::kTdxExportFailed}));
  }
}

TEST_F(BadBatchInputTest, ConvertKlines) {
  std::vector<KlineData> minutes(10);
  for (size_t i = 0; i < minutes.size(); ++i) {
    minutes[i].t = 1735779660 + 60 * i;
    minutes[i].o = minutes[i].h = minutes[i].l = minutes[i].c = 3500;
    minutes[i].tc = 1;
  }
  std::vector<KlineData> fives = minutes;
  // Five-minute bars from 09:00 to 09:45: 1735779600 is a multiple of 300, so each time lies on a
  // five-minute boundary.
  for (size_t i = 0; i < fives.size(); ++i) fives[i].t = 1735779600 + 300 * i;
  // The first two times are 6 seconds apart, a step that fits no bar period. The slot is not told
  // the source period, so it has to find it from the times.
  std::vector<KlineData> odd = minutes;
  odd[0].t = 7;
  odd[1].t = 13;
  std::vector<KlineData> top = minutes;
  const uint64_t max_t = std::numeric_limits<uint64_t>::max();
  // Ten five-minute bars that end at the last multiple of 300 in 64 bits: max_t % 300 is 15, so
  // the last time is max_t - 15 and the first 2700 below it. One more period added to the last
  // time would wrap around to a small number.
  for (size_t i = 0; i < top.size(); ++i) top[i].t = max_t - max_t % 300 - 300 * (9 - i);
  // As with GetTickToKlines, a failure leaves the caller's pointer as it was, so Owning expects
  // the sentinel.
  const auto get = [&](const KlineData* bars, int32_t count, int32_t target) {
    return Owning<KlineData>(
        [=, this](KlineData** out) { return service_->ConvertKlines(bars, count, target, out); },
        kKlineSentinel, /*kept_on_failure=*/true);
  };
  const std::string invalid = msg::kConvertBarsInvalidArgs;
  // The target must be longer than the source, so 1 on minute bars is refused. INT32_MAX is
  // accepted and puts 09:01 to 09:10, like 09:00 to 09:45, into one bar. Target 10 on the ten
  // five-minute bars at the top joins them in pairs and gives 5.
  std::vector<SlotCase> cases = {
      {"null bars", get(nullptr, 10, 5), 0, {invalid}},
      {"count 0", get(minutes.data(), 0, 5), 0, {invalid}},
      {"count INT32_MIN", get(minutes.data(), INT32_MIN, 5), 0, {invalid}},
      {"target 0", get(minutes.data(), 10, 0), 0, {invalid}},
      {"target INT32_MIN", get(minutes.data(), 10, INT32_MIN), 0, {invalid}},
      {"count 1", get(minutes.data(), 1, 5), 0, {msg::kConvertBarsTooFew}},
      {"null out", [&] { return service_->ConvertKlines(minutes.data(), 10, 5, nullptr); }, 0,
       {msg::kBatchResultPointerNull}},
      {"times of no period", get(odd.data(), 10, 5), 0, {msg::kConvertBarsSourceUnknown}},
      {"target 1 on minutes", get(minutes.data(), 10, 1), 0, {msg::kConvertBarsTargetInvalid}},
      {"target INT32_MAX on minutes: hours", get(minutes.data(), 10, INT32_MAX), 1, {}},
      {"target INT32_MAX on 5 minutes", get(fives.data(), 10, INT32_MAX), 1, {}},
      {"times at the top of the range", get(top.data(), 10, 10), 5, {}},
  };
  RunCases(cases);
}

}  // namespace
}  // namespace torva::testing
