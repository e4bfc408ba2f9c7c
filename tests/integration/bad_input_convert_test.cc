// Bad input to the conversion slots (21 DataTicksToKlines, 22 GetTDXKlines, 23
// ConvertKlines) of the service object from CreateMdClass: null and empty arguments,
// negative and huge counts and targets, times at the ends of the 64-bit range, a NaN
// price, unknown periods and export modes, a declined export, and file names that are
// missing, overlong, empty, a directory, or carry an instrument that is no file name.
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

// Each bad argument becomes a table entry that RunCases calls later and compares on result and
// exact message list. The extreme times are run by hand at the end, because there only a positive
// bar count and some message are required, not an exact text.
TEST_F(BadBatchInputTest, DataTicksToKlines) {
  std::vector<TickData> ticks(3, MakeRecord(1));
  for (int i = 0; i < 3; ++i) ticks[i].t = 1735779600 + i;
  // The inner lambda copies period, data and count, since it runs long after get has returned.
  // Only the pointer to the ticks is copied, so the vectors must stay alive and must not
  // reallocate until RunCases is done.
  const auto get = [&](const char* period, const TickData* data, int32_t count) {
    return Owning<KlineData>(
        [=, this](KlineData** out) {
          return service_->DataTicksToKlines(period, data, count, out);
        },
        kKlineSentinel);
  };
  // A time of -1 is expected to give two messages in this order: the out-of-order text ending in
  // "-1", then the text for an empty result, as this is the only tick handed in.
  std::vector<TickData> negative(1, MakeRecord(2));
  negative[0].t = -1;
  std::vector<TickData> extreme(4, MakeRecord(3));
  // The times run max, max - 1, min, 0, so the second and third step backwards and the last is
  // again far below the first. Adding a bar length to the first, or subtracting the third from it,
  // would leave the signed 64-bit range.
  extreme[0].t = std::numeric_limits<int64_t>::max();
  extreme[1].t = std::numeric_limits<int64_t>::max() - 1;
  extreme[2].t = std::numeric_limits<int64_t>::min();
  extreme[3].t = 0;
  extreme[3].lp = std::nan("");
  const std::string out_of_order = msg::kConvertTicksOutOfOrderPrefix;
  std::vector<SlotCase> cases = {
      {"null period", get(nullptr, ticks.data(), 3), 0, {msg::kDataTicksPeriodEmpty}},
      {"empty period", get("", ticks.data(), 3), 0, {msg::kDataTicksPeriodEmpty}},
      {"count 0 and null ticks", get("min1", nullptr, 0), 0, {msg::kDataTicksCountNotPositive}},
      {"count -1", get("min1", ticks.data(), -1), 0, {msg::kDataTicksCountNotPositive}},
      {"count INT32_MIN",
       get("min1", ticks.data(), INT32_MIN),
       0,
       {msg::kDataTicksCountNotPositive}},
      {"null ticks", get("min1", nullptr, 3), 0, {msg::kDataTicksArrayNull}},
      {"unknown period",
       get("min7", ticks.data(), 3),
       0,
       {msg::kTicksToBarsPeriodUnsupportedPrefix + std::string("min7")}},
      {"null out",
       [&] { return service_->DataTicksToKlines("min1", ticks.data(), 3, nullptr); },
       0,
       {msg::kBatchResultPointerNull}},
      {"negative time",
       get("min1", negative.data(), 1),
       0,
       {out_of_order + "-1", msg::kTicksToBarsEmpty}},
  };
  RunCases(cases);
  // Times at the ends of the 64-bit range and a NaN price: no crash, no overflow (the
  // sanitizer builds check), a result and messages.
  host_.Clear();
  // The Clear above matters for the check on Messages: the last table case leaves two messages
  // behind, and with those still recorded the check would pass even if this call sent none.
  KlineData* out = nullptr;
  const int32_t n = service_->DataTicksToKlines("sec5", extreme.data(), 4, &out);
  EXPECT_GT(n, 0);
  EXPECT_FALSE(Messages().empty());
  ReleaseMdMemory(out);
}

