/*
 * Counts the whole records the file backs, checks the hashes of the published cursor against the
 * file's bytes to find where sending must resume, then reads one block that serves both the
 * returned records and the tail of the next cursor. The caller passes that cursor back as
 * `published` on the next scan, so progress lives in it alone. A failed read returns no cursor and
 * leaves the old one as it was.
 */
#include "bus/record_scanner.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "bus/wire_format.h"

namespace torva::bus {
namespace {

namespace fs = std::filesystem;

struct Contents {
  uint64_t records = 0;    // whole records the file vouches for
  int64_t write_time = 0;  // ticks
};

// How many records `path` vouches for. False when it cannot be read.
bool MeasureFile(std::ifstream& in, const DataFile& layout, Contents* contents) {
  in.seekg(0, std::ios::end);
  const auto end = static_cast<int64_t>(in.tellg());
  if (end < 0) return false;
  const auto size = static_cast<uint64_t>(end);
  if (layout.kind == RecordKind::kBar) {
    // Division drops a bar still being appended: 200 bytes at 64 each make 3 records, and the last
    // 8 bytes wait.
    contents->records = size / kBarRecordSize;
    return true;
  }
  if (size < kTickHeaderSize) return true;  // being created: nothing vouched for yet
  std::string header(kTickHeaderSize, '\0');
  in.seekg(0);
  if (!in.read(header.data(), static_cast<std::streamsize>(header.size()))) return false;
  int32_t count = 0;
  if (!ReadTickFileHeader(header, &count, &contents->write_time)) return true;
  const uint64_t present = (size - kTickHeaderSize) / kTickRecordSize;
  // The smaller number wins, so neither a count written ahead of its ticks nor ticks ahead of
  // their count go out; a negative count is taken as zero.
  contents->records = std::min<uint64_t>(count < 0 ? 0 : static_cast<uint64_t>(count), present);
  return true;
}

// Reads records [first, last) of the file's records; false when the read fails.
bool ReadRecords(std::ifstream& in, const DataFile& layout, uint64_t first, uint64_t last,
                 std::string* block) {
  block->assign(static_cast<size_t>(last - first) * layout.record_size(), '\0');
  // An empty range succeeds without touching the stream, which lets a missing file, never opened,
  // pass as empty.
  if (block->empty()) return true;
  in.clear();
  in.seekg(static_cast<std::streamoff>(layout.header_size() + first * layout.record_size()));
  return static_cast<bool>(in.read(block->data(), static_cast<std::streamsize>(block->size())));
}

}  // namespace

std::optional<FileScan> ScanFile(const std::string& data_dir, const std::string& relative,
                                 const FileCursor& published, size_t limit, std::string* error) {
  const auto layout = ParseDataFile(relative);
  if (!layout) {
    *error = "not a data file: " + relative;
    return std::nullopt;
  }
  const size_t record_size = layout->record_size();
  const size_t tail_size = layout->kind == RecordKind::kTick ? kTickTail : kBarTail;
  const fs::path path = fs::path(data_dir) / fs::path(relative);
  std::ifstream in(path, std::ios::binary);
  Contents contents;
  if (in.is_open() && !MeasureFile(in, *layout, &contents)) {
    *error = "cannot read " + path.string();
    return std::nullopt;
  }
  const uint64_t present = contents.records;

  // The first record the stream does not hold as the file has it now.
  const uint64_t tail_start =
      published.records - std::min<uint64_t>(published.records, published.tail.size());
  // With 20 published bars and 8 hashes the comparison starts at record 12; if all match, sending
  // resumes at 20.
  uint64_t from = published.records;
  if (present < tail_start) {
    from = 0;  // shrank below what can be compared: start again
  } else {
    std::string window;
    const uint64_t compared = std::min(published.records, present);
    if (!ReadRecords(in, *layout, tail_start, compared, &window)) {
      *error = "cannot read " + path.string();
      return std::nullopt;
    }
    for (uint64_t i = tail_start; i < compared; ++i) {
      const auto bytes = std::string_view(window).substr((i - tail_start) * record_size, record_size);
      if (RecordHash(bytes) != published.tail[static_cast<size_t>(i - tail_start)]) {
        // The first difference decides: everything from here on goes out again, even later records
        // that still match.
        from = i;
        break;
      }
    }
    if (from > present) from = present;  // cut short behind the compared tail
  }
  // For ticks any step back resends the whole file: 100 published and 99 present gives 99 above
  // and 0 here.
  if (layout->kind == RecordKind::kTick && from < published.records) from = 0;  // made anew

  FileScan scan;
  const uint64_t to = std::min(present, from + limit);
  scan.more = to < present;
  // Reading starts early enough to hash the new tail as well: sending bars 20 and 21 reads from
  // record 14.
  const uint64_t first = std::min(from, to - std::min<uint64_t>(to, tail_size));
  std::string block;
  if (!ReadRecords(in, *layout, first, to, &block)) {
    *error = "cannot read " + path.string();
    return std::nullopt;
  }
  auto record_at = [&](uint64_t index) {
    return std::string_view(block).substr(static_cast<size_t>(index - first) * record_size,
                                          record_size);
  };
  for (uint64_t i = from; i < to; ++i) {
    BusRecord record;
    record.kind = layout->kind;
    record.file = relative;
    record.instrument = layout->instrument;
    record.period = layout->period;
    record.seq = i;
    record.write_time = contents.write_time;
    record.bytes = std::string(record_at(i));
    record.trading_day = layout->trading_day;
    if (layout->kind == RecordKind::kBar && record.trading_day.empty()) {
      record.trading_day = TradingDayOfBar(record.bytes);
    }
    scan.records.push_back(std::move(record));
  }
  // After a step back under a small limit this can be lower than the published count; the next
  // scan then continues from here.
  scan.cursor.records = to;
  for (uint64_t i = to - std::min<uint64_t>(to, tail_size); i < to; ++i) {
    scan.cursor.tail.push_back(RecordHash(record_at(i)));
  }
  return scan;
}

}  // namespace torva::bus
