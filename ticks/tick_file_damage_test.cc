// Binary tick files under random damage: power losses that cut records or keep a header
// that counts too many, counts set to anything, foreign and broken headers, between
// appends and reads. A small model says what must hold after every step: every tick
// appended since the last foreign header is readable, the header counts exactly the
// whole records after an append, and every damaged file is kept as it was. A failure
// names its seed and step; the same seed replays the same sequence.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/host_memory.h"
#include "ticks/binary_tick_file.h"
#include "ticks/get_ticks.h"
#include "ticks/testing/tick_fixtures.h"
#include "ticks/tick_file_format.h"
#include "ticks/tick_file_init.h"
#include "ticks/tick_path.h"

namespace torva {
namespace {

using testing::MakeRecord;
using testing::ReadWholeFile;
using testing::WriteWholeFile;

struct Model {
  std::vector<TickData> present;  // whole records in the file, in file order
  int32_t count = 0;              // the header's recordCount
  bool foreign = false;           // the header is foreign or broken
  bool cut_in_header = false;     // the file is shorter than a header
  std::vector<std::string> kept;  // contents of the files set aside, in order
};

std::string Bytes(const std::vector<TickData>& records) {
  return std::string(reinterpret_cast<const char*>(records.data()),
                     records.size() * sizeof(TickData));
}

void SetCount(std::string* bytes, int32_t count) { std::memcpy(bytes->data() + 158, &count, 4); }

class TickFileDamageTest : public testing::TickFixture {
 protected:
  // A file of its own for each seed.
  void StartFile(uint32_t seed) {
    instrument_ = "rb" + std::to_string(seed);
    ASSERT_TRUE(BuildTickFilePath(data_path(), instrument_, "20250801", 2, link_, &path_).ok());
    ASSERT_TRUE(InitTickFile(path_, 2, link_));
  }

  // What GetTicks must return: the counted records when the count stands, else every
  // whole record; nothing from a foreign file.
  std::vector<TickData> Readable(const Model& model) const {
    if (model.foreign) return {};
    const auto present = static_cast<int32_t>(model.present.size());
    const int32_t n = model.count >= 0 && model.count <= present ? model.count : present;
    return std::vector<TickData>(model.present.begin(), model.present.begin() + n);
  }

  void CheckRead(const Model& model) {
    TickData* ticks = nullptr;
    const int32_t n = GetStoredTicks(settings_, link_, instrument_.c_str(), "20250801", 0, &ticks);
    const std::vector<TickData> expected = Readable(model);
    ASSERT_EQ(n, static_cast<int32_t>(expected.size()));
    if (n > 0) {
      EXPECT_EQ(Bytes(std::vector<TickData>(ticks, ticks + n)), Bytes(expected));
    }
    ReleaseHostMemory(ticks);
  }

  void CheckKept(const Model& model) {
    for (size_t i = 0; i < model.kept.size(); ++i) {
      const std::string name = path_ + ".damaged" + (i == 0 ? "" : std::to_string(i + 1));
      ASSERT_EQ(ReadWholeFile(name), model.kept[i]) << name;
    }
  }

  std::string instrument_;
  std::string path_;
};

TEST_F(TickFileDamageTest, RandomDamageBetweenAppendsLosesNoAppendedTick) {
  for (uint32_t seed = 1; seed <= 16; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    StartFile(seed);
    Model model;
    int64_t next_tick = 0;
    for (int step = 0; step < 24; ++step) {
      SCOPED_TRACE("step " + std::to_string(step));
      std::string bytes = ReadWholeFile(path_);
      const uint32_t op = random() % 8;
      if (op < 3 || model.foreign || model.cut_in_header) {
        // An append, as the store makes it.
        std::vector<TickData> batch;
        const int size = 1 + static_cast<int>(random() % 4);
        for (int k = 0; k < size; ++k) batch.push_back(MakeRecord(next_tick++));
        if (model.foreign) {
          model.kept.push_back(bytes);
          model.present.clear();
          model.foreign = false;
        }
        model.cut_in_header = false;
        std::unique_ptr<File> file;
        ASSERT_TRUE(InitTickFile(path_, 2, link_, &file));
        ASSERT_TRUE(WriteBinaryTicks(path_, batch, link_, std::move(file)).ok());
        model.present.insert(model.present.end(), batch.begin(), batch.end());
        model.count = static_cast<int32_t>(model.present.size());
        const std::string after = ReadWholeFile(path_);
        ASSERT_EQ(after.size(), 170 + model.present.size() * 102);
        ASSERT_EQ(after.substr(170), Bytes(model.present));
        int32_t count;
        std::memcpy(&count, after.data() + 158, 4);
        ASSERT_EQ(count, model.count);
      } else if (op == 3) {
        // A power loss that keeps the header but cuts the records, maybe inside one.
        const size_t cut = 170 + random() % (bytes.size() - 169);
        bytes.resize(cut);
        model.present.resize((cut - 170) / 102);
        WriteWholeFile(path_, bytes);
      } else if (op == 4) {
        // Records behind the count (the header of the last append lost).
        const auto present = static_cast<int32_t>(model.present.size());
        model.count = present == 0 ? 0 : static_cast<int32_t>(random() % present);
        SetCount(&bytes, model.count);
        WriteWholeFile(path_, bytes);
      } else if (op <= 6) {
        // A count the file does not hold.
        const int32_t counts[] = {static_cast<int32_t>(model.present.size() + 1 + random() % 1000),
                                  INT32_MAX, -1 - static_cast<int32_t>(random() % 1000), INT32_MIN};
        model.count = counts[random() % 4];
        SetCount(&bytes, model.count);
        WriteWholeFile(path_, bytes);
      } else {
        // A header of another program, a broken record size, or a file cut in its header.
        switch (random() % 3) {
          case 0: bytes[random() % 16] ^= 0x20; break;
          case 1: {
            const uint32_t sizes[] = {0, 1, 101, 103, 1u << 31};
            std::memcpy(bytes.data() + 154, &sizes[random() % 5], 4);
            break;
          }
          default: bytes.resize(1 + random() % 169); break;
        }
        // A file cut short in a header of its own (the time aside) held no record: it
        // is made anew, not set aside.
        const TickFileHeader own = tick_file::MakeHeader(instrument_, "20250801", 0);
        const size_t compared = std::min<size_t>(bytes.size(), 162);
        model.cut_in_header = bytes.size() < 170;
        model.foreign =
            !(model.cut_in_header && std::memcmp(bytes.data(), &own, compared) == 0);
        if (!model.foreign) {
          model.present.clear();
          model.count = 0;
        }
        WriteWholeFile(path_, bytes);
      }
      CheckRead(model);
      CheckKept(model);
      if (HasFatalFailure()) return;
    }
  }
}

}  // namespace
}  // namespace torva
