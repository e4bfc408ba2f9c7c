// The publisher's scans and the mirror's writes against a model recorder, driven by
// seeded random sequences: ticks appended in batches, tick files made anew, bars
// appended, bars rewritten in place, torn bar tails, publishing rounds (runs of records
// of a file per message, cut differently from one round to the next) that fail after
// part of them reached the stream, a stream that forgets message ids, publisher restarts
// with and without their cursor file, mirror crashes before acknowledging. Whatever
// happened (holes included: a message of a failed round lost between stored ones),
// once everything is published and consumed the mirror's files equal the
// recorder's byte for byte. TORVA_TEST_SEED=n replays one sequence.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <set>

#include "bus/bus_record.h"
#include "bus/cursor_file.h"
#include "bus/data_files.h"
#include "bus/mirror_writer.h"
#include "bus/record_scanner.h"

namespace torva::bus {
namespace {

namespace fs = std::filesystem;

const char* const kTickFiles[] = {"TickBinary/rb2605/rb2605_20260302.tick",
                                  "TickBinary/SR605.C/SR605.C_20260302.tick"};
const char* const kBarFiles[] = {"KLineBinary/min1/rb2605.min1", "KLineBinary/Day/rb2605.Day",
                                 "KLineBinary/sec5/rb2605_20260302.sec5"};

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteAt(const fs::path& path, uint64_t offset, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  if (!fs::exists(path)) std::ofstream(path, std::ios::binary).flush();
  std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
  out.seekp(static_cast<std::streamoff>(offset));
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

class Recorder {
 public:
  Recorder(fs::path root, std::mt19937_64& random) : root_(std::move(root)), random_(random) {}

  std::string Bytes(size_t size) {
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(random_() & 0xFF);
    return bytes;
  }

  void AppendTicks(const std::string& file, bool anew) {
    const fs::path path = root_ / file;
    int32_t count = 0;
    int64_t written = 0;
    if (anew || !fs::exists(path)) {
      fs::create_directories(path.parent_path());
      std::ofstream(path, std::ios::binary | std::ios::trunc)
          << TickFileHeaderFor(path.filename().string(), 0, ++clock_);
    } else {
      ASSERT_TRUE(ReadTickFileHeader(ReadAll(path).substr(0, kTickHeaderSize), &count, &written));
    }
    const int batch = 1 + static_cast<int>(random_() % 4);
    WriteAt(path, kTickHeaderSize + static_cast<uint64_t>(count) * kTickRecordSize,
            Bytes(kTickRecordSize * static_cast<size_t>(batch)));
    WriteAt(path, 0, TickFileHeaderFor(path.filename().string(), count + batch, ++clock_));
  }

  void AppendBar(const std::string& file) {
    const fs::path path = root_ / file;
    const uint64_t size = fs::exists(path) ? fs::file_size(path) : 0;
    const uint64_t whole = size / kBarRecordSize * kBarRecordSize;
    if (size != whole) {  // complete the torn record first
      WriteAt(path, size, Bytes(whole + kBarRecordSize - size));
      return;
    }
    if (random_() % 5 == 0) {  // torn: half a record for now
      WriteAt(path, size, Bytes(kBarRecordSize / 2));
      return;
    }
    WriteAt(path, size, Bytes(kBarRecordSize));
  }

  void RewriteBar(const std::string& file) {
    const fs::path path = root_ / file;
    if (!fs::exists(path)) return;
    const uint64_t records = fs::file_size(path) / kBarRecordSize;
    if (records == 0) return;
    const uint64_t back = random_() % std::min<uint64_t>(records, kBarTail);
    WriteAt(path, (records - 1 - back) * kBarRecordSize, Bytes(kBarRecordSize));
  }

  void CompleteTornBars() {
    for (const char* file : kBarFiles) {
      const fs::path path = root_ / file;
      if (fs::exists(path) && fs::file_size(path) % kBarRecordSize != 0) AppendBar(file);
    }
  }

 private:
  fs::path root_;
  std::mt19937_64& random_;
  int64_t clock_ = 1772413200;
};

// The stream: messages in order, with a duplicate window that may forget.
struct Stream {
  std::vector<std::vector<BusRecord>> messages;
  std::set<std::string> window;
  void Store(std::span<const BusRecord> run) {
    if (!window.insert(MessageIdOf(run)).second) return;
    // Through the wire, as a mirror would receive it.
    std::string error;
    NatsMessage message = ToMessage(run, &error);
    ASSERT_NE(message, nullptr) << error;
    auto received = FromMessage(message.get(), &error);
    ASSERT_TRUE(received.has_value()) << error;
    messages.push_back(std::move(*received));
  }
};

struct Publisher {
  Cursors cursors;
  // One round over every file; `fail` keeps the cursors and lets `reached` of the round's
  // messages into the stream anyway.
  std::mt19937_64* random_source = nullptr;
  uint64_t random() { return (*random_source)(); }
  size_t Round(const fs::path& root, Stream& stream, size_t limit, bool fail, size_t reached) {
    std::vector<BusRecord> round;
    std::map<std::string, FileCursor> next;
    std::vector<std::string> files(std::begin(kTickFiles), std::end(kTickFiles));
    files.insert(files.end(), std::begin(kBarFiles), std::end(kBarFiles));
    for (const auto& file : files) {
      std::string error;
      auto scan = ScanFile(root.string(), file, cursors[file], limit, &error);
      EXPECT_TRUE(scan.has_value()) << error;
      if (!scan) continue;
      for (auto& record : scan->records) round.push_back(std::move(record));
      next[file] = scan->cursor;
    }
    // A failed round may leave holes: a message lost between others that were stored.
    const auto runs = SplitIntoRuns(round);
    const size_t stored = fail ? std::min(reached, runs.size()) : runs.size();
    for (size_t i = 0; i < stored; ++i) {
      if (!fail || random() % 3 != 0) stream.Store(runs[i]);
    }
    if (!fail) {
      for (auto& [file, cursor] : next) cursors[file] = cursor;
    }
    return round.size();
  }
};

struct Mirror {
  fs::path root;
  size_t acked = 0;
  std::unique_ptr<MirrorWriter> writer;

  void Consume(const Stream& stream, size_t count, bool crash) {
    if (writer == nullptr) writer = std::make_unique<MirrorWriter>(root.string(), false);
    size_t position = acked;
    const size_t end = std::min(stream.messages.size(), acked + count);
    for (; position < end; ++position) {
      for (const BusRecord& record : stream.messages[position]) {
        std::string error;
        auto outcome = writer->Apply(record, position == acked, &error);
        if (outcome == MirrorWriter::Outcome::kHeldBack) {  // acknowledge what came before
          ASSERT_TRUE(writer->Sync(&error)) << error;
          acked = position;
          outcome = writer->Apply(record, true, &error);
        }
        ASSERT_TRUE(outcome == MirrorWriter::Outcome::kWritten ||
                    outcome == MirrorWriter::Outcome::kAlreadyPresent)
            << error;
      }
    }
    if (crash) {
      writer.reset();  // gone before Sync and acknowledgement: redelivered from `acked`
      return;
    }
    std::string error;
    ASSERT_TRUE(writer->Sync(&error)) << error;
    acked = position;
  }
};

void RunSequence(uint64_t seed) {
  SCOPED_TRACE("TORVA_TEST_SEED=" + std::to_string(seed));
  std::mt19937_64 random(seed);
  const fs::path base = fs::temp_directory_path() /
                        ("torva_bus_replay_" + std::to_string(::getpid()) + "_" + std::to_string(seed));
  fs::remove_all(base);
  const fs::path recorded = base / "recorder";
  Recorder recorder(recorded, random);
  Stream stream;
  Publisher publisher;
  publisher.random_source = &random;
  Mirror mirror;
  mirror.root = base / "mirror";
  const bool forgetful = random() % 2 == 0;
  const std::string cursor_path = CursorFilePath(recorded.string(), "TEST");

  for (int step = 0; step < 300; ++step) {
    const auto pick = random() % 100;
    if (pick < 25) {
      recorder.AppendTicks(kTickFiles[random() % 2], random() % 40 == 0);
    } else if (pick < 45) {
      recorder.AppendBar(kBarFiles[random() % 3]);
    } else if (pick < 52) {
      recorder.RewriteBar(kBarFiles[random() % 3]);
    } else if (pick < 72) {
      const bool fail = random() % 4 == 0;
      publisher.Round(recorded, stream, 1 + random() % 12, fail, random() % 4);
      if (fail && forgetful) stream.window.clear();
    } else if (pick < 76) {
      std::string error;
      CursorState saved;
      saved.stream_created = 1;
      saved.files = publisher.cursors;
      ASSERT_TRUE(SaveCursors(cursor_path, saved, &error)) << error;
      publisher = Publisher();
      publisher.random_source = &random;
      if (random() % 6 == 0) {
        fs::remove(cursor_path);  // lost: everything goes out again
        stream.window.clear();
      }
      CursorState loaded;
      ASSERT_TRUE(LoadCursors(cursor_path, &loaded, &error)) << error;
      publisher.cursors = loaded.files;
    } else {
      mirror.Consume(stream, random() % 10, random() % 5 == 0);
    }
    if (testing::Test::HasFatalFailure()) return;
  }
  recorder.CompleteTornBars();
  while (publisher.Round(recorded, stream, 64, false, 0) > 0) {
  }
  mirror.Consume(stream, stream.messages.size(), false);

  std::set<std::string> mirrored;
  for (const auto& entry : fs::recursive_directory_iterator(mirror.root)) {
    if (entry.is_regular_file()) mirrored.insert(fs::relative(entry.path(), mirror.root).string());
  }
  std::set<std::string> expected;
  for (const auto& entry : fs::recursive_directory_iterator(recorded)) {
    const std::string relative = fs::relative(entry.path(), recorded).string();
    if (entry.is_regular_file() && ParseDataFile(relative)) expected.insert(relative);
  }
  EXPECT_EQ(mirrored, expected);
  for (const auto& file : expected) {
    const std::string mine = ReadAll(mirror.root / file);
    const std::string theirs = ReadAll(recorded / file);
    const auto differ = std::mismatch(mine.begin(), mine.end(), theirs.begin(), theirs.end());
    EXPECT_TRUE(mine == theirs) << file << ": " << mine.size() << " bytes mirrored, "
                                << theirs.size() << " recorded, first difference at byte "
                                << (differ.first - mine.begin());
  }
  fs::remove_all(base);
}

TEST(MirrorReplayTest, MirrorEndsByteIdenticalWhateverHappened) {
  if (const char* seed = std::getenv("TORVA_TEST_SEED")) {
    RunSequence(std::strtoull(seed, nullptr, 10));
    return;
  }
  for (uint64_t seed = 1; seed <= 25 && !HasFailure(); ++seed) RunSequence(seed);
}

// A redelivered record is recognised in place; only new versions are written.
TEST(MirrorReplayTest, RedeliveryWritesNothingTwice) {
  const fs::path root = fs::temp_directory_path() / ("torva_bus_redeliver_" + std::to_string(::getpid()));
  fs::remove_all(root);
  MirrorWriter writer(root.string());
  BusRecord bar;
  bar.kind = RecordKind::kBar;
  bar.file = "KLineBinary/min1/rb2605.min1";
  bar.period = "min1";
  bar.bytes = std::string(kBarRecordSize, 'a');
  std::string error;
  EXPECT_EQ(writer.Apply(bar, true, &error), MirrorWriter::Outcome::kWritten);
  EXPECT_EQ(writer.Apply(bar, true, &error), MirrorWriter::Outcome::kAlreadyPresent);
  bar.bytes = std::string(kBarRecordSize, 'b');  // the interval continued
  EXPECT_EQ(writer.Apply(bar, true, &error), MirrorWriter::Outcome::kWritten);
  bar.seq = 2;  // ahead of seq 1: a gap that seq 1 fills later
  EXPECT_EQ(writer.Apply(bar, true, &error), MirrorWriter::Outcome::kWritten);
  EXPECT_EQ(writer.gaps(), 1u);
  ASSERT_TRUE(writer.Sync(&error)) << error;
  EXPECT_EQ(fs::file_size(root / bar.file), 3 * kBarRecordSize);
  EXPECT_EQ(ReadAll(root / bar.file).substr(0, kBarRecordSize), std::string(kBarRecordSize, 'b'));

  // A tick file made anew is cut only once every message before is acknowledged.
  BusRecord first;
  first.file = "TickBinary/y/y_1.tick";
  first.bytes = std::string(kTickRecordSize, '1');
  BusRecord second = first;
  second.seq = 1;
  EXPECT_EQ(writer.Apply(first, true, &error), MirrorWriter::Outcome::kWritten);
  EXPECT_EQ(writer.Apply(second, true, &error), MirrorWriter::Outcome::kWritten);
  BusRecord remade = first;
  remade.bytes = std::string(kTickRecordSize, '2');
  EXPECT_EQ(writer.Apply(remade, false, &error), MirrorWriter::Outcome::kHeldBack);
  ASSERT_TRUE(writer.Sync(&error)) << error;
  EXPECT_EQ(fs::file_size(root / first.file), kTickHeaderSize + 2 * kTickRecordSize);
  EXPECT_EQ(writer.Apply(remade, true, &error), MirrorWriter::Outcome::kWritten);
  ASSERT_TRUE(writer.Sync(&error)) << error;
  EXPECT_EQ(fs::file_size(root / first.file), kTickHeaderSize + kTickRecordSize);

  // A file that is not what the message says stays untouched.
  WriteAt(root / "TickBinary/x/x_1.tick", 0, "not a tick file at all");
  BusRecord tick;
  tick.file = "TickBinary/x/x_1.tick";
  tick.bytes = std::string(kTickRecordSize, 't');
  EXPECT_EQ(writer.Apply(tick, true, &error), MirrorWriter::Outcome::kFailed);
  EXPECT_EQ(ReadAll(root / tick.file), "not a tick file at all");
  fs::remove_all(root);
}

}  // namespace
}  // namespace torva::bus
