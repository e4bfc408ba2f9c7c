/*
 * Turns stored records into NATS messages and back. On the way out, SplitIntoRuns cuts a list of
 * records into spans, and ToMessage checks one span again, joins its bytes into a payload and puts
 * the shared fields into headers. On the way in, FromMessage checks the headers and the payload
 * size before it rebuilds one BusRecord per stored record. The state kept between calls is the
 * once-flag of the client library, which ToMessage opens itself before it creates a message.
 */
#include "bus/bus_record.h"

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <mutex>

#include "bus/wire_format.h"

namespace torva::bus {
namespace {

// Copies the value, because the pointer the library hands out belongs to the message. A missing
// header and a failed lookup both give nullopt.
std::optional<std::string> Header(natsMsg* message, const char* name) {
  const char* value = nullptr;
  if (natsMsgHeader_Get(message, name, &value) != NATS_OK || value == nullptr) {
    return std::nullopt;
  }
  return std::string(value);
}

template <typename T>
bool ParseNumber(const std::string& text, T* value) {
  const char* end = text.data() + text.size();
  // The whole text must be the number: "2x" stops before the x, so ptr is not end and the parse
  // fails. For an unsigned T "-1" fails too, as does a value too large for T.
  const auto [ptr, ec] = std::from_chars(text.data(), end, *value);
  return ec == std::errc() && ptr == end && !text.empty();
}

}  // namespace

void OpenClientLibrary() {
  static std::once_flag once;
  std::call_once(once, [] { nats_Open(-1); });
}

std::string BusRecord::Subject() const {
  return kind == RecordKind::kTick ? TickSubject(instrument) : BarSubject(period, instrument);
}

std::vector<std::span<const BusRecord>> SplitIntoRuns(const std::vector<BusRecord>& records) {
  std::vector<std::span<const BusRecord>> runs;
  size_t first = 0;
  for (size_t i = 1; i <= records.size(); ++i) {
    // i runs one past the last record so that the final run is closed too; the size test comes
    // first and keeps records[i] from being read there. With 513 matching records, i - first
    // reaches 256 at i = 256 and again at i = 512, which gives runs of 256, 256 and 1.
    const bool ends = i == records.size() || i - first == kMaxRecordsPerMessage ||
                      records[i].file != records[first].file ||
                      records[i].seq != records[i - 1].seq + 1 ||
                      records[i].trading_day != records[first].trading_day ||
                      records[i].write_time != records[first].write_time;
    if (!ends) continue;
    if (i > first) runs.emplace_back(records.data() + first, i - first);
    first = i;
  }
  return runs;
}

std::string MessageIdOf(std::span<const BusRecord> run) {
  uint64_t hash = kRecordHashSeed;
  // Each result seeds the next hash, so the final value depends on the whole run.
  for (const BusRecord& record : run) hash = RecordHash(record.bytes, hash);
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
  return EncodeHeaderValue(run.front().file) + "#" + std::to_string(run.front().seq) + "#" +
         std::to_string(run.size()) + "#" + hex;
}

NatsMessage ToMessage(std::span<const BusRecord> run, std::string* error) {
  if (run.empty() || run.size() > kMaxRecordsPerMessage) {
    *error = "a message carries 1 to " + std::to_string(kMaxRecordsPerMessage) + " records";
    return nullptr;
  }
  const BusRecord& first = run.front();
  std::string payload;
  payload.reserve(run.size() * first.bytes.size());
  for (size_t i = 0; i < run.size(); ++i) {
    const BusRecord& record = run[i];
    // The sizes must agree as well, since the reader cuts the payload into equal pieces.
    if (record.file != first.file || record.seq != first.seq + i ||
        record.trading_day != first.trading_day || record.write_time != first.write_time ||
        record.bytes.size() != first.bytes.size()) {
      *error = "records of " + first.file + " that cannot share a message";
      return nullptr;
    }
    payload += record.bytes;
  }
  OpenClientLibrary();
  natsMsg* raw = nullptr;
  const std::string subject = first.Subject();
  natsStatus status = natsMsg_Create(&raw, subject.c_str(), nullptr, payload.data(),
                                     static_cast<int>(payload.size()));
  NatsMessage message(raw);
  // After the first failure later calls do nothing, so status keeps the first error for the text
  // below, and a failed create never sets a header on a null message.
  auto set = [&](const char* name, const std::string& value) {
    if (status == NATS_OK) status = natsMsgHeader_Set(message.get(), name, value.c_str());
  };
  set(kHeaderMessageId, MessageIdOf(run));
  set(kHeaderFile, EncodeHeaderValue(first.file));
  set(kHeaderInstrument, EncodeHeaderValue(first.instrument));
  if (!first.trading_day.empty()) set(kHeaderTradingDay, EncodeHeaderValue(first.trading_day));
  set(kHeaderSequence, std::to_string(first.seq));
  if (run.size() > 1) set(kHeaderCount, std::to_string(run.size()));
  if (first.kind == RecordKind::kBar) {
    set(kHeaderPeriod, first.period);
  } else {
    set(kHeaderWriteTime, std::to_string(first.write_time));
  }
  if (status != NATS_OK) {
    *error = std::string("cannot build a message: ") + natsStatus_GetText(status);
    return nullptr;
  }
  return message;
}

std::optional<std::vector<BusRecord>> FromMessage(natsMsg* message, std::string* error) {
  auto fail = [error](const std::string& why) -> std::optional<std::vector<BusRecord>> {
    *error = why;
    return std::nullopt;
  };
  const auto file = Header(message, kHeaderFile);
  const auto seq = Header(message, kHeaderSequence);
  if (!file || !seq) return fail("not a record message (no Torva-File or Torva-Seq)");
  BusRecord record;
  // The path check runs on the decoded text, the same string that ends up in record.file.
  const auto path = DecodeHeaderValue(*file);
  const auto layout = path ? ParseDataFile(*path) : std::nullopt;
  if (!layout) return fail("refused file path " + *file);
  record.file = *path;
  record.kind = layout->kind;
  record.period = layout->period;
  if (!ParseNumber(*seq, &record.seq)) return fail("bad Torva-Seq " + *seq);
  size_t count = 1;
  if (const auto counted = Header(message, kHeaderCount)) {
    if (!ParseNumber(*counted, &count) || count == 0 || count > kMaxRecordsPerMessage) {
      return fail("bad Torva-Count " + *counted);
    }
  }
  // A file's records are counted in 32 bits (the tick header): nothing lies beyond.
  if (record.seq > static_cast<uint64_t>(INT32_MAX) - count) {
    return fail("Torva-Seq " + *seq + " beyond any file");
  }
  const auto instrument = Header(message, kHeaderInstrument);
  const auto decoded = instrument ? DecodeHeaderValue(*instrument) : std::nullopt;
  // A missing or undecodable header falls back to the instrument taken from the path.
  record.instrument = decoded ? *decoded : layout->instrument;
  if (const auto day = Header(message, kHeaderTradingDay)) {
    record.trading_day = DecodeHeaderValue(*day).value_or("");
  }
  if (record.kind == RecordKind::kTick) {
    const auto written = Header(message, kHeaderWriteTime);
    if (!written || !ParseNumber(*written, &record.write_time)) {
      return fail("tick without a valid Torva-Write-Time");
    }
  }
  const size_t size = layout->record_size();
  const int length = natsMsg_GetDataLength(message);
  if (length < 0 || static_cast<size_t>(length) != count * size) {
    return fail("payload of " + std::to_string(length) + " bytes for " + std::to_string(count) +
                " records of " + record.file);
  }
  const char* data = natsMsg_GetData(message);
  std::vector<BusRecord> records(count, record);
  for (size_t i = 0; i < count; ++i) {
    // Three 102-byte ticks under Torva-Seq 41 become seq 41, 42 and 43, cut at bytes 0, 102 and
    // 204.
    records[i].seq = record.seq + i;
    records[i].bytes.assign(data + i * size, size);
  }
  return records;
}

}  // namespace torva::bus
