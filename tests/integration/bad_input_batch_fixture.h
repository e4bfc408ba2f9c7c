// The fixture of the batch slots' bad-input tests: a session on the sandbox's data
// directory that holds three ticks of one day (binary tick file), three one-minute bars
// (binary bar file) and small TDX files, plus the expected texts the cases share.
//
// Threads: the test's thread only.
#ifndef TORVA_TESTS_INTEGRATION_BAD_INPUT_BATCH_FIXTURE_H_
#define TORVA_TESTS_INTEGRATION_BAD_INPUT_BATCH_FIXTURE_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tests/integration/bad_input_fixture.h"
#include "torva_ctp/market_service.h"
#include "torva_ctp/records.h"

namespace torva::testing {

inline constexpr const char* kInstrument = "rb2510";
inline constexpr const char* kDay = "20250102";

// Result pointers that a failure must reset (or, where stated, leave alone).
inline KlineData* const kKlineSentinel = reinterpret_cast<KlineData*>(alignof(KlineData) * 16);
inline TickData* const kTickSentinel = reinterpret_cast<TickData*>(alignof(TickData) * 16);

class BadBatchInputTest : public BadInputTest {
 protected:
  void SetUp() override;

  // data/parts... with the native separator.
  std::string DataPath(const std::vector<std::string>& parts) const;
  std::string TickFile() const;
  std::string Input(const std::string& name) const;

  // Calls a slot that hands out an array; checks the pointer against the result and
  // frees what was handed out.
  template <typename Record>
  std::function<int32_t()> Owning(std::function<int32_t(Record**)> slot, Record* sentinel,
                                  bool kept_on_failure = false) {
    return [slot, sentinel, kept_on_failure] {
      Record* out = sentinel;
      const int32_t n = slot(&out);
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

 private:
  void WriteTicks();
  void WriteBars();
  void WriteTdx();

  std::string data_;
};

// The success messages of GetTicks and GetKlines for `n` records of kInstrument/kDay.
std::string TicksRead(int n);
std::string BarsRead(int n);
// The tick path builder's refusal of `id`, as GetTicks reports it.
std::string Refused(const std::string& id);
// Identifiers that must never become file or directory names.
std::vector<std::string> UnsafeIds();

}  // namespace torva::testing

#endif  // TORVA_TESTS_INTEGRATION_BAD_INPUT_BATCH_FIXTURE_H_