TEST_F(BadBatchInputTest, GetTDXKlines) {
  // Takes a pointer to a string so that both kinds of missing name can be expressed: nullptr
  // reaches the slot as a null C string, &nothing as an empty one. The pointer is kept until
  // RunCases calls the lambda, so the strings below must outlive the table.
  const auto get = [&](const std::string* name, int32_t mode) {
    return Owning<KlineData>(
        [=, this](KlineData** out) {
          return service_->GetTDXKlines(name != nullptr ? name->c_str() : nullptr, out, mode);
        },
        kKlineSentinel);
  };
  const std::string good = Input("28#SR601.lc1");
  // The instrument is the part between '#' and the extension. Here "...lc1" follows the '#', which
  // splits into ".." and ".lc1", so the instrument is "..", the name the last loop expects to be
  // refused.
  const std::string dots = Input("..#...lc1");
  const std::string empty = Input("empty.day");
  const std::string missing = Input("missing.day");
  const std::string directory = Input("directory.day");
  const std::string long_name = Input(Text(4096) + ".lc5");
  const std::string nothing;
  const std::string open_failed = msg::kTdxOpenFailedPrefix;
  // The readable file holds two bars, and the result stays 2 whatever becomes of the export. Modes
  // up to 1 pass silently, while 5 and INT32_MAX add two messages, first the reason and then the
  // general export failure.
  std::vector<SlotCase> cases = {
      {"null name", get(nullptr, 0), 0, {msg::kTdxFileNameInvalid}},
      {"empty name", get(&nothing, 0), 0, {msg::kTdxFileNameInvalid}},
      {"null out",
       [&] { return service_->GetTDXKlines(good.c_str(), nullptr, 0); },
       0,
       {msg::kBatchResultPointerNull}},
      {"missing file", get(&missing, 0), 0, {open_failed + missing}},
      {"name of 4096", get(&long_name, 0), 0, {open_failed + long_name}},
      {"empty file", get(&empty, 0), 0, {msg::kTdxFileInvalid}},
      {"export INT32_MIN", get(&good, INT32_MIN), 2, {}},
      {"export -1", get(&good, -1), 2, {}},
      {"export 0", get(&good, 0), 2, {}},
      {"export 1", get(&good, 1), 2, {}},
      {"export 5", get(&good, 5), 2, {msg::kExportModeUnsupported, msg::kTdxExportFailed}},
      {"export INT32_MAX",
       get(&good, INT32_MAX),
       2,
       {msg::kExportModeUnsupported, msg::kTdxExportFailed}},
  };
  RunCases(cases);
  // The counter runs on through the whole test, so it has to be read here, before the declined
  // export asks once more.
  EXPECT_EQ(questions_.load(), 2);  // asked for 5 and INT32_MAX only

  // The user says No: the bars are still returned, nothing is exported.
  answer_yes_.store(false);
  RunCases(
      {{"export 2 declined", get(&good, 2), 2, {msg::kExportCancelled, msg::kTdxExportFailed}}});
  EXPECT_FALSE(fs::exists(DataPath({"KLineBinary", "min1", "SR601.min1"})));
  // Back to Yes for the loop over modes 2 to 4: with No still set, those exports could be stopped
  // by the answer instead of by the instrument name.
  answer_yes_.store(true);

  // A directory with a TDX name: a clear failure.
  host_.Clear();
  // Starts from the sentinel, not from null, so the null check after the call proves that the slot
  // itself cleared the pointer.
  KlineData* out = kKlineSentinel;
  EXPECT_EQ(service_->GetTDXKlines(directory.c_str(), &out, 0), 0);
  EXPECT_EQ(out, nullptr);
  // A directory is never opened as a file.
  EXPECT_EQ(Messages(), std::vector<std::string>{msg::kTdxOpenFailedPrefix + directory});

  // An instrument ".." taken from the file name is never exported.
  for (int32_t mode : {2, 3, 4}) {
    SCOPED_TRACE(mode);
    host_.Clear();
    out = nullptr;
    // The bars still come back although the export is refused, so each round has an array to
    // release before the next call overwrites out.
    EXPECT_EQ(service_->GetTDXKlines(dots.c_str(), &out, mode), 2);
    ReleaseMdMemory(out);
    EXPECT_EQ(Messages(),
              (std::vector<std::string>{UnsafeInstrumentIdText(".."), msg::kTdxExportFailed}));
  }
}

TEST_F(BadBatchInputTest, ConvertKlines) {
  std::vector<KlineData> minutes(10);
  for (size_t i = 0; i < minutes.size(); ++i) {
    // Ten bars 60 seconds apart, from 1735779660 to 1735780200. The slot is given no source
    // period, only the bars, so the spacing of t is what sets the three vectors below apart from
    // this one.
    minutes[i].t = 1735779660 + 60 * i;
    minutes[i].o = minutes[i].h = minutes[i].l = minutes[i].c = 3500;
    minutes[i].tc = 1;
  }
  std::vector<KlineData> fives = minutes;
  for (size_t i = 0; i < fives.size(); ++i) fives[i].t = 1735779600 + 300 * i;
  std::vector<KlineData> odd = minutes;
  // The first two times are now 6 seconds apart while the other eight keep their minute spacing,
  // and the case expects the source period to be reported as unknown.
  odd[0].t = 7;
  odd[1].t = 13;
  std::vector<KlineData> top = minutes;
  const uint64_t max_t = std::numeric_limits<uint64_t>::max();
  // max_t % 300 is 15, so the last bar (i = 9) gets 18446744073709551600, the largest multiple of
  // 300 that fits, and the first lies 2700 below it. One more step of 300 would wrap round to a
  // small number. The ten bars must still pair up into five of ten minutes.
  for (size_t i = 0; i < top.size(); ++i) top[i].t = max_t - max_t % 300 - 300 * (9 - i);
  // Unlike in the other two tests, kept_on_failure is set here, so a refused call is held to a
  // different rule for the out pointer.
  const auto get = [&](const KlineData* bars, int32_t count, int32_t target) {
    return Owning<KlineData>(
        [=, this](KlineData** out) { return service_->ConvertKlines(bars, count, target, out); },
        kKlineSentinel, /*kept_on_failure=*/true);
  };
  const std::string invalid = msg::kConvertBarsInvalidArgs;
  // The order of the checks shows in the messages. Target 0 is refused as an invalid argument, but
  // target 1 is positive and is refused only as a target for minute bars. In the same way count 1
  // passes as a number and then fails as too few bars.
  std::vector<SlotCase> cases = {
      {"null bars", get(nullptr, 10, 5), 0, {invalid}},
      {"count 0", get(minutes.data(), 0, 5), 0, {invalid}},
      {"count INT32_MIN", get(minutes.data(), INT32_MIN, 5), 0, {invalid}},
      {"target 0", get(minutes.data(), 10, 0), 0, {invalid}},
      {"target INT32_MIN", get(minutes.data(), 10, INT32_MIN), 0, {invalid}},
      {"count 1", get(minutes.data(), 1, 5), 0, {msg::kConvertBarsTooFew}},
      {"null out",
       [&] { return service_->ConvertKlines(minutes.data(), 10, 5, nullptr); },
       0,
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
