// The tick store under injected file faults: whatever fails, every tick the store
// keeps pending ends in its file exactly once, in order, once the faults stop.
#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/testing/faulty_file_system.h"
#include "ticks/testing/tick_fixtures.h"
#include "ticks/tick_store.h"
#include "ticks/xml_tick_file.h"

namespace torva {
namespace {

using testing::Fault;
using testing::FaultRule;
using testing::FaultyFileSystem;
using testing::FileCall;

constexpr const char* kDay = "20250801";

class TickStoreFaultTest : public testing::TickFixture {
 protected:
  // A fresh store over a fresh data directory `name` below the test's own and a
  // fault-free file system.
  void Start(int32_t mode, const std::string& name) {
    store_.reset();
    faulty_ = std::make_unique<FaultyFileSystem>();
    data_ = testing::JoinPath({dir_.path(), name});
    settings_.SetDataPath(data_);
    SetMode(mode);
    SetInterval(-1);  // writes only when the test flushes
    store_ = std::make_unique<TickStore>(settings_, link_, *faulty_);
    mode_ = mode;
  }
  std::string File() const {
    return testing::JoinPath({data_, mode_ == 2 ? "TickBinary" : mode_ == 3 ? "TickXML" : "TickJSON",
                              "rb2510", std::string("rb2510_") + kDay +
                                            (mode_ == 2 ? ".tick" : mode_ == 3 ? ".xml" : ".json")});
  }
  void Record(uint64_t volume) {
    const CThostFtdcDepthMarketDataField update =
        testing::MakeUpdate("rb2510", kDay, "09:30:00", static_cast<int32_t>(volume), 3000);
    store_->RecordTick(&update);
  }
  void Flush() { store_->FlushEntry(std::string("rb2510_") + kDay, mode_); }

  // The cumulative volumes (tv) of the ticks in the file, in file order; the file must
  // be sound in its form (binary: the header counts the records; text: it parses).
  std::vector<uint64_t> Stored() const {
    const std::string bytes = testing::ReadWholeFile(File());
    std::vector<uint64_t> volumes;
    if (mode_ == 2) {
      TickFileHeader header;
      EXPECT_GE(bytes.size(), sizeof(header));
      if (bytes.size() < sizeof(header)) return volumes;
      std::memcpy(&header, bytes.data(), sizeof(header));
      EXPECT_EQ(bytes.size(), sizeof(header) + size_t(testing::Value(header.recordCount)) * 102);
      for (size_t at = sizeof(header); at + sizeof(TickData) <= bytes.size(); at += 102) {
        TickData tick;
        std::memcpy(&tick, bytes.data() + at, sizeof(tick));
        volumes.push_back(testing::Value(tick.tv));
      }
    } else if (mode_ == 3) {
      tinyxml2::XMLDocument document;
      EXPECT_EQ(document.Parse(bytes.data(), bytes.size()), tinyxml2::XML_SUCCESS) << bytes;
      if (document.RootElement() == nullptr) return volumes;
      for (auto* e = document.RootElement()->FirstChildElement("tick"); e != nullptr;
           e = e->NextSiblingElement("tick")) {
        volumes.push_back(std::stoull(e->FirstChildElement("tv")->GetText()));
      }
    } else {
      const auto document = nlohmann::json::parse(bytes, nullptr, false);
      EXPECT_TRUE(document.is_array()) << bytes;
      if (!document.is_array()) return volumes;
      for (const auto& tick : document) volumes.push_back(tick.at("tv").get<uint64_t>());
    }
    return volumes;
  }

  std::unique_ptr<FaultyFileSystem> faulty_;
  std::unique_ptr<TickStore> store_;
  std::string data_;
  int32_t mode_ = 0;
};

// A batch write cut short after some whole records or lines landed, then a good flush:
// the landed part is not kept beside the retained batch.
TEST_F(TickStoreFaultTest, FailedBatchThenGoodFlushStoresEachTickOnce) {
  struct Case {
    int32_t mode;
    Fault fault;
    size_t short_bytes;
  };
  const Case cases[] = {
      {2, Fault::kShortWrite, 102 + 50},  // one whole record and half of the next
      {2, Fault::kShortWrite, 3 * 102 - 1},
      {2, Fault::kIoError, 0},
      {3, Fault::kShortWrite, 400},  // a whole line and a part
      {3, Fault::kShortWrite, 600},
      {4, Fault::kShortWrite, 300},
      {4, Fault::kShortWrite, 500},
      {4, Fault::kDiskFull, 0},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "mode " << c.mode << " fault " << FaultName(c.fault)
                                      << " " << c.short_bytes);
    Start(c.mode, "case" + std::to_string(n++));
    Record(0);
    Flush();
    Record(1);
    Record(2);
    Record(3);
    const int64_t before = faulty_->bytes_written(File());
    faulty_->AddRule({FileCall::kWrite, c.fault, nullptr, 1, 1, c.short_bytes});
    Flush();
    ASSERT_EQ(faulty_->faults_injected(), 1);
    EXPECT_EQ(faulty_->bytes_written(File()) - before,
              c.fault == Fault::kShortWrite ? int64_t(c.short_bytes) : 0);
    Record(4);
    Flush();
    store_->FinishAllTickFiles();
    EXPECT_EQ(Stored(), (std::vector<uint64_t>{0, 1, 2, 3, 4}));
  }
}

// The close step of a document fails (it cannot be opened, its size cannot be read) and
// no later close comes for it: the ticks written before are still in a document that
// parses.
TEST_F(TickStoreFaultTest, DocumentWhoseCloseFailsStillParses) {
  int n = 0;
  for (const int32_t mode : {3, 4}) {
    for (const FileCall call : {FileCall::kOpen, FileCall::kSize}) {
      SCOPED_TRACE(::testing::Message() << "mode " << mode << " " << testing::FileCallName(call));
      Start(mode, "close" + std::to_string(n++));
      Record(0);
      Record(1);
      Flush();
      faulty_->AddRule({call, Fault::kIoError, nullptr, 1, -1});
      store_.reset();  // the store's last close: the document stays as the flush left it
      ASSERT_GT(faulty_->faults_injected(), 0);
      EXPECT_EQ(Stored(), (std::vector<uint64_t>{0, 1}));
    }
  }
}

// A document is made but its first batch never lands (every size query fails from
// then on, the close's too): the empty document still parses.
TEST_F(TickStoreFaultTest, DocumentWhoseFirstBatchNeverLandsStillParses) {
  int n = 0;
  for (const int32_t mode : {3, 4}) {
    SCOPED_TRACE(::testing::Message() << "mode " << mode);
    Start(mode, "unwritten" + std::to_string(n++));
    faulty_->AddRule({FileCall::kSize, Fault::kIoError, nullptr, 1, -1});
    Record(0);
    Flush();
    store_.reset();
    ASSERT_GT(faulty_->faults_injected(), 0);
    EXPECT_EQ(Stored(), std::vector<uint64_t>{});
  }
}

// The first write of a document fails (nothing lands) at its flush and at the flush of
// the close, so the close step finds an empty file: the ticks written later are in a
// document that parses.
TEST_F(TickStoreFaultTest, DocumentWhoseFirstWritesFailIsWholeOnceTheyLand) {
  int n = 0;
  for (const int32_t mode : {3, 4}) {
    SCOPED_TRACE(::testing::Message() << "mode " << mode);
    Start(mode, "empty" + std::to_string(n++));
    faulty_->AddRule({FileCall::kWrite, Fault::kDiskFull, nullptr, 1, 2});
    Record(0);
    Flush();
    store_->FinishTickFiles(mode);
    ASSERT_EQ(faulty_->faults_injected(), 2);
    Record(1);
    Flush();
    store_.reset();
    EXPECT_EQ(Stored(), (std::vector<uint64_t>{0, 1}));
  }
}

// A binary batch whose device flush failed (its records and the header counting them are
// in the file) is retried with one tick more, in binary or, after a mode change, in XML
// (the failed batch is then taken back from the binary file first), and the retry fails
// at one of its calls: the header never counts records the file does not hold, and once
// the faults stop each tick is stored once.
TEST_F(TickStoreFaultTest, BinaryRetryNeverCountsMissingRecords) {
  int n = 0;
  for (const int32_t to : {2, 3}) {
    for (const FileCall call : {FileCall::kOpen, FileCall::kRead, FileCall::kSize, FileCall::kWrite,
                                FileCall::kTruncate, FileCall::kClose, FileCall::kSync}) {
      for (int64_t nth = 1; nth <= 3; ++nth) {
        SCOPED_TRACE(::testing::Message()
                     << "to mode " << to << ", " << testing::FileCallName(call) << " " << nth);
        Start(2, "retry" + std::to_string(n++));
        Record(0);
        Flush();
        Record(1);
        faulty_->AddRule({FileCall::kSync, Fault::kIoError, nullptr, 1, 1});
        Flush();
        Record(2);
        SetMode(to);
        mode_ = to;
        faulty_->AddRule({call, Fault::kIoError, nullptr, nth, 1});
        Flush();
        mode_ = 2;
        const std::string bytes = testing::ReadWholeFile(File());
        TickFileHeader header;
        ASSERT_GE(bytes.size(), sizeof(header));
        std::memcpy(&header, bytes.data(), sizeof(header));
        EXPECT_LE(sizeof(header) + size_t(testing::Value(header.recordCount)) * 102,
                  bytes.size());
        faulty_->ClearFaults();
        mode_ = to;
        Flush();
        store_.reset();
        if (to == 2) {
          EXPECT_EQ(Stored(), (std::vector<uint64_t>{0, 1, 2}));
        } else {
          EXPECT_EQ(Stored(), (std::vector<uint64_t>{1, 2}));
          mode_ = 2;
          EXPECT_EQ(Stored(), std::vector<uint64_t>{0});
        }
      }
    }
  }
}

// A document's batch whose close failed after its bytes landed (the document holds it,
// closed) is retried with one tick more, and the retry fails before it writes: the
// document still parses, and once the faults stop each tick is stored once.
TEST_F(TickStoreFaultTest, DocumentRetryThatFailsBeforeWritingLeavesTheDocumentSound) {
  int n = 0;
  for (const int32_t mode : {3, 4}) {
    for (const FileCall call : {FileCall::kOpen, FileCall::kRead, FileCall::kSize}) {
      for (int64_t nth = 1; nth <= 3; ++nth) {
        SCOPED_TRACE(::testing::Message()
                     << "mode " << mode << ", " << testing::FileCallName(call) << " " << nth);
        Start(mode, "docretry" + std::to_string(n++));
        Record(0);
        Flush();
        Record(1);
        faulty_->AddRule({FileCall::kClose, Fault::kIoError, nullptr, 1, 1});
        Flush();
        Record(2);
        faulty_->AddRule({call, Fault::kIoError, nullptr, nth, 1});
        Flush();
        const std::vector<uint64_t> between = Stored();  // parses
        EXPECT_TRUE(between == (std::vector<uint64_t>{0, 1}) ||
                    between == (std::vector<uint64_t>{0, 1, 2}))
            << ::testing::PrintToString(between);
        faulty_->ClearFaults();
        Flush();
        store_.reset();
        EXPECT_EQ(Stored(), (std::vector<uint64_t>{0, 1, 2}));
      }
    }
  }
}

// A batch whose write failed late (the device flush, the close) after its bytes landed,
// then the tick mode changes: the batch goes to the file of the new form, and the file
// of the failed write holds none of it.
TEST_F(TickStoreFaultTest, BatchFailedInOneFormIsStoredOnceInTheNext) {
  struct Case {
    int32_t from;
    FileCall call;
    int32_t to;
  };
  const Case cases[] = {{2, FileCall::kSync, 3}, {2, FileCall::kClose, 4},
                        {3, FileCall::kClose, 2}, {4, FileCall::kClose, 3}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "mode " << c.from << " " << testing::FileCallName(c.call)
                                      << " then mode " << c.to);
    Start(c.from, "moved" + std::to_string(n++));
    Record(0);
    Flush();
    Record(1);
    Record(2);
    faulty_->AddRule({c.call, Fault::kIoError, nullptr, 1, 1});
    Flush();
    ASSERT_EQ(faulty_->faults_injected(), 1);
    SetMode(c.to);
    mode_ = c.to;
    store_.reset();  // the close writes the batch in the mode in force
    EXPECT_EQ(Stored(), (std::vector<uint64_t>{1, 2}));
    mode_ = c.from;
    EXPECT_EQ(Stored(), (std::vector<uint64_t>{0}));
  }
}

// The first batch of a document fails (the document holds its prolog only), the close's
// new start of it fails too and leaves it empty, then the tick mode changes: taking the
// failed batch back writes nothing into the emptied document, which the close makes whole.
TEST_F(TickStoreFaultTest, FailedBatchIsTakenBackFromADocumentMadeAnew) {
  Start(3, "remade");
  Record(0);
  faulty_->AddRule({FileCall::kWrite, Fault::kDiskFull, nullptr, 2, 1});      // the batch
  faulty_->AddRule({FileCall::kWrite, Fault::kShortWrite, nullptr, 3, 1, 7});  // the close
  Flush();
  CloseXmlTickFile(File(), link_, *faulty_);
  ASSERT_EQ(faulty_->faults_injected(), 2);
  EXPECT_EQ(testing::ReadWholeFile(File()), "");
  SetMode(2);
  mode_ = 2;
  Flush();
  store_.reset();
  EXPECT_EQ(Stored(), std::vector<uint64_t>{0});
  mode_ = 3;
  EXPECT_EQ(Stored(), std::vector<uint64_t>{});
}

// Seeded random runs: ticks recorded and flushed in random steps while random calls of
// every kind fail; once the faults stop, one flush and the close leave every recorded
// tick in the file exactly once and in order, in a file that reads as its form.
// A failing run names its seed; TORVA_FAULT_SEED=<seed> runs that one alone.
TEST_F(TickStoreFaultTest, RandomFaultsNeverLoseOrRepeatAPendingTick) {
  std::vector<uint64_t> seeds;
  if (const char* one = std::getenv("TORVA_FAULT_SEED")) {
    seeds.push_back(std::strtoull(one, nullptr, 10));
  } else {
    for (uint64_t seed = 1; seed <= 60; ++seed) seeds.push_back(seed);
  }
  const std::vector<FileCall> all = {FileCall::kOpen,  FileCall::kRead,     FileCall::kWrite,
                                     FileCall::kSize,  FileCall::kTruncate, FileCall::kSync,
                                     FileCall::kClose, FileCall::kCreateDirectories};
  for (const uint64_t seed : seeds) {
    for (const int32_t mode : {2, 3, 4}) {
      SCOPED_TRACE(::testing::Message() << "seed " << seed << " mode " << mode);
      Start(mode, "s" + std::to_string(seed) + "m" + std::to_string(mode));
      std::mt19937_64 steps(seed);
      faulty_->SetRandomFaults(seed * 7919 + static_cast<uint64_t>(mode), 150000, all);
      std::vector<uint64_t> recorded;
      for (int step = 0; step < 24; ++step) {
        const int ticks = static_cast<int>(steps() % 4);
        for (int i = 0; i < ticks; ++i) {
          recorded.push_back(recorded.size());
          Record(recorded.back());
        }
        if (steps() % 2 == 0) Flush();
      }
      faulty_->ClearFaults();
      Flush();
      store_->FinishAllTickFiles();
      if (recorded.empty()) continue;
      ASSERT_EQ(Stored(), recorded) << ::testing::PrintToString(faulty_->journal()) << "\n"
                                    << testing::ReadWholeFile(File()).substr(0, 400);
    }
  }
}

}  // namespace
}  // namespace torva
